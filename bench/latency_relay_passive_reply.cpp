/*
 * Finds the port in a passive reply line and writes the text that replaces it. The Find functions
 * try each possible start in turn and return the first complete match as a position and length in
 * the line, so a caller can keep the text on both sides. The Write functions fill a caller's
 * buffer without a terminating zero and return the length.
 */
#include "bench/latency_relay_passive_reply.h"

#include "base/ascii.h"

#include <charconv>

namespace lumo::relay {
namespace {

// A number of one to `maxDigits` digits at `pos` that is not part of a longer run of digits.
std::optional<unsigned> NumberAt(std::string_view line, std::size_t* pos, std::size_t maxDigits) {
    const std::size_t start = *pos;
    std::size_t end = start;
    while (end < line.size() && IsAsciiDigit(line[end]))
        ++end;
    // The whole run of digits is measured first, so "1234" with maxDigits 3 is refused and not
    // read as 123. *pos moves only on success.
    if (end == start || end - start > maxDigits)
        return std::nullopt;
    unsigned value = 0;
    // The result needs no check: callers allow at most five digits, and 99999 fits in unsigned.
    std::from_chars(line.data() + start, line.data() + end, value);
    *pos = end;
    return value;
}

std::optional<PassiveField> PasvFieldAt(std::string_view line, std::size_t begin) {
    std::array<unsigned, 6> numbers{};
    std::size_t pos = begin;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            if (pos >= line.size() || line[pos] != ',')
                return std::nullopt;
            ++pos;
        }
        const std::optional<unsigned> number = NumberAt(line, &pos, 3);
        if (!number || *number > 255)
            return std::nullopt;
        numbers[i] = *number;
    }
    // "127,0,0,1,195,80" gives port 195 * 256 + 80 = 50000 and a length of 16. The field covers
    // address and port, since both are replaced.
    return PassiveField{begin, pos - begin, static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5])};
}

std::optional<PassiveField> EpsvFieldAt(std::string_view line, std::size_t open) {
    // "(" d d d port d ")"
    if (open + 4 >= line.size())
        return std::nullopt;
    const char delimiter = line[open + 1];
    if (delimiter < '!' || delimiter > '~' || IsAsciiDigit(delimiter) || line[open + 2] != delimiter ||
        line[open + 3] != delimiter)
        return std::nullopt;
    std::size_t pos = open + 4;
    const std::optional<unsigned> port = NumberAt(line, &pos, 5);
    // In "(|||50000|)" with open at 0, the field begins at 4 and has length 5. Only the digits are
    // covered, so the server's own delimiters survive the rewrite.
    if (!port || *port == 0 || *port > 65535 || pos + 1 >= line.size() || line[pos] != delimiter ||
        line[pos + 1] != ')')
        return std::nullopt;
    return PassiveField{open + 4, pos - (open + 4), static_cast<std::uint16_t>(*port)};
}

std::size_t WriteNumber(unsigned value, char* at, char* end) {
    return static_cast<std::size_t>(std::to_chars(at, end, value).ptr - at);
}

} // namespace

std::optional<PassiveField> FindPasvField(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Starts only at the first digit of a run; otherwise "1127,0,0,1,4,5" would match from its
        // second digit. The reply code itself is tried too, but "227 " fails for want of a comma.
        if (!IsAsciiDigit(line[i]) || (i > 0 && IsAsciiDigit(line[i - 1])))
            continue;
        if (const std::optional<PassiveField> field = PasvFieldAt(line, i))
            return field;
    }
    return std::nullopt;
}

std::optional<PassiveField> FindEpsvField(std::string_view line) {
    // An earlier parenthesis in the text, as in "(ok) (|||5000|)", is passed over.
    for (std::size_t open = line.find('('); open != std::string_view::npos; open = line.find('(', open + 1)) {
        if (const std::optional<PassiveField> field = EpsvFieldAt(line, open))
            return field;
    }
    return std::nullopt;
}

std::size_t WritePasvField(const std::array<std::uint8_t, 4>& address, std::uint16_t port,
                           PassiveFieldText& out) {
    // The reverse of PasvFieldAt: port 50000 is written as 195 and 80.
    const std::array<unsigned, 6> numbers = {address[0],
                                             address[1],
                                             address[2],
                                             address[3],
                                             static_cast<unsigned>(port >> 8),
                                             static_cast<unsigned>(port & 0xff)};
    char* const end = out.data() + out.size();
    std::size_t length = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            out[length++] = ',';
        length += WriteNumber(numbers[i], out.data() + length, end);
    }
    return length;
}

std::size_t WriteEpsvField(std::uint16_t port, PassiveFieldText& out) {
    return WriteNumber(port, out.data(), out.data() + out.size());
}

} // namespace lumo::relay
