/*
 * Turns socket calls into owned descriptors and family-neutral addresses for the relay.
 * ParseSocketAddress and LocalAddressOf fill a SocketAddress with its family and length, which the
 * address helpers branch on and which bind and connect take as they stand. A relayed socket begins
 * in AcceptFrom or StartConnect, both non-blocking and both set up by PrepareForRelaying; after
 * StartConnect, ConnectOutcome tells how the connect ended. Failures come back as an invalid
 * OwnedFd, an empty optional or an errno.
 */
#include "bench/latency_relay_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

namespace lumo::relay {

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    // Release runs first, as the argument, so the source is already empty when Reset closes the
    // descriptor held here.
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int OwnedFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void OwnedFd::Reset(int fd) {
    // The new descriptor must not be the one already held, which would be closed and then kept.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

std::optional<SocketAddress> ParseSocketAddress(std::string_view host, std::uint16_t port) {
    // inet_pton needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string literal(host == "localhost" ? std::string_view("127.0.0.1") : host);
    SocketAddress address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    if (inet_pton(AF_INET, literal.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        address.length = sizeof(sockaddr_in);
        return address;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    // The storage starts zeroed, so the flow and scope fields stay 0.
    if (inet_pton(AF_INET6, literal.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        address.length = sizeof(sockaddr_in6);
        return address;
    }
    return std::nullopt;
}

bool IsLoopback(const SocketAddress& address) {
    if (address.storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    // Whatever is not AF_INET is read as IPv6, so the address must have been filled in; of IPv6
    // only ::1 counts.
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address.storage);
    return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
}

std::uint16_t PortOf(const SocketAddress& address) {
    if (address.storage.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_port);
}

SocketAddress WithPort(SocketAddress address, std::uint16_t port) {
    if (address.storage.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
    return address;
}

std::optional<std::array<std::uint8_t, 4>> Ipv4Octets(const SocketAddress& address) {
    if (address.storage.ss_family != AF_INET)
        return std::nullopt;
    std::array<std::uint8_t, 4> octets{};
    std::memcpy(octets.data(), &reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr, 4);
    return octets;
}

std::string AddressText(const SocketAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    const bool v4 = address.storage.ss_family == AF_INET;
    const void* raw =
        v4 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr)
           : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_addr);
    inet_ntop(address.storage.ss_family, raw, text, sizeof text);
    const std::string port = std::to_string(PortOf(address));
    return v4 ? std::string(text) + ":" + port : "[" + std::string(text) + "]:" + port;
}

OwnedFd ListenOn(const SocketAddress& address, std::string* error) {
    OwnedFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int on = 1;
    // The chain stops at the first failure, so no later call replaces its errno; SO_REUSEADDR must
    // come before bind to have effect on it.
    if (!fd.Valid() || ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 ||
        ::listen(fd.Get(), SOMAXCONN) != 0) {
        *error = "cannot listen on " + AddressText(address) + ": " + std::strerror(errno);
        return {};
    }
    return fd;
}

namespace {

void PrepareForRelaying(int fd) {
    const int on = 1;
    // What the peers write goes on at once, as their own sockets decide; the relay adds no batching.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Urgent data (the Telnet Synch before ABOR) stays in the stream, in its place, as ordinary bytes.
    ::setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
}

} // namespace

OwnedFd AcceptFrom(int listener) {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are given again.
    OwnedFd fd(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.Valid())
        PrepareForRelaying(fd.Get());
    return fd;
}

OwnedFd StartConnect(const SocketAddress& address) {
    OwnedFd fd(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        return {};
    PrepareForRelaying(fd.Get());
    // EINPROGRESS is the usual answer of a non-blocking connect and counts as success; after
    // another error the descriptor closes on return.
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 &&
        errno != EINPROGRESS)
        return {};
    return fd;
}

int ConnectOutcome(int fd) {
    int outcome = 0;
    socklen_t length = sizeof outcome;
    // Reading SO_ERROR also clears it, so a failed connect tells its errno once; a second call
    // would get as far as getpeername and answer EINPROGRESS.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &outcome, &length) != 0)
        return errno;
    if (outcome != 0)
        return outcome;
    // Writable without an error may still be a connect under way (a spurious wake): only a peer makes it
    // done.
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 ? 0 : EINPROGRESS;
}

std::optional<SocketAddress> LocalAddressOf(int fd) {
    SocketAddress address;
    // The length goes in as the room available and comes back as the size used, for example 16 for
    // IPv4.
    address.length = sizeof address.storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address.storage), &address.length) != 0)
        return std::nullopt;
    return address;
}

void CloseAbortively(OwnedFd& fd) {
    if (!fd.Valid())
        return;
    // Lingering switched on with a time of 0 makes close drop unsent bytes and send RST instead of
    // FIN.
    const linger abortive{1, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    fd.Reset();
}

} // namespace lumo::relay
