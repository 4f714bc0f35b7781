/*
 * Wraps non-blocking sockets so that callers see plain calls that succeed or fail. An operation
 * that cannot go on waits in WaitFor, and an outcome other than readiness becomes a false or empty
 * result with a text in `error`. ListenOn, ConnectTo and AcceptOne return a UniqueFd, so an early
 * return closes a half-prepared socket. SendAll, ReadLine and ReadUntilClose work on a raw
 * descriptor and leave it open. The time-out counts for each wait anew, not for the call as a
 * whole.
 */
#include "tests/support/posix_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {

namespace {

// Reads errno at the time of the call, so it has to run before anything else that may change
// errno.
std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Callers that do not want the text may pass a null `error`.
void SetError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

// An IPv4 or IPv6 literal and a port.
struct Address {
    // Large enough and suitably aligned for either family, so one object can serve bind and
    // connect for both.
    sockaddr_storage storage{};
    // The size of the family's own structure, not of `storage`; it stays 0 until MakeAddress
    // succeeds.
    socklen_t length = 0;
    int Family() const { return storage.ss_family; }
    sockaddr* Get() { return reinterpret_cast<sockaddr*>(&storage); }
};

// Tries IPv4 first, then IPv6. inet_pton takes numeric literals only, so a host name such as
// "localhost" gives false and no lookup is made.
bool MakeAddress(const std::string& text, uint16_t port, Address* out) {
    *out = Address{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out->storage);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        // Ports are stored high byte first: 2121 (0x0849) becomes the bytes 08 49.
        v4->sin_port = htons(port);
        out->length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out->storage);
    if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        out->length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

UniqueFd NewSocket(int family, std::string* error) {
    // Non-blocking mode is what lets the callers bound their waits with poll. Close-on-exec keeps
    // the descriptor out of programs started while it is open.
    UniqueFd fd(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        SetError(error, ErrnoText("socket"));
    return fd;
}

std::string AddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    // The address bytes lie at different offsets in the two structures, so the family has to
    // choose the pointer.
    const void* bytes =
        address.ss_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    if (!inet_ntop(address.ss_family, bytes, text, sizeof(text)))
        return {};
    return text;
}

bool WaitOrExplain(int fd, short events, int timeoutMs, int stopFd, const char* what, std::string* error) {
    switch (WaitFor(fd, events, timeoutMs, stopFd)) {
    case Readiness::Ready:
        return true;
    case Readiness::TimedOut:
        SetError(error, std::string(what) + ": timed out after " + std::to_string(timeoutMs) + " ms");
        return false;
    case Readiness::Stopped:
        SetError(error, std::string(what) + ": stopped");
        return false;
    case Readiness::Failed:
        break;
    }
    // Only Failed gets here, with errno still as poll left it.
    SetError(error, ErrnoText(what));
    return false;
}

} // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

// Gives up ownership without closing: from here on the caller has to close the descriptor.
int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Without an argument this closes and empties the object, so a later Reset or the destructor finds
// nothing to close.
void UniqueFd::Reset(int fd) {
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
}

Readiness WaitFor(int fd, short events, int timeoutMs, int stopFd) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    // Without a stop descriptor the second entry is left out of the poll.
    const nfds_t count = stopFd >= 0 ? 2 : 1;
    int result;
    do {
        // A signal starts the wait again with the full time-out.
        result = poll(fds, count, timeoutMs);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return Readiness::Failed;
    if (result == 0)
        return Readiness::TimedOut;
    // Looked at before `fd`, so a stop wins when both are ready. Any event counts, so closing the
    // other end of a stop pipe works as well as writing to it.
    if (count == 2 && fds[1].revents != 0)
        return Readiness::Stopped;
    // Errors and hang-ups count as ready: the following call reports what happened.
    return Readiness::Ready;
}

UniqueFd ListenOn(const std::string& address, uint16_t port, std::string* error) {
    Address addr;
    if (!MakeAddress(address, port, &addr)) {
        SetError(error, "not an IP address: " + address);
        return {};
    }
    UniqueFd fd = NewSocket(addr.Family(), error);
    if (!fd.Valid())
        return {};
    const int on = 1;
    // Lets bind succeed while old connections on the same port are still in TIME_WAIT.
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bind(fd.Get(), addr.Get(), addr.length) != 0 || listen(fd.Get(), 16) != 0) {
        SetError(error, ErrnoText("bind/listen"));
        return {};
    }
    return fd;
}

