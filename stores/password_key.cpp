#include "stores/password_key.h"

#include <string_view>

namespace lumo {

namespace {

constexpr std::int32_t kDefaultFtpPort = 21;
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

unsigned char AsciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

void AppendEncoded(std::string_view text, bool foldCase, std::string& key) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (foldCase)
            byte = AsciiLower(byte);
        if (IsUnreserved(byte)) {
            key += static_cast<char>(byte);
            continue;
        }
        key += '%';
        key += kHexDigits[byte >> 4];
        key += kHexDigits[byte & 0x0F];
    }
}

} // namespace

std::string PasswordKey(const ServerEntry& entry) {
    std::string key = "ftp://";
    AppendEncoded(entry.User, false, key);
    key += '@';
    AppendEncoded(entry.Server, true, key);
    key += ':';
    key += std::to_string(entry.Port == 0 ? kDefaultFtpPort : entry.Port);
    return key;
}

bool SharePassword(const ServerEntry& a, const ServerEntry& b) {
    return PasswordKey(a) == PasswordKey(b);
}

} // namespace lumo
