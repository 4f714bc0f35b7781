// ASCII folding, hex digits and strict decimal numbers.
#include "base/ascii.h"
#include "base/decimal.h"
#include "base/hex.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace lumo {
namespace {

// Checks the text helpers against expected values worked out here by plain arithmetic, over every
// byte value where that is cheap and over tables of chosen edge cases elsewhere. The parameterised
// suites, for case-blind comparison and for decimals, take their rows from the instantiation below
// each one, so a new case is a new row. The tests share no state and run in any order. Values
// outside ASCII appear throughout because the helpers must leave them unchanged or refuse them.
TEST(Ascii, FoldsOnlyAsciiLetters) {
    for (int value = 0; value <= 0xFF; ++value) {
        // From 128 up the value turns negative where char is signed, so it falls outside the
        // letter ranges below and must come back unchanged.
        const char c = static_cast<char>(value);
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        EXPECT_EQ(AsciiUpper(c), lower ? static_cast<char>(c - 32) : c) << value;
        EXPECT_EQ(AsciiLower(c), upper ? static_cast<char>(c + 32) : c) << value;
        EXPECT_EQ(IsAsciiAlphanumeric(c), lower || upper || (c >= '0' && c <= '9')) << value;
    }
    // The last two bytes are a UTF-8 é; folding it by Unicode rules would turn A9 into 89.
    EXPECT_EQ(ToAsciiUpper("Vms MultiNet \xC3\xA9"), "VMS MULTINET \xC3\xA9");
}

struct CaseComparison {
    std::string left;
    std::string right;
    bool equal;
};

class AsciiComparison : public testing::TestWithParam<CaseComparison> {};

TEST_P(AsciiComparison, IgnoresOnlyAsciiCase) {
    EXPECT_EQ(EqualIgnoringAsciiCase(GetParam().left, GetParam().right), GetParam().equal);
    // Asked again with the sides swapped, since the answer must not depend on the order.
    EXPECT_EQ(EqualIgnoringAsciiCase(GetParam().right, GetParam().left), GetParam().equal);
}

// "[" is 0x5B and "{" is 0x7B: they differ by 32 just as "A" and "a" do, so a comparison that
// merely ignored that bit would call them equal.
INSTANTIATE_TEST_SUITE_P(Pairs, AsciiComparison,
                         testing::Values(CaseComparison{"PASS", "pass", true}, CaseComparison{"", "", true},
                                         CaseComparison{"VmsUcx", "VMSUCX", true},
                                         CaseComparison{"PASS", "PASV", false},
                                         CaseComparison{"unix", "unix ", false},
                                         CaseComparison{"\xC3\xA9", "\xC3\x89", false},
                                         CaseComparison{"[", "{", false}));

TEST(Ascii, PrefixIgnoringCase) {
    EXPECT_TRUE(StartsWithIgnoringAsciiCase("FTP://host", "ftp://"));
    EXPECT_TRUE(StartsWithIgnoringAsciiCase("ftp://", "ftp://"));
    // The text is one character shorter than the prefix, so the comparison must not run past its
    // end.
    EXPECT_FALSE(StartsWithIgnoringAsciiCase("ftp:/", "ftp://"));
    EXPECT_FALSE(StartsWithIgnoringAsciiCase("sftp://host", "ftp://"));
}

TEST(Hex, EveryByteRoundTripsInUpperCase) {
    for (int value = 0; value <= 0xFF; ++value) {
        std::string digits;
        AppendHexByte(digits, static_cast<unsigned char>(value));
        // Fatal on failure, because the lines below index both digits.
        ASSERT_EQ(digits.size(), 2u);
        EXPECT_EQ(digits, ToAsciiUpper(digits)) << value;
        // For 175 the digits are "AF", and 10 * 16 + 15 gives 175 again.
        EXPECT_EQ(HexDigitValue(digits[0]).value_or(-1) * 16 + HexDigitValue(digits[1]).value_or(-1), value);
    }
}

TEST(Hex, DigitsOfEitherCaseAndNothingElse) {
    EXPECT_EQ(HexDigitValue('a'), 10);
    EXPECT_EQ(HexDigitValue('F'), 15);
    EXPECT_EQ(HexDigitValue('9'), 9);
    // These are the neighbours of the valid ranges: "/" and ":" around the digits, "@" and "G"
    // around the upper case letters, "`" and "g" around the lower case ones.
    for (const char c : std::string("gG /:@`\xC3"))
        EXPECT_EQ(HexDigitValue(c), std::nullopt) << c;
}

struct DecimalCase {
    std::string text;
    std::optional<std::int64_t> unsignedValue; // ParseUnsignedDecimal<std::int64_t>
    std::optional<std::int32_t> signedValue;   // ParseDecimal<std::int32_t>
};

// GoogleTest finds this by the argument's type and uses it to show the row; the quotes keep texts
// such as " 5" and "" readable.
void PrintTo(const DecimalCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class Decimal : public testing::TestWithParam<DecimalCase> {};

TEST_P(Decimal, WholeTextOrNothing) {
    EXPECT_EQ(ParseUnsignedDecimal<std::int64_t>(GetParam().text), GetParam().unsignedValue);
    EXPECT_EQ(ParseDecimal<std::int32_t>(GetParam().text), GetParam().signedValue);
}

// Each row sets the two parsers side by side: 2147483648 fits 64 bits but not 32, so only the
// first gives a value. The smallest 32-bit number is written as -2147483647 - 1 because 2147483648
// is no int literal.
INSTANTIATE_TEST_SUITE_P(
    Texts, Decimal,
    testing::Values(DecimalCase{"0", 0, 0}, DecimalCase{"21", 21, 21}, DecimalCase{"007", 7, 7},
                    DecimalCase{"-5", std::nullopt, -5}, DecimalCase{"-0", std::nullopt, 0},
                    DecimalCase{"-", std::nullopt, std::nullopt}, DecimalCase{"", std::nullopt, std::nullopt},
                    DecimalCase{"+5", std::nullopt, std::nullopt},
                    DecimalCase{" 5", std::nullopt, std::nullopt},
                    DecimalCase{"5 ", std::nullopt, std::nullopt},
                    DecimalCase{"12ab", std::nullopt, std::nullopt},
                    DecimalCase{"2147483647", 2147483647, 2147483647},
                    DecimalCase{"2147483648", 2147483648LL, std::nullopt},
                    DecimalCase{"-2147483648", std::nullopt, -2147483647 - 1},
                    DecimalCase{"9223372036854775807", 9223372036854775807LL, std::nullopt},
                    DecimalCase{"9223372036854775808", std::nullopt, std::nullopt}));

TEST(Decimal, RangeOfTheType) {
    EXPECT_EQ(ParseUnsignedDecimal<std::uint16_t>("65535"), 65535);
    // One above the largest 16-bit value must give nothing, not wrap round to 0.
    EXPECT_EQ(ParseUnsignedDecimal<std::uint16_t>("65536"), std::nullopt);
    EXPECT_EQ(ParseDecimal<std::uint16_t>("-1"), std::nullopt);
}

} // namespace
} // namespace lumo
