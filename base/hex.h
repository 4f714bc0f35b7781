// Hex digits of single bytes, as "%XX" escapes write and read them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// Two upper-case hex digits for the byte.
inline void AppendHexByte(std::string& out, unsigned char byte) {
    constexpr std::string_view kHexDigits = "0123456789ABCDEF";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

// The value of one hex digit of either case.
constexpr std::optional<int> HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return std::nullopt;
}

} // namespace lumo
