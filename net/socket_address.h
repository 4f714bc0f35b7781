// One socket address of either family (IPv4 or IPv6) with its port, and the
// numeric texts that users type and that FTP commands carry. Parsing and
// printing are purely numeric: nothing here ever asks a resolver.
#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace lumo {

class SocketAddress {
public:
    // IPv4 0.0.0.0, port 0.
    SocketAddress();

    static SocketAddress Ipv4(std::uint32_t addressNetworkOrder, std::uint16_t port = 0);
    // A numeric IPv6 text, bare or in brackets, with an optional zone ("fe80::1%eth0").
    static std::optional<SocketAddress> FromIpv6Text(std::string_view text);
    // What the system filled in (accept, getsockname, getaddrinfo); an unknown family gives IPv4 0.0.0.0.
    static SocketAddress FromSystem(const sockaddr* address, socklen_t length);

    int Family() const { return storage_.ss_family; }
    bool IsIpv6() const { return Family() == AF_INET6; }
    std::uint16_t Port() const;
    void SetPort(std::uint16_t port);
    // The host part as numeric text: "127.0.0.1", "::1", "fe80::1%eth0".
    std::string Text() const;
    // Same host, whatever the ports; an IPv4-mapped IPv6 address equals its IPv4 form.
    bool SameHost(const SocketAddress& other) const;

    const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t Length() const;

private:
    sockaddr_in& V4() { return reinterpret_cast<sockaddr_in&>(storage_); }
    sockaddr_in6& V6() { return reinterpret_cast<sockaddr_in6&>(storage_); }
    const sockaddr_in& V4() const { return reinterpret_cast<const sockaddr_in&>(storage_); }
    const sockaddr_in6& V6() const { return reinterpret_cast<const sockaddr_in6&>(storage_); }

    sockaddr_storage storage_{};
};

} // namespace lumo
