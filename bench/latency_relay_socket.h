// Sockets as the relay uses them: non-blocking TCP over IPv4 or IPv6 literals, each descriptor owned once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace lumo::relay {

// Owns one file descriptor and closes it.
class OwnedFd {
public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(other.Release()) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// An IPv4 or IPv6 literal ("localhost" is 127.0.0.1: no other name is looked up) and a port.
std::optional<SocketAddress> ParseSocketAddress(std::string_view host, std::uint16_t port);
bool IsLoopback(const SocketAddress& address);
std::uint16_t PortOf(const SocketAddress& address);
SocketAddress WithPort(SocketAddress address, std::uint16_t port);
// The four octets of an IPv4 address; none for IPv6.
std::optional<std::array<std::uint8_t, 4>> Ipv4Octets(const SocketAddress& address);
// "127.0.0.1:21", "[::1]:21"
std::string AddressText(const SocketAddress& address);

// A non-blocking listener; invalid (with the reason) when the address cannot be had.
OwnedFd ListenOn(const SocketAddress& address, std::string* error);
// One waiting connection, non-blocking; invalid when none waits (errno says why).
OwnedFd AcceptFrom(int listener);
// Starts a non-blocking connect: valid while it is under way or done; invalid when it failed at once.
OwnedFd StartConnect(const SocketAddress& address);
// What a connect under way ended with: 0 once connected, else the errno.
int ConnectOutcome(int fd);
std::optional<SocketAddress> LocalAddressOf(int fd);
// Closes so that the peer sees a reset, as a link carrying a reset would have it.
void CloseAbortively(OwnedFd& fd);

} // namespace lumo::relay
