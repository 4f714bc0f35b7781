/*
 * Turns server bytes into text a widget can show, while the bytes themselves stay untouched for
 * commands. AppendVisibleText walks the input one code point at a time: DecodeUtf8 gives a
 * character or refuses, a refused byte is taken as Latin-1, and IsShownEscaped then chooses
 * between an escape and the character itself. RemoteName keeps both forms of one entry, the bytes
 * and the caption built from them once.
 */
#include "session/remote_name.h"

#include <array>

namespace lumo {

namespace {

constexpr std::string_view kLinkArrow = " -> ";

bool IsContinuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

// The length of the valid UTF-8 sequence at `bytes[at]` (shortest form, no surrogates, at most U+10FFFF)
// with its code point, or 0 when the byte there starts none.
std::size_t DecodeUtf8(std::string_view bytes, std::size_t at, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const std::size_t left = bytes.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80; // bounds of the second byte, which rule out overlong forms and surrogates
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // E0 9F BF would spell U+07FF, which fits in two bytes, and ED A0 80 would spell the
        // surrogate U+D800; both fail on the second byte.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The length is tested first, so that a sequence cut off at the end is not read past it.
    if (left < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    // Keeps the lead's payload bits: for C3 A9 the mask is 0x1f, 0xc3 gives 3, and (3 << 6) | 0x29
    // is 0xe9.
    char32_t value = lead & (0xff >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(byte(i))) {
            return 0;
        }
        value = (value << 6) | (byte(i) & 0x3f);
    }
    codePoint = value;
    return length;
}

bool IsShownEscaped(char32_t c, KeptControls kept) {
    if (kept == KeptControls::TabsAndLineFeeds && (c == '\t' || c == '\n')) {
        return false;
    }
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0x061c || c == 0x200e ||
           c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

void AppendEscape(QString& out, char32_t c) {
    constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                           '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    out += QLatin1Char('\\');
    // Four digits suffice, as U+2069 is the highest code point IsShownEscaped picks.
    const int digits = c <= 0xff ? 2 : 4;
    out += QLatin1Char(digits == 2 ? 'x' : 'u');
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += QLatin1Char(kHex[(c >> shift) & 0xf]);
    }
}

void AppendCodePoint(QString& out, char32_t c) {
    if (c < 0x10000) {
        out += QChar(static_cast<char16_t>(c));
    } else {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    }
}

} // namespace

void AppendVisibleText(QString& out, std::string_view bytes, KeptControls kept) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        char32_t c = 0;
        std::size_t length = DecodeUtf8(bytes, at, c);
        // Only one byte is used up, so decoding starts afresh at the next: in "caf\xe9" the last
        // byte lacks its two followers and shows as U+00E9.
        if (length == 0) {
            c = static_cast<unsigned char>(bytes[at]); // Latin-1: the byte is the code point
            length = 1;
        }
        // Tested after the fallback too, so a stray byte 0x85 shows as "\x85".
        if (IsShownEscaped(c, kept)) {
            AppendEscape(out, c);
        } else {
            AppendCodePoint(out, c);
        }
        at += length;
    }
}

QString VisibleText(std::string_view bytes, KeptControls kept) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    AppendVisibleText(out, bytes, kept);
    return out;
}

bool IsUnixLinkLine(TFTPServerType serverType, std::string_view line) {
    using enum TFTPServerType;
    switch (serverType) {
    case ftpstDefault:
    case ftpstUNIX:
    case ftpstULTRIX:
    case ftpstU5000:
    case ftpstSINTFTPD:
    case ftpstWindowsNT: // a Windows server may list the UNIX way; a DOS line begins with a digit
        return !line.empty() && line.front() == 'l';
    default:
        return false;
    }
}

std::string ServerBytesOfTyped(const QString& typed) {
    return typed.toStdString();
}

// entryName_ is declared first and so is filled before the other two members read it; the
// parameter is moved from by then.
RemoteName::RemoteName(std::string entryName, bool isLink)
    : entryName_(std::move(entryName)), serverNameLength_(entryName_.size()),
      caption_(VisibleText(entryName_)) {
    if (isLink) {
        const std::size_t arrow = entryName_.find(kLinkArrow);
        // For "lib -> usr/lib" the length becomes 3; without an arrow the whole name stays and
        // IsLink() is false.
        if (arrow != std::string::npos) {
            serverNameLength_ = arrow;
        }
    }
}

} // namespace lumo
