// The netrc file as curl reads it: entries, the host matched without regard to case and to the port, the
// user of the URL, the default entry, quotes, comments and macros; a missing file, and one others may read.
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tools/lumoftp_cli/netrc.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace lumo::cli {

// Gives readable output when entries differ. It stands outside the unnamed namespace so that
// GoogleTest's lookup by argument type finds it, also for the entries inside a vector or an
// optional.
void PrintTo(const NetrcEntry& entry, std::ostream* out) {
    // Quotes a value that is present, so an empty login prints as "" and cannot be mistaken for a
    // missing one, printed as none.
    const auto field = [](const std::optional<std::string>& value) {
        return value ? "\"" + *value + "\"" : std::string("none");
    };
    *out << (entry.isDefault ? std::string("default") : "machine \"" + entry.machine + "\"") << " login "
         << field(entry.login) << " password " << field(entry.password) << " account "
         << field(entry.account);
}

namespace {

// Fills the entry by position: machine, isDefault, login, password, account. The account stays
// unset; the one row that needs it writes the braces out itself.
NetrcEntry Machine(std::string machine, std::optional<std::string> login,
                   std::optional<std::string> password) {
    return {std::move(machine), false, std::move(login), std::move(password), std::nullopt};
}

// A default entry has an empty machine name and is told apart by its flag alone.
NetrcEntry Default(std::optional<std::string> login, std::optional<std::string> password) {
    return {"", true, std::move(login), std::move(password), std::nullopt};
}

struct ParseCase {
    std::string id;
    std::string text;
    std::vector<NetrcEntry> entries;
};

class NetrcParseTest : public testing::TestWithParam<ParseCase> {};

// Compares the whole list, so the order of the file and the number of entries count as well as
// their fields.
TEST_P(NetrcParseTest, ReadsTheEntries) {
    EXPECT_EQ(ParseNetrc(GetParam().text), GetParam().entries);
}

// Line ends are just blanks between words, except in two places. A # drops the rest of its line,
// so the password after "login u # password p" comes from the next line, q. A macdef runs to the
// first blank line, so the "machine evil" inside it makes no entry while "machine i" after it
// does. In quotes, a backslash keeps the next character: "a\"b\\c d" reads as a"b\c d.
INSTANTIATE_TEST_SUITE_P(
    Files, NetrcParseTest,
    testing::Values(
        ParseCase{"OneLine",
                  "machine ftp.example.org login alice password s3cret\n",
                  {Machine("ftp.example.org", "alice", "s3cret")}},
        ParseCase{"OneWordPerLine",
                  "machine h\n\tlogin alice\n\tpassword s3cret\n",
                  {Machine("h", "alice", "s3cret")}},
        ParseCase{
            "SeveralAndDefault",
            "machine a login u1 password p1\nmachine b login u2\ndefault login anonymous password me@x\n",
            {Machine("a", "u1", "p1"), Machine("b", "u2", std::nullopt), Default("anonymous", "me@x")}},
        ParseCase{
            "AccountKept", "machine h login u password p account acct\n", {{"h", false, "u", "p", "acct"}}},
        ParseCase{"QuotedWithEscapes",
                  "machine h login \"two words\" password \"a\\\"b\\\\c d\"\n",
                  {Machine("h", "two words", "a\"b\\c d")}},
        ParseCase{"CommentsLeftOut",
                  "# machine x login nobody\nmachine h login u # password p\npassword q\n",
                  {Machine("h", "u", "q")}},
        ParseCase{"MacroSkippedToTheBlankLine",
                  "machine h login u password p\nmacdef init\ncd /pub\nmachine evil password x\n\nmachine i "
                  "login v\n",
                  {Machine("h", "u", "p"), Machine("i", "v", std::nullopt)}},
        ParseCase{"WordsBeforeAnyMachineIgnored",
                  "login stray password stray\nmachine h password p\n",
                  {Machine("h", std::nullopt, "p")}},
        ParseCase{"Empty", "", {}},
        ParseCase{"CrLfLines", "machine h\r\nlogin u\r\npassword p\r\n", {Machine("h", "u", "p")}}),
    [](const auto& caseInfo) { return caseInfo.param.id; });

// A lookup in kEntries. No user means that the URL named none; no found entry means that nothing
// may be used.
struct FindCase {
    std::string id;
    std::string host;
    std::optional<std::string> user;
    std::optional<NetrcEntry> found;
};

class NetrcFindTest : public testing::TestWithParam<FindCase> {};

// The order matters: without a user the first entry of a host wins, so alice must stay ahead of
// bob. The rows below refer to these entries by index.
const std::vector<NetrcEntry> kEntries = {
    Machine("ftp.example.org", "alice", "a-pass"),
    Machine("ftp.example.org", "bob", "b-pass"),
    Machine("127.0.0.1", std::nullopt, "any-user-pass"),
    Default("anonymous", "me@example.org"),
};

TEST_P(NetrcFindTest, PicksTheEntryAsCurlDoes) {
    EXPECT_EQ(FindNetrcEntry(kEntries, GetParam().host, GetParam().user), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, NetrcFindTest,
    testing::Values(FindCase{"FirstMachineOfTheHost", "ftp.example.org", std::nullopt, kEntries[0]},
                    FindCase{"HostWithoutRegardToCase", "FTP.Example.ORG", std::nullopt, kEntries[0]},
                    FindCase{"UserOfTheUrl", "ftp.example.org", "bob", kEntries[1]},
                    // Another user's password is never given: the default entry is for anonymous only.
                    FindCase{"UnknownUserGetsNothing", "ftp.example.org", "carol", std::nullopt},
                    FindCase{"EntryWithoutLoginServesAnyUser", "127.0.0.1", "dave", kEntries[2]},
                    FindCase{"DefaultForOtherHosts", "192.0.2.7", std::nullopt, kEntries[3]},
                    FindCase{"DefaultForItsOwnUser", "192.0.2.7", "anonymous", kEntries[3]},
                    FindCase{"DefaultNotForAnotherUser", "192.0.2.7", "alice", std::nullopt}),
    [](const auto& caseInfo) { return caseInfo.param.id; });

TEST(NetrcFindTest, NoDefaultNoEntry) {
    EXPECT_EQ(FindNetrcEntry({Machine("a", "u", "p")}, "b", std::nullopt), std::nullopt);
}

// Gives each test a new directory of its own, so no test finds a netrc file left by another.
class NetrcFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test runs without
        // its directory.
        ASSERT_TRUE(dir_.Create("lumo-netrc-", &error)) << error;
    }
    // Builds the name without creating anything, which is what the test of a missing file relies
    // on.
    std::string Path(const std::string& name) const { return dir_.Path() + "/" + name; }
    lumo::test::TempDir dir_;
};

TEST_F(NetrcFileTest, MissingFileIsAnError) {
    const NetrcFile netrc = ReadNetrcFile(Path("absent"));
    EXPECT_FALSE(netrc.ok);
    // The ending is the system's own text for a file that does not exist, so the reason must be
    // taken right after the failed open.
    EXPECT_EQ(netrc.error, "cannot read the netrc file " + Path("absent") + ": No such file or directory");
}

// Readable by others: a warning, and the file is used all the same.
TEST_F(NetrcFileTest, FileOthersMayReadIsWarnedOfAndUsed) {
    struct Case {
        mode_t mode;
        bool warned;
    };
    // A warning is due as soon as group or others have a permission: 0640 lets the group read, and
    // 0602 lets others write without reading. The owner's own bits, 0600 or 0400, raise none.
    for (const Case c :
         {Case{0600, false}, Case{0400, false}, Case{0644, true}, Case{0640, true}, Case{0602, true}}) {
        // Prints the mode in decimal: a failure at 0644 is reported as 420.
        SCOPED_TRACE(c.mode);
        // Written anew each turn and removed at the end of it, because a file left at 0400 cannot
        // be opened for writing by an ordinary owner.
        ASSERT_TRUE(lumo::test::WriteWholeFile(Path("netrc"), "machine h login u password p\n"));
        // Sets the exact bits afterwards, since the mode a new file gets depends on the umask of
        // whoever runs the tests.
        ASSERT_EQ(::chmod(Path("netrc").c_str(), c.mode), 0);
        const NetrcFile netrc = ReadNetrcFile(Path("netrc"));
        ASSERT_TRUE(netrc.ok) << netrc.error;
        EXPECT_EQ(netrc.entries, std::vector<NetrcEntry>{Machine("h", "u", "p")});
        // Looks for a part of the warning, so its remaining words can change freely; without a
        // cause it must be empty.
        if (c.warned) {
            EXPECT_NE(netrc.warning.find("may be read or changed by other users"), std::string::npos)
                << netrc.warning;
        } else {
            EXPECT_EQ(netrc.warning, "");
        }
        ::unlink(Path("netrc").c_str());
    }
}

} // namespace
} // namespace lumo::cli
