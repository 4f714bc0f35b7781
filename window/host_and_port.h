// What the user types as the server of a connection made by hand: a name or an address, optionally with a
// port ("ftp.example.org:2121", "192.0.2.7:21", "[2001:db8::1]:2121"); a bare IPv6 address ("::1") carries
// none. An "ftp://" in front and a path behind are left out, so an address pasted from a browser works.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

struct HostAndPort {
    std::string host;
    std::uint16_t port = 0;
    std::string error; // why the text names no server and port; empty when it does
};

// The host and the port the text names; `port` when it names none.
HostAndPort SplitHostAndPort(std::string_view text, std::uint16_t port);

} // namespace lumo
