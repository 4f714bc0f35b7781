// Whether this machine has the IPv6 loopback address ::1, for the tests that need it and skip without it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {

inline constexpr const char* kNoIpv6Loopback = "skipped: ::1 is not available on this machine";

inline bool Ipv6LoopbackAvailable() {
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (probe < 0)
        return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
}

} // namespace lumo::test
