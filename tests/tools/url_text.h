// Text for the driver's URLs in tests: a password or name percent-encoded, as a user types it into a URL.
#pragma once

#include "base/ascii.h"
#include "base/hex.h"

#include <string>

namespace lumo::cli::test {

inline std::string PercentEncoded(const std::string& text) {
    std::string encoded;
    for (const char c : text) {
        if (IsAsciiAlphanumeric(c) || c == '.' || c == '-' || c == '_') {
            encoded += c;
        } else {
            encoded += '%';
            AppendHexByte(encoded, static_cast<unsigned char>(c));
        }
    }
    return encoded;
}

} // namespace lumo::cli::test
