/*
 * Turns bytes into base64 text and back, three bytes to four characters, by collecting bits in an
 * integer and cutting them off in sixes or eights. Both directions rest on the one alphabet: the
 * encoder indexes it, and the decoder uses a table derived from it at compile time. Decoding is
 * strict, so text with stray characters, an impossible length or leftover bits that are set gives
 * nothing.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace lumo {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Indexed by the byte's unsigned value, since a negative char would fall outside the table. Minus
// one marks a byte that is no digit; zero could not, being the value of "A".
constexpr std::array<std::int8_t, 256> DecodingTable() {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> kDecoding = DecodingTable();

} // namespace

std::string Base64Encode(std::string_view bytes, bool pad) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16 |
                                    static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                    static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            text += kAlphabet[(group >> shift) & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 0)
        return text;
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2)
        group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    // One byte left needs two characters and two bytes need three, the missing low bits being
    // zero: "M" (0x4D) gives 19 and 16, so "TQ", and "TQ==" when padded.
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    if (rest == 2)
        text += kAlphabet[(group >> 6) & 0x3F];
    if (pad)
        text.append(3 - rest, '=');
    return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    std::size_t padding = 0;
    while (padding < 2 && text.ends_with('=')) {
        text.remove_suffix(1);
        ++padding;
    }
    // A single character over holds six bits, too few for a byte. "TQ" and "TQ==" pass, "TQ=" does
    // not. A third "=" is still in the text and fails at the table.
    if (text.size() % 4 == 1 || (padding > 0 && (text.size() + padding) % 4 != 0))
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        const std::int8_t value = kDecoding[static_cast<unsigned char>(c)];
        if (value < 0)
            return std::nullopt;
        // Bits already written out stay above the low `bits` ones and drop off the top in time;
        // the mask below ignores them.
        group = group << 6 | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    // The bits left over must be zero, as every encoder writes them.
    if ((group & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return bytes;
}

} // namespace lumo
