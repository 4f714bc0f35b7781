// Where a line of a passive reply names the server's data port, and the text that names the relay's
// instead: the six numbers "h1,h2,h3,h4,p1,p2" of a 227 reply (RFC 959; port p1 * 256 + p2), and the port
// of a 229 reply between its delimiters, "(|||port|)" (RFC 2428).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lumo::relay {

struct PassiveField {
    std::size_t begin = 0; // in the line
    std::size_t length = 0;
    std::uint16_t port = 0; // the server's
};

// The first "h1,h2,h3,h4,p1,p2" of the line: six numbers of 0 to 255, each of at most three digits.
std::optional<PassiveField> FindPasvField(std::string_view line);
// The port of the first "(dddportd)", d one printable character that is no digit, the same four times.
std::optional<PassiveField> FindEpsvField(std::string_view line);

// The longest text the two below write: "255,255,255,255,255,255".
constexpr std::size_t kLongestPassiveField = 23;
using PassiveFieldText = std::array<char, kLongestPassiveField>;

// The text of the fields for the relay's address and port; returns its length.
std::size_t WritePasvField(const std::array<std::uint8_t, 4>& address, std::uint16_t port,
                           PassiveFieldText& out);
std::size_t WriteEpsvField(std::uint16_t port, PassiveFieldText& out);

} // namespace lumo::relay
