/*
 * Checks the order in which pane entries are sorted and the prefix that stands in for it. A table
 * of key pairs drives PaneOrder in both directions, and a second test runs PrefixOf over the same
 * rows. One short sort shows the order on a whole list, and generated pairs search for prefixes
 * that contradict the full comparison. The rule that ties the two together is that differing
 * prefixes must give the same answer as PaneOrder, while equal prefixes decide nothing.
 */
#include "session/pane_order.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumo {
namespace {

constexpr int kDirectory = kDirectoryImage;
constexpr int kFile = kFileImage;
constexpr int kServer = kServerImage;

struct OrderCase {
    const char* id;
    PaneItemKey left;
    PaneItemKey right;
    int expected; // the sign of PaneOrder(left, right)
};

// Reduces a result to -1, 0 or 1, because only its sign matters: 7 gives 1 - 0 = 1 and -7 gives 0
// - 1 = -1.
int Sign(int value) {
    return (value > 0) - (value < 0);
}

// Letters a to z compare as their capitals, so "z" counts as 0x5A and the underscore (0x5F), "["
// (0x5B) and backquote (0x60) come after it; folding to lower case would turn these rows round.
// Bytes compare unsigned, otherwise "\x80" would be negative and come before the letters.
const OrderCase kOrderCases[] = {
    {"directory before file whatever the names", {kDirectory, "zzz"}, {kFile, "aaa"}, -1},
    {"file before server entry", {kFile, "zzz"}, {kServer, "aaa"}, -1},
    {"directory A before directory b", {kDirectory, "A"}, {kDirectory, "b"}, -1},
    {"file a.txt before file B.TXT", {kFile, "a.txt"}, {kFile, "B.TXT"}, -1},
    {"abc equals ABC", {kFile, "abc"}, {kFile, "ABC"}, 0},
    {"equal keys are equal", {kServer, "Home"}, {kServer, "Home"}, 0},
    {"prefix ab before abc", {kFile, "ab"}, {kFile, "abc"}, -1},
    {"prefix AB before abc", {kFile, "AB"}, {kFile, "abc"}, -1},
    {"empty caption before any other", {kFile, ""}, {kFile, " "}, -1},
    {"byte above 127 after every ASCII letter", {kFile, "\xc3\xa9t\xc3\xa9"}, {kFile, "zebra"}, 1},
    {"byte above 127 after lower-case z as well", {kFile, "\x80"}, {kFile, "z"}, 1},
    {"underscore after the folded letters", {kFile, "_name"}, {kFile, "zeta"}, 1},
    {"underscore after upper-case Z", {kFile, "_"}, {kFile, "Z"}, 1},
    {"only a to z fold: non-ASCII letters keep their bytes", {kFile, "\xc3\x89"}, {kFile, "\xc3\xa9"}, -1},
    {"digits before letters", {kFile, "9"}, {kFile, "a"}, -1},
    {"space before every printable character", {kFile, " a"}, {kFile, "!"}, -1},
    {"brackets between Z and underscore stay where their bytes are", {kFile, "["}, {kFile, "z"}, 1},
    {"backquote after folded letters (0x60 above Z)", {kFile, "`"}, {kFile, "z"}, 1},
    {"semicolon, percent and hash compare as bytes", {kFile, "#1"}, {kFile, "%1"}, -1},
};

class PaneOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(PaneOrderTest, ComparesAsTheTableSays) {
    const OrderCase& c = GetParam();
    EXPECT_EQ(Sign(PaneOrder(c.left, c.right)), c.expected);
    EXPECT_EQ(Sign(PaneOrder(c.right, c.left)), -c.expected) << "the order must be antisymmetric";
    // Equal keys must not be less than each other, which std::ranges::sort needs from its
    // comparison.
    EXPECT_EQ(PaneOrderLess(c.left, c.right), c.expected < 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaneOrderTest, testing::ValuesIn(kOrderCases),
                         [](const testing::TestParamInfo<OrderCase>& row) {
                             // GoogleTest takes only letters, digits and underscores here and
                             // wants the names unique, so two ids that differ just in punctuation
                             // would clash. "file a.txt before file B.TXT" becomes
                             // "file_a_txt_before_file_B_TXT".
                             std::string name;
                             for (const char* p = row.param.id; *p != '\0'; ++p) {
                                 const bool alnum = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                                                    (*p >= '0' && *p <= '9');
                                 name += alnum ? *p : '_';
                             }
                             return name;
                         });

TEST(PaneOrderSort, ListingOfTwoDirectoriesAndTwoFiles) {
    std::vector<PaneItemKey> items = {
        {kFile, "B.TXT"}, {kDirectory, "b"}, {kFile, "a.txt"}, {kDirectory, "A"}};
    std::ranges::sort(items, PaneOrderLess);
    std::vector<std::string> captions;
    for (const PaneItemKey& item : items) {
        captions.emplace_back(item.caption);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"A", "b", "a.txt", "B.TXT"}));
}

TEST_P(PaneOrderTest, PrefixesNeverContradictTheOrder) {
    const OrderCase& c = GetParam();
    // Rows with equal prefixes pass unchecked, since a tie leaves the decision to PaneOrder.
    if (PrefixOf(c.left) != PrefixOf(c.right)) {
        EXPECT_EQ(PrefixOf(c.left) < PrefixOf(c.right), c.expected < 0);
    }
}

TEST(PaneOrderPrefix, AgreesWithTheOrderWhereverItDiffers) {
    // Captions from a small alphabet, so that prefixes, folded letters, zero bytes and long common starts
    // all occur, and lengths around the prefix's 15 bytes.
    const std::string alphabet = std::string("aAbB_\x00\xff ", 8);
    // A fixed start gives the same captions on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The state wraps at 32 bits, and the low bits of such a generator repeat after a short
        // cycle, so they are dropped.
        return state >> 8;
    };
    const auto caption = [&] {
        std::string text(next() % 20, 'a');
        for (char& c : text) {
            c = alphabet[next() % alphabet.size()];
        }
        return text;
    };
    // Guards against an empty success: a PrefixOf that gave the same value for everything would
    // skip the assertion in all 20000 rounds.
    int decidedByPrefix = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string a = caption();
        const std::string b = caption();
        const PaneItemKey left{static_cast<int>(next() % 3), a};
        const PaneItemKey right{static_cast<int>(next() % 3), b};
        if (PrefixOf(left) != PrefixOf(right)) {
            ++decidedByPrefix;
            ASSERT_EQ(PrefixOf(left) < PrefixOf(right), PaneOrder(left, right) < 0)
                << '"' << a << "\" vs \"" << b << '"';
        }
    }
    EXPECT_GT(decidedByPrefix, 10000);
}

// The long captions share 0123456789ABCDE once folded; X and Y stand at place seventeen, too late
// for the prefix to see.
TEST(PaneOrderPrefix, EqualForCaptionsThatDifferOnlyInCaseOrPastFifteenBytes) {
    EXPECT_EQ(PrefixOf({kFileImage, "readme"}), PrefixOf({kFileImage, "README"}));
    EXPECT_EQ(PrefixOf({kFileImage, "0123456789abcdefX"}), PrefixOf({kFileImage, "0123456789ABCDEFY"}));
    EXPECT_NE(PrefixOf({kFileImage, "a"}), PrefixOf({kDirectoryImage, "a"}));
}

} // namespace
} // namespace lumo
