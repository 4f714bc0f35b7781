// Single commands against real servers, each checked on the server's disk: MKD, RMD, DELE, RNFR/RNTO,
// CWD; and refusals, which end the operation but not the session.
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/test_files.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <tuple>
#include <utility>
#include <vector>

namespace lumo::test {
namespace {

using ::testing::Combine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One request, what the server's disk holds before it, and what it must hold after it.
struct CommandCase {
    // Becomes part of the test's name, so it must be unique within its table and use only letters,
    // digits and underscores.
    const char* name;
    // Relative to the test's own directory and made in this order with plain mkdir, so a parent
    // would have to come before its child.
    std::vector<std::string> dirsBefore;
    std::vector<std::string> filesBefore;
    // Issues the one request and returns; its names are relative, since the session has logged in
    // to the test's directory.
    std::function<void(TLumoFtp&)> run;
    // Reported for a refusal as well as for a success, so the wait ends either way and the success
    // flag tells the two apart.
    EngineEvent completion;
    std::vector<std::string> dirsAfter;
    std::vector<std::pair<std::string, std::string>> filesAfter; // name, contents
    // Must not exist afterwards, either because the command removed them or because a refused one
    // must not have made them.
    std::vector<std::string> goneAfter;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name where it
// would otherwise dump the struct's raw bytes.
void PrintTo(const CommandCase& c, std::ostream* out) {
    *out << c.name;
}

// The text depends on the name the file was created under. After the rename, "new name.txt" must
// still hold "contents of old name.txt", which shows that the file itself moved and was not made
// anew.
std::string ContentsOf(const std::string& name) {
    return "contents of " + name;
}

const CommandCase kAcceptedCommands[] = {
    {"MakeDirectory",
     {},
     {},
     [](TLumoFtp& f) { f.MakeDirectory("new dir"); },
     EngineEvent::DirectoryCreated,
     {"new dir"},
     {},
     {}},
    {"RemoveDirectory",
     {"old dir"},
     {},
     [](TLumoFtp& f) { f.RemoveDirectory("old dir"); },
     EngineEvent::DirectoryDeleted,
     {},
     {},
     {"old dir"}},
    {"DeleteFile",
     {},
     {"doomed file.txt"},
     [](TLumoFtp& f) { f.DeleteFile("doomed file.txt"); },
     EngineEvent::FileDeleted,
     {},
     {},
     {"doomed file.txt"}},
    {"RenameFile",
     {},
     {"old name.txt"},
     [](TLumoFtp& f) { f.RenameFile("old name.txt", "new name.txt"); },
     EngineEvent::FileRenamed,
     {},
     {{"new name.txt", ContentsOf("old name.txt")}},
     {"old name.txt"}},
    {"ChangeDirectory",
     {"sub"},
     {},
     [](TLumoFtp& f) { f.ChangeDirectory("sub"); },
     EngineEvent::DirectoryChanged,
     {"sub"},
     {},
     {}},
};

// The disk must be as it was before the request. A refused rename lists both names as gone, so a
// target created by mistake would show too.
const CommandCase kRefusedCommands[] = {
    {"MakeExistingDirectory",
     {"there"},
     {},
     [](TLumoFtp& f) { f.MakeDirectory("there"); },
     EngineEvent::DirectoryCreated,
     {"there"},
     {},
     {}},
    {"RemoveMissingDirectory",
     {},
     {},
     [](TLumoFtp& f) { f.RemoveDirectory("absent"); },
     EngineEvent::DirectoryDeleted,
     {},
     {},
     {"absent"}},
    {"DeleteMissingFile",
     {},
     {},
     [](TLumoFtp& f) { f.DeleteFile("absent.txt"); },
     EngineEvent::FileDeleted,
     {},
     {},
     {"absent.txt"}},
    {"RenameMissingFile",
     {},
     {},
     [](TLumoFtp& f) { f.RenameFile("absent.txt", "other.txt"); },
     EngineEvent::FileRenamed,
     {},
     {},
     {"absent.txt", "other.txt"}},
    {"ChangeToMissingDirectory",
     {},
     {},
     [](TLumoFtp& f) { f.ChangeDirectory("absent"); },
     EngineEvent::DirectoryChanged,
     {},
     {},
     {"absent"}},
};

// The parameter pairs a server with a case, so each command runs against each server as a test of
// its own.
class CommandTest : public RealServerTestBase,
                    public testing::WithParamInterface<std::tuple<ServerKind, CommandCase>> {
protected:
    void SetUp() override {
        // A fatal assertion returns only from the function it stands in. Without this wrapper, a
        // failed UseServer would let the setup carry on with no server or directory behind
        // DiskPath.
        ASSERT_NO_FATAL_FAILURE(UseServer(std::get<0>(GetParam())));
        const CommandCase& c = Case();
        for (const std::string& dir : c.dirsBefore)
            ASSERT_EQ(mkdir(DiskPath(dir).c_str(), 0755), 0) << dir;
        for (const std::string& file : c.filesBefore)
            ASSERT_TRUE(WriteWholeFile(DiskPath(file), ContentsOf(file))) << file;
    }
    const CommandCase& Case() const { return std::get<1>(GetParam()); }

    // Uses EXPECT throughout, so one run reports every mismatch on the disk and the check of the
    // session still follows.
    void ExpectDiskAfter() const {
        const CommandCase& c = Case();
        for (const std::string& dir : c.dirsAfter)
            EXPECT_TRUE(IsDirectory(DiskPath(dir))) << dir;
        for (const auto& [file, contents] : c.filesAfter)
            EXPECT_EQ(ReadWholeFile(DiskPath(file)), contents) << file;
        for (const std::string& name : c.goneAfter)
            EXPECT_EQ(FileSize(DiskPath(name)), -1) << name;
    }

    // A next request on the same session works.
    void ExpectSessionUsable(EngineSession& session) {
        // MakeDirectory cases have already recorded a DirectoryCreated; clearing keeps that one
        // from being taken for the answer to the request below.
        session.Clear();
        // The path is absolute because the ChangeDirectory case leaves the session inside "sub". A
        // relative name would create "sub/afterwards" there, and the disk check below would fail.
        session.Ftp().MakeDirectory(RemoteDir() + "/afterwards");
        ASSERT_TRUE(session.WaitFor(EngineEvent::DirectoryCreated)) << session.Dump();
        EXPECT_EQ(session.SuccessAt(EngineEvent::DirectoryCreated), true) << session.Dump();
        EXPECT_TRUE(IsDirectory(DiskPath("afterwards")));
    }
};

// Gives names such as "MakeDirectory_vsftpd"; the server's name keeps the same case distinct on
// the two servers.
std::string CommandCaseName(const testing::TestParamInfo<std::tuple<ServerKind, CommandCase>>& info) {
    return std::string(std::get<1>(info.param).name) + "_" + ServerKindName(std::get<0>(info.param));
}

// An empty subclass, so that accepted and refused commands are separate suites, each instantiated
// with its own table.
class AcceptedCommandTest : public CommandTest {};

TEST_P(AcceptedCommandTest, ServerCarriesItOut) {
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    // Drops what the login recorded, because the exact list of notifications below must hold this
    // command's alone.
    session.Clear();
    Case().run(session.Ftp());
    ASSERT_TRUE(session.WaitFor(Case().completion)) << session.Dump();
    // The completion has arrived, but a surplus notification could still follow; settling first
    // lets the exact match below catch it.
    session.Settle();

    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, Case().completion))
        << session.Dump();
    EXPECT_EQ(session.SuccessAt(Case().completion), true) << session.Dump();
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiCommandFailed), 0);
    EXPECT_FALSE(session.Ftp().Busy());
    ExpectDiskAfter();
    ExpectSessionUsable(session);
}

