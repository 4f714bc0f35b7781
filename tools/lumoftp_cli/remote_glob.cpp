#include "tools/lumoftp_cli/remote_glob.h"

#include <optional>

namespace lumo::cli {
namespace {

// The bytes of the character at `at`: a UTF-8 lead byte with the continuation bytes that follow it.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
    std::size_t length = 1;
    if (static_cast<unsigned char>(text[at]) >= 0xC0) {
        while (length < 4 && at + length < text.size() &&
               (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
            ++length;
    }
    return length;
}

// What "\" may stand before; before anything else it is a backslash like any other character.
bool IsEscapable(char c) {
    return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\';
}

bool EscapeAt(std::string_view text, std::size_t at) {
    return text[at] == '\\' && at + 1 < text.size() && IsEscapable(text[at + 1]);
}

// One character of the pattern, an escaped one taken as it is; `at` moves past it.
std::string_view PatternCharacter(std::string_view pattern, std::size_t& at) {
    if (EscapeAt(pattern, at))
        ++at;
    const std::size_t length = CharacterLength(pattern, at);
    const std::string_view character = pattern.substr(at, length);
    at += length;
    return character;
}

// The set that opens at `open` ("["): whether `character` is in it, and where the pattern goes on. None
// where no "]" closes it: the "[" is then an ordinary character.
std::optional<bool> InSet(std::string_view pattern, std::size_t open, std::string_view character,
                          std::size_t& next) {
    std::size_t at = open + 1;
    const bool negated = at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^');
    if (negated)
        ++at;
    bool found = false;
    bool first = true;
    while (at < pattern.size()) {
        // A "]" right at the start is one of the set's characters.
        if (pattern[at] == ']' && !first) {
            next = at + 1;
            return found != negated;
        }
        first = false;
        const std::string_view low = PatternCharacter(pattern, at);
        std::string_view high = low;
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
            ++at;
            high = PatternCharacter(pattern, at);
        }
        // UTF-8 keeps the order of the characters in the order of their bytes.
        if (low <= character && character <= high)
            found = true;
    }
    return std::nullopt;
}

} // namespace

bool IsPattern(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (EscapeAt(text, at))
            ++at;
        else if (text[at] == '*' || text[at] == '?' || text[at] == '[')
            return true;
    }
    return false;
}

bool PatternMatches(std::string_view pattern, std::string_view name) {
    if (name.starts_with('.') && !pattern.starts_with('.'))
        return false;
    std::size_t p = 0;
    std::size_t n = 0;
    // Where the last "*" stood, and the name's place it has taken so far: a mismatch later lets it take one
    // character more.
    std::size_t starPattern = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            if (pattern[p] == '*') {
                starPattern = ++p;
                starName = n;
                continue;
            }
            const std::size_t length = CharacterLength(name, n);
            const std::string_view character = name.substr(n, length);
            std::size_t next = p;
            bool matched = false;
            if (pattern[p] == '?') {
                next = p + 1;
                matched = true;
            } else if (const std::optional<bool> inSet =
                           pattern[p] == '[' ? InSet(pattern, p, character, next) : std::nullopt)
                matched = *inSet;
            else
                matched = PatternCharacter(pattern, next) == character;
            if (matched) {
                p = next;
                n += length;
                continue;
            }
        }
        if (starPattern == std::string_view::npos)
            return false;
        starName += CharacterLength(name, starName);
        n = starName;
        p = starPattern;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string LiteralName(std::string_view text) {
    std::string name;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (EscapeAt(text, at))
            ++at;
        name += text[at];
    }
    return name;
}

} // namespace lumo::cli
