// Shell-style patterns matched against the server's names.
#include "tools/lumoftp_cli/remote_glob.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumo::cli {
namespace {

struct MatchCase {
    std::string pattern;
    std::string name;
    bool matches;
};

// Each row of the table below is one run of the TEST_P body, so a failing pattern does not hide
// the rows after it.
class PatternTest : public testing::TestWithParam<MatchCase> {};

TEST_P(PatternTest, MatchesAsTheShellWould) {
    EXPECT_EQ(PatternMatches(GetParam().pattern, GetParam().name), GetParam().matches)
        << GetParam().pattern << " against " << GetParam().name;
}

// The whole name has to match, so "*.iso" refuses "debian.iso.sig". A star may take nothing, and
// has to be able to give back what it took: in "a*b*c" against "aXXbYYbc" the last star runs past
// "YYb" to reach the final "c". A "]" straight after "[" or "[!" belongs to the set, a "-" at the
// end of a set is itself, and a "[" that is never closed is an ordinary character. Rows are named
// by their index, because test names cannot hold pattern characters.
INSTANTIATE_TEST_SUITE_P(
    Table, PatternTest,
    testing::Values(MatchCase{"*.iso", "debian.iso", true}, MatchCase{"*.iso", "debian.iso.sig", false},
                    MatchCase{"*", "anything at all", true}, MatchCase{"*", "", true},
                    MatchCase{"a*b*c", "aXXbYYbc", true}, MatchCase{"a*b*c", "aXXbYY", false},
                    MatchCase{"*.*", "noextension", false}, MatchCase{"**x", "x", true},
                    MatchCase{"file?.txt", "file1.txt", true}, MatchCase{"file?.txt", "file.txt", false},
                    MatchCase{"file?.txt", "file12.txt", false},
                    // One character is one UTF-8 character, not one byte.
                    MatchCase{"caf?", "caf\xC3\xA9", true}, MatchCase{"caf??", "caf\xC3\xA9", false},
                    MatchCase{"[abc]x", "bx", true}, MatchCase{"[abc]x", "dx", false},
                    MatchCase{"[a-c]x", "cx", true}, MatchCase{"[!a-c]x", "cx", false},
                    MatchCase{"[^a-c]x", "dx", true}, MatchCase{"[]]", "]", true},
                    MatchCase{"[!]]", "a", true}, MatchCase{"[a-]", "-", true}, MatchCase{"[", "[", true},
                    MatchCase{"[ab", "[ab", true}, MatchCase{"with space *.txt", "with space 1.txt", true},
                    MatchCase{"* *", "two words", true}, MatchCase{"* *", "oneword", false},
                    // A name that begins with "." wants a "." in front of the pattern, as in the shell.
                    MatchCase{"*", ".hidden", false}, MatchCase{"?hidden", ".hidden", false},
                    MatchCase{".*", ".hidden", true}, MatchCase{"*.txt", ".notes.txt", false},
                    // Escapes take the pattern characters as they are; elsewhere a backslash is a character.
                    MatchCase{"a\\*b", "a*b", true}, MatchCase{"a\\*b", "aXb", false},
                    MatchCase{"a\\?", "a?", true}, MatchCase{"\\[x]", "[x]", true},
                    MatchCase{"dir\\name*", "dir\\name1", true}, MatchCase{"a\\\\*", "a\\b", true}),
    [](const testing::TestParamInfo<MatchCase>& caseInfo) { return std::to_string(caseInfo.index); });

// A plain TEST can share the suite name, since the table's runs are registered as
// Table/PatternTest.
TEST(PatternTest, PatternsAreToldFromNames) {
    // In the last one the backslash covers only the first star; the second is still a wildcard, so
    // the text is a pattern.
    for (const std::string pattern : {"*.iso", "file?", "[ab]", "a\\**"})
        EXPECT_TRUE(IsPattern(pattern)) << pattern;
    // An escaped wildcard is no wildcard, and neither is a backslash before an ordinary letter.
    // Such text is a name, though it may still hold escapes that LiteralName has to take out.
    for (const std::string name : {"plain.txt", "with space", "a\\*b", "a\\?", "back\\slash", ""})
        EXPECT_FALSE(IsPattern(name)) << name;
}

TEST(PatternTest, LiteralNameLosesItsEscapesOnly) {
    EXPECT_EQ(LiteralName("a\\*b"), "a*b");
    EXPECT_EQ(LiteralName("x\\[1\\]"), "x[1]");
    // The backslash stays because "n" needs no escape; the pair of backslashes in the next check
    // becomes one.
    EXPECT_EQ(LiteralName("dir\\name"), "dir\\name");
    EXPECT_EQ(LiteralName("a\\\\b"), "a\\b");
    EXPECT_EQ(LiteralName("plain.txt"), "plain.txt");
}

} // namespace
} // namespace lumo::cli