INSTANTIATE_TEST_SUITE_P(Servers, AcceptedCommandTest,
                         Combine(BothServers(), testing::ValuesIn(kAcceptedCommands)), CommandCaseName);

class RefusedCommandTest : public CommandTest {};

TEST_P(RefusedCommandTest, EndsAsCommandFailedAndTheSessionGoesOn) {
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    session.Clear();
    Case().run(session.Ftp());
    ASSERT_TRUE(session.WaitFor(Case().completion)) << session.Dump();
    session.Settle();

    // A refusal gives the same two notifications in the same order as a success; only the flag and
    // the failure entry differ.
    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, Case().completion))
        << session.Dump();
    EXPECT_EQ(session.SuccessAt(Case().completion), false);
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiCommandFailed), 1);
    // The refusal must be on record before the engine says it is ready, so a handler of Ready can
    // already know the outcome.
    EXPECT_LT(session.IndexOf(FtpInfo::ftpiCommandFailed), session.IndexOf(EngineEvent::Ready));
    EXPECT_THAT(session.Errors(), IsEmpty());
    EXPECT_TRUE(session.Ftp().FtpConnected());
    EXPECT_FALSE(session.Ftp().Busy());
    ExpectDiskAfter();
    ExpectSessionUsable(session);
}

INSTANTIATE_TEST_SUITE_P(Servers, RefusedCommandTest,
                         Combine(BothServers(), testing::ValuesIn(kRefusedCommands)), CommandCaseName);

class ChangeDirectoryTest : public RealServerTest {};

TEST_P(ChangeDirectoryTest, ListingAfterCwdShowsTheNewDirectory) {
    ASSERT_EQ(mkdir(DiskPath("inner").c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(DiskPath("inner/only here.txt"), "x"));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));

    session.Clear();
    session.Ftp().ChangeDirectory("inner");
    // Checked before waiting for the reply: the engine holds the text as it was given, still
    // relative. The listing further down turns it into the full path.
    EXPECT_EQ(session.Ftp().InitialDirectory(), "inner");
    ASSERT_TRUE(session.WaitFor(EngineEvent::DirectoryChanged)) << session.Dump();
    ASSERT_EQ(session.SuccessAt(EngineEvent::DirectoryChanged), true) << session.Dump();

    session.Clear();
    session.Ftp().ListDirectory();
    ASSERT_TRUE(session.WaitFor(EngineEvent::ListingDone)) << session.Dump();
    // With the session now in the subdirectory, the listing has replaced "inner" by the absolute
    // path, for example "/T/inner" when the test's remote directory is "/T".
    EXPECT_EQ(session.Ftp().InitialDirectory(), RemoteDir() + "/inner");
    EXPECT_THAT(session.Ftp().ListingFiles(), ElementsAre("only here.txt"));
    EXPECT_THAT(session.Ftp().ListingDirectories(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Servers, ChangeDirectoryTest, BothServers(), ServerKindNamer());

} // namespace
} // namespace lumo::test
