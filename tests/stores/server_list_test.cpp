/*
 * Tests the list in memory: finding an entry by name, splitting text into entries, and writing
 * entries back as text. The lookup and the splitting run from tables of cases, while the
 * formatting is checked against exact bytes and by parsing its output again. No files are touched.
 */
#include "stores/server_list.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

ServerEntry Named(const std::string& name, const std::string& server = "") {
    ServerEntry entry = NewServerEntry();
    entry.Name = name;
    entry.Server = server;
    return entry;
}

// Keeps order, duplicates and empty names, so a blank line shows up as "" in the comparison.
std::vector<std::string> NamesOf(const ServerList& list) {
    std::vector<std::string> names;
    for (const ServerEntry& entry : list)
        names.push_back(entry.Name);
    return names;
}

// The expected value is a zero-based index, or -1 when nothing matches.
struct FindCase {
    const char* name;
    std::string wanted;
    int expected;
};

class FindServerEntryTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindServerEntryTest, FindsTheFirstExactName) {
    // "Work" stands at 0 and 2, and the search must stop at 0. "work" at 4 is reached only if case
    // counts, and the empty name matches the entry at 3 instead of meaning no search.
    const ServerList list{Named("Work", "a"), Named("Home"), Named("Work", "b"), Named(""), Named("work")};
    EXPECT_EQ(FindServerEntry(list, GetParam().wanted), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FindServerEntryTest,
    testing::Values(FindCase{"DuplicateNameFindsTheFirst", "Work", 0}, FindCase{"UniqueName", "Home", 1},
                    FindCase{"EmptyName", "", 3}, FindCase{"CaseSensitive", "work", 4},
                    FindCase{"Missing", "Office", -1}, FindCase{"NoPrefixMatch", "Wor", -1}),
    [](const testing::TestParamInfo<FindCase>& row) { return std::string(row.param.name); });

TEST(FindServerEntry, EmptyListFindsNothing) {
    EXPECT_EQ(FindServerEntry({}, "Work"), -1);
}

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> names;
};

class ParseServerListTest : public testing::TestWithParam<SplitCase> {};

TEST_P(ParseServerListTest, OneEntryPerLine) {
    EXPECT_EQ(NamesOf(ParseServerList(GetParam().text)), GetParam().names);
}

// CR, LF and CRLF each end one line, and a CRLF pair counts once. In "\n\r" the LF ends a line and
// the CR then ends an empty one, giving "a", "", "b". An end closes a line and does not open
// another: "\r\n" yields one blank entry, "Name=b;" without an end still counts, and empty text
// yields none.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, ParseServerListTest,
    testing::Values(SplitCase{"EmptyFile", "", {}}, SplitCase{"CrLf", "Name=a;\r\nName=b;\r\n", {"a", "b"}},
                    SplitCase{"LoneLf", "Name=a;\nName=b;\n", {"a", "b"}},
                    SplitCase{"LoneCr", "Name=a;\rName=b;\r", {"a", "b"}},
                    SplitCase{"MixedEnds", "Name=a;\nName=b;\r\nName=c;\r", {"a", "b", "c"}},
                    SplitCase{"LastLineWithoutEnd", "Name=a;\r\nName=b;", {"a", "b"}},
                    SplitCase{"BlankLineIsAnEntry", "Name=a;\r\n\r\nName=b;\r\n", {"a", "", "b"}},
                    SplitCase{"LfCrIsTwoEnds", "Name=a;\n\rName=b;", {"a", "", "b"}},
                    SplitCase{"OnlyALineEnd", "\r\n", {""}}),
    [](const testing::TestParamInfo<SplitCase>& row) { return std::string(row.param.name); });

// A blank line holds no key, so it reads like an old file's entry: plain and active, LIST only, times not
// kept.
TEST(ParseServerList, BlankLineHasTheDefaults) {
    const ServerList list = ParseServerList("Name=a;\r\n\r\n");
    ASSERT_EQ(list.size(), 2u);
    // Starts from a new entry and changes the five fields where a missing key reads differently;
    // all the rest must equal what NewServerEntry gives.
    ServerEntry expected = NewServerEntry();
    expected.Security = ServerSecurity::None;
    expected.Passive = false;
    expected.MachineListings = false;
    expected.KeepTimes = false;
    expected.Connections = 0;
    EXPECT_EQ(list[1], expected);
}

// Empty texts and the unset port leave no key, so the first line has no Server and the second no
// Name. The four flags are written even at 0, and an empty list gives empty text.
TEST(FormatServerList, EveryLineEndsInCrLf) {
    ServerEntry first;
    first.Name = "a";
    ServerEntry second;
    second.Server = "s";
    EXPECT_EQ(FormatServerList({first, second}),
              "Name=a;Anonymous=0;SavePassword=0;Security=0;Passive=0;\r\n"
              "Server=s;Anonymous=0;SavePassword=0;Security=0;Passive=0;\r\n");
    EXPECT_EQ(FormatServerList({}), "");
}

TEST(FormatServerList, ValuesWithLineBreaksKeepOneLinePerEntry) {
    // The name mixes a field end with a line end, and the description consists of nothing else,
    // with breaks first and last. An unescaped break would split an entry and make the parsed list
    // longer than two. Comparing after a round trip leaves the form of the escapes open.
    ServerEntry first = NewServerEntry();
    first.Name = "a;\r\nb";
    first.Description = "\n\n;;\r";
    ServerEntry second = NewServerEntry();
    second.Name = "c";
    const ServerList list{first, second};
    EXPECT_EQ(ParseServerList(FormatServerList(list)), list);
}

} // namespace
} // namespace lumo
