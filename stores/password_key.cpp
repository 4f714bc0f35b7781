/*
 * Builds one comparable string out of an entry's user, server and port. The user and server are
 * percent-encoded before "@" and ":" go between them, so a separator inside a user's name cannot
 * shift the boundary between the parts. Comparing two accounts is then comparing two strings.
 */
#include "stores/password_key.h"

#include "base/ascii.h"
#include "base/hex.h"

#include <string_view>

namespace lumo {

namespace {

constexpr std::int32_t kDefaultFtpPort = 21;

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void AppendEncoded(std::string_view text, bool foldCase, std::string& key) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(foldCase ? AsciiLower(c) : c);
        if (IsUnreserved(byte)) {
            key += static_cast<char>(byte);
            continue;
        }
        key += '%';
        AppendHexByte(key, byte);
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
