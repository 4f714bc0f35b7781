#include "tools/lumoftp_cli/terminal_text.h"

#include <cstddef>

namespace lumo::cli {
namespace {

constexpr char32_t kFirstC1 = 0x80;
constexpr char32_t kLastC1 = 0x9F;

// Controls that are not in the C1 range: the line and paragraph separators, and the bidirectional
// formatting characters, which turn the text around them ("spoof\u202etxt.exe" shows as "spoofexe.txt").
bool IsFormatControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendEscape(std::string& out, unsigned char byte) {
    constexpr std::string_view kHexDigits = "0123456789abcdef";
    out += "\\x";
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence of two to four bytes at the start of text, with its code point;
// 0 when the bytes there are no such sequence (stray, cut short, overlong, a surrogate, past U+10FFFF).
std::size_t Utf8Sequence(std::string_view text, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!IsContinuation(byte))
            return 0;
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < lowest || codePoint > 0x10FFFF || surrogate)
        return 0;
    return length;
}

} // namespace

std::string EscapedForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '\\') {
            out += "\\\\";
            ++at;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++at;
        } else if (byte < 0x80) {
            AppendEscape(out, byte);
            ++at;
        } else {
            char32_t codePoint = 0;
            const std::size_t length = Utf8Sequence(text.substr(at), codePoint);
            if (length == 0 || (codePoint >= kFirstC1 && codePoint <= kLastC1) ||
                IsFormatControl(codePoint)) {
                // A C1 or format control goes out byte by byte, as escapes; so does a stray byte.
                const std::size_t escaped = length == 0 ? 1 : length;
                for (std::size_t i = 0; i < escaped; ++i)
                    AppendEscape(out, static_cast<unsigned char>(text[at + i]));
                at += escaped;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
        }
    }
    return out;
}

} // namespace lumo::cli
