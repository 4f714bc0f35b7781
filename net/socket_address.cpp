/*
 * An address is kept as raw socket storage, and its family field decides which of the two layouts
 * is read. Each way of making one starts from the default constructor, so the family is already
 * set when SetPort, Port or Length looks at it. Text comes in through getaddrinfo and FromSystem
 * and goes out through getnameinfo.
 */
#include "net/socket_address.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>

namespace lumo {
namespace {

// Longest numeric IPv6 text with a zone name, in brackets.
constexpr std::size_t kMaxIpv6Text = INET6_ADDRSTRLEN + 1 + 16 + 2;

// The IPv4 address inside an IPv4-mapped IPv6 address.
std::optional<std::uint32_t> MappedIpv4(const sockaddr_in6& address) {
    if (!IN6_IS_ADDR_V4MAPPED(&address.sin6_addr))
        return std::nullopt;
    std::uint32_t v4 = 0;
    std::memcpy(&v4, address.sin6_addr.s6_addr + 12, sizeof v4);
    return v4;
}

} // namespace

SocketAddress::SocketAddress() {
    V4().sin_family = AF_INET;
}

SocketAddress SocketAddress::Ipv4(std::uint32_t addressNetworkOrder, std::uint16_t port) {
    SocketAddress address;
    address.V4().sin_addr.s_addr = addressNetworkOrder;
    address.SetPort(port);
    return address;
}

std::optional<SocketAddress> SocketAddress::FromIpv6Text(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // Measured after the brackets are gone, so "[]" counts as empty. Host names and dotted IPv4
    // have no colon and end here.
    if (text.empty() || text.size() > kMaxIpv6Text || text.find(':') == std::string_view::npos)
        return std::nullopt;
    // getaddrinfo needs a terminated string, which a string_view does not promise.
    const std::string host(text);
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST; // parse only, never a lookup
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return std::nullopt;
    // FromSystem copies the bytes, so the list can be freed right after.
    SocketAddress address = FromSystem(found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);
    return address;
}

SocketAddress SocketAddress::FromSystem(const sockaddr* raw, socklen_t length) {
    SocketAddress address;
    if (raw->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6)))
        std::memcpy(&address.storage_, raw, sizeof(sockaddr_in6));
    else if (raw->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in)))
        std::memcpy(&address.storage_, raw, sizeof(sockaddr_in));
    return address;
}

std::uint16_t SocketAddress::Port() const {
    return ntohs(IsIpv6() ? V6().sin6_port : V4().sin_port);
}

void SocketAddress::SetPort(std::uint16_t port) {
    if (IsIpv6())
        V6().sin6_port = htons(port);
    else
        V4().sin_port = htons(port);
}

std::string SocketAddress::Text() const {
    char text[NI_MAXHOST] = {};
    if (getnameinfo(Raw(), Length(), text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return text;
}

bool SocketAddress::SameHost(const SocketAddress& other) const {
    const auto asIpv4 = [](const SocketAddress& a) -> std::optional<std::uint32_t> {
        return a.IsIpv6() ? MappedIpv4(a.V6()) : std::optional<std::uint32_t>(a.V4().sin_addr.s_addr);
    };
    const std::optional<std::uint32_t> mine = asIpv4(*this);
    const std::optional<std::uint32_t> theirs = asIpv4(other);
    // When only one side has an IPv4 form, the empty optional differs from the filled one and the
    // answer is false. Past this point both are true IPv6.
    if (mine || theirs)
        return mine == theirs;
    // The scope counts too: fe80::1 on two interfaces can be two different hosts.
    return std::memcmp(&V6().sin6_addr, &other.V6().sin6_addr, sizeof(in6_addr)) == 0 &&
           V6().sin6_scope_id == other.V6().sin6_scope_id;
}

socklen_t SocketAddress::Length() const {
    return IsIpv6() ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

} // namespace lumo