UniqueFd ConnectTo(const std::string& address, uint16_t port, const std::string& localAddress, int timeoutMs,
                   int stopFd, std::string* error) {
    Address peer;
    if (!MakeAddress(address, port, &peer)) {
        SetError(error, "not an IP address: " + address);
        return {};
    }
    UniqueFd fd = NewSocket(peer.Family(), error);
    if (!fd.Valid())
        return {};
    if (!localAddress.empty()) {
        Address local;
        // Port 0 fixes only the source address and leaves the source port to the system.
        if (!MakeAddress(localAddress, 0, &local) || bind(fd.Get(), local.Get(), local.length) != 0) {
            SetError(error, ErrnoText(("bind to " + localAddress).c_str()));
            return {};
        }
    }
    if (connect(fd.Get(), peer.Get(), peer.length) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect: the attempt goes on in the
        // background.
        if (errno != EINPROGRESS) {
            SetError(error, ErrnoText("connect"));
            return {};
        }
        if (!WaitOrExplain(fd.Get(), POLLOUT, timeoutMs, stopFd, "connect", error))
            return {};
        // Becoming writable only says that the attempt has ended, and a refused one ends that way
        // too. SO_ERROR holds the outcome, 0 for success.
        int socketError = 0;
        socklen_t length = sizeof(socketError);
        getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &socketError, &length);
        if (socketError != 0) {
            // ErrnoText words what is in errno, so ECONNREFUSED reads "connect: Connection
            // refused".
            errno = socketError;
            SetError(error, ErrnoText("connect"));
            return {};
        }
    }
    SetNoDelay(fd.Get());
    return fd;
}

UniqueFd AcceptOne(int listenFd, int timeoutMs, int stopFd, std::string* error) {
    if (!WaitOrExplain(listenFd, POLLIN, timeoutMs, stopFd, "accept", error))
        return {};
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are given again.
    UniqueFd fd(accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.Valid())
        SetError(error, ErrnoText("accept"));
    else
        SetNoDelay(fd.Get());
    return fd;
}

// Tells which port the system chose after a bind to port 0; returns 0 on failure.
uint16_t LocalPort(int fd) {
    sockaddr_storage addr{};
    socklen_t length = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return 0;
    // The port sits at the same place in both families.
    return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
}

// The listener closes on return, so the port is free but not reserved and another process may take
// it. Returns 0 when listening failed.
uint16_t UnusedLoopbackPort() {
    std::string ignored;
    const UniqueFd listener = ListenOn("127.0.0.1", 0, &ignored);
    return listener.Valid() ? LocalPort(listener.Get()) : 0;
}

std::string LocalAddress(int fd) {
    sockaddr_storage addr{};
    socklen_t length = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return {};
    return AddressText(addr);
}

std::string PeerAddress(int fd) {
    sockaddr_storage addr{};
    socklen_t length = sizeof(addr);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return {};
    return AddressText(addr);
}

// send may take only part of the bytes: if 4 of 10 go out, the loop continues with the other 6.
// After a failure the peer may already have received a part.
bool SendAll(int fd, std::string_view bytes, int timeoutMs, int stopFd, std::string* error, int flags) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the process.
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitOrExplain(fd, POLLOUT, timeoutMs, stopFd, "send", error))
                return false;
        } else if (!(sent < 0 && errno == EINTR)) {
            SetError(error, ErrnoText("send"));
            return false;
        }
    }
    return true;
}

// Pass the same `pending` for every read on a connection. With "220 a\r\n331 b" in it, the line is
// "220 a" and "331 b" stays for the next call.
bool ReadLine(int fd, std::string* pending, std::string* line, int timeoutMs, std::string* error) {
    for (;;) {
        // Searched before receiving, so a line already buffered needs no wait. The search covers
        // all of `pending`, so a CR and LF that arrive in separate reads are still found.
        const size_t end = pending->find("\r\n");
        if (end != std::string::npos) {
            *line = pending->substr(0, end);
            pending->erase(0, end + 2);
            return true;
        }
        if (!WaitOrExplain(fd, POLLIN, timeoutMs, -1, "receive", error))
            return false;
        char buffer[4096];
        const ssize_t received = recv(fd, buffer, sizeof(buffer), 0);
        if (received == 0) {
            SetError(error, "connection closed before CR LF");
            return false;
        }
        // EAGAIN and EINTR only mean that nothing was read this time, so the loop waits again.
        if (received < 0 && errno != EAGAIN && errno != EINTR) {
            SetError(error, ErrnoText("receive"));
            return false;
        }
        if (received > 0)
            pending->append(buffer, static_cast<size_t>(received));
    }
}

// Appends to `received` without clearing it; after a time-out or an error, the bytes that came so
// far remain there.
bool ReadUntilClose(int fd, std::string* received, int timeoutMs, std::string* error) {
    for (;;) {
        if (!WaitOrExplain(fd, POLLIN, timeoutMs, -1, "receive", error))
            return false;
        char buffer[65536];
        const ssize_t count = recv(fd, buffer, sizeof(buffer), 0);
        if (count == 0 || (count < 0 && errno == ECONNRESET))
            return true;
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            SetError(error, ErrnoText("receive"));
            return false;
        }
        if (count > 0)
            received->append(buffer, static_cast<size_t>(count));
    }
}

// Turns off Nagle's algorithm, so short writes are not held back while earlier data awaits its
// acknowledgement.
void SetNoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

} // namespace lumo::test
