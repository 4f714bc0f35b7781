// A CR or LF inside a name would let the name carry a second command to the server. Such a request is
// never sent: it ends as a refused command, the server's disk shows nothing happened, and the session
// goes on.
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/test_files.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace lumo::test {
namespace {

using ::testing::Combine;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Asks the engine for operations whose names carry a line break and a second command, and checks
// the refusal from three sides: the recorded events, the lines sent and the server's disk.
// InjectionTest logs in, clears the record, runs one entry of kInjections and ends with an
// ordinary request on the same session. LoginInjectionTest puts the break in the user name, where
// the refusal ends the session instead. Both plant a victim file before they connect, and its
// unchanged contents show that no smuggled delete took effect.
constexpr const char* kVictim = "victim.txt";
constexpr const char* kVictimContents = "must survive";

struct InjectionCase {
    const char* name;
    // Called with the engine and a local file path for transfers.
    std::function<void(TLumoFtp&, const std::string&)> run;
    // The event that ends the request even though it is refused. FileStored also tells the test
    // that the case is an upload, so an upload case must use it.
    EngineEvent completion;
    // The command smuggled in the name.
    const char* injected;
    // Names in the test's directory that must not exist afterwards.
    std::vector<std::string> absent;
};

// Lets GoogleTest print the case by its name when a test fails, instead of dumping the bytes of
// the struct.
void PrintTo(const InjectionCase& c, std::ostream* out) {
    *out << c.name;
}

// The breaks cover CR LF, a lone LF and a lone CR. Some names begin with the real victim.txt, so a
// name merely cut at the break would show too: DeleteFile would then remove the victim, and
// RenameOldName would leave a file called renamed.
const InjectionCase kInjections[] = {
    {"MakeDirectory",
     [](TLumoFtp& f, const std::string&) { f.MakeDirectory("x\r\nDELE victim.txt"); },
     EngineEvent::DirectoryCreated,
     "DELE victim.txt",
     {"x"}},
    {"MakeDirectoryLoneLf",
     [](TLumoFtp& f, const std::string&) { f.MakeDirectory("x\nMKD injected"); },
     EngineEvent::DirectoryCreated,
     "MKD injected",
     {"x", "injected"}},
    {"RemoveDirectory",
     [](TLumoFtp& f, const std::string&) { f.RemoveDirectory("x\r\nDELE victim.txt"); },
     EngineEvent::DirectoryDeleted,
     "DELE victim.txt",
     {"x"}},
    {"DeleteFile",
     [](TLumoFtp& f, const std::string&) { f.DeleteFile("victim.txt\r\nMKD injected"); },
     EngineEvent::FileDeleted,
     "MKD injected",
     {"injected"}},
    {"ChangeDirectoryLoneCr",
     [](TLumoFtp& f, const std::string&) { f.ChangeDirectory("x\rMKD injected"); },
     EngineEvent::DirectoryChanged,
     "MKD injected",
     {"injected"}},
    {"RenameOldName",
     [](TLumoFtp& f, const std::string&) { f.RenameFile("victim.txt\r\nDELE victim.txt", "renamed"); },
     EngineEvent::FileRenamed,
     "DELE victim.txt",
     {"renamed"}},
    {"RenameNewName",
     [](TLumoFtp& f, const std::string&) { f.RenameFile("victim.txt", "renamed\r\nMKD injected"); },
     EngineEvent::FileRenamed,
     "MKD injected",
     {"renamed", "injected"}},
    {"RetrieveFile",
     [](TLumoFtp& f, const std::string& local) {
         f.SetLocalFile(local);
         f.SetRemoteFile("victim.txt\r\nDELE victim.txt");
         f.RetrieveFile(false);
     },
     EngineEvent::FileReceived,
     "DELE victim.txt",
     {}},
    {"StoreFile",
     [](TLumoFtp& f, const std::string& local) {
         f.SetLocalFile(local);
         f.SetRemoteFile("upload.txt\r\nDELE victim.txt");
         f.StoreFile(false);
     },
     EngineEvent::FileStored,
     "DELE victim.txt",
     {"upload.txt"}},
};

class InjectionTest : public RealServerTestBase,
                      public testing::WithParamInterface<std::tuple<ServerKind, InjectionCase>> {
protected:
    void SetUp() override {
        // A fatal failure inside UseServer returns only from UseServer. The wrapper stops SetUp as
        // well, before DiskPath is used without a directory.
        ASSERT_NO_FATAL_FAILURE(UseServer(std::get<0>(GetParam())));
        ASSERT_TRUE(WriteWholeFile(DiskPath(kVictim), kVictimContents));
    }
    const InjectionCase& Case() const { return std::get<1>(GetParam()); }
};

// Joins case and server, as in MakeDirectoryLoneLf_ followed by the server's name. Test names must
// be unique within the suite and may hold only letters, digits and underscores.
std::string InjectionCaseName(const testing::TestParamInfo<std::tuple<ServerKind, InjectionCase>>& info) {
    return std::string(std::get<1>(info.param).name) + "_" + ServerKindName(std::get<0>(info.param));
}

TEST_P(InjectionTest, LineBreakInANameIsNeverSent) {
    // The upload case reads this file; the download case must not leave one behind.
    const std::string uploadSource = LocalPath("source.txt");
    ASSERT_TRUE(WriteWholeFile(uploadSource, "local bytes"));
    const bool isUpload = Case().completion == EngineEvent::FileStored;
    const std::string local = isUpload ? uploadSource : LocalPath("download.txt");

    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    // Drops the login's events, so that the exact lists below describe this request alone.
    session.Clear();
    Case().run(session.Ftp(), local);
    ASSERT_TRUE(session.WaitFor(Case().completion)) << session.Dump();
    session.Settle();

    // A refusal ends like any other request, with one Ready and then its completion, so a caller
    // waiting for the completion is not left hanging.
    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, Case().completion))
        << session.Dump();
    EXPECT_EQ(session.SuccessAt(Case().completion), false);
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiCommandFailed), ElementsAre(HasSubstr("line break")));
    EXPECT_THAT(session.Errors(), IsEmpty());
    // Every line that went out is one command: its only line break is its end.
    for (const std::string& line : session.InfoTexts(FtpInfo::ftpiSent)) {
        EXPECT_THAT(line, EndsWith("\r\n"));
        // Finds the first CR or LF of either kind. "MKD x\r\n" has 7 characters and its first
        // break at 5, which is 7 - 2; "MKD x\nMKD injected\r\n" has 20, and its first break at 5
        // is not 18.
        EXPECT_EQ(line.find_first_of("\r\n"), line.size() - 2) << line;
    }
    // Each also holds for an empty list, so a request refused before anything is sent passes.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Each(Not(HasSubstr(Case().injected))));

    EXPECT_EQ(ReadWholeFile(DiskPath(kVictim)), kVictimContents);
    for (const std::string& name : Case().absent)
        EXPECT_EQ(FileSize(DiskPath(name)), -1) << name;
    if (!isUpload) {
        EXPECT_EQ(FileSize(local), -1) << "the refused download left a local file";
    }

    // A directory that really appears on disk shows that commands and replies are still in step
    // after the refusal.
    session.Clear();
    session.Ftp().MakeDirectory("afterwards");
    ASSERT_TRUE(session.WaitFor(EngineEvent::DirectoryCreated)) << session.Dump();
    EXPECT_EQ(session.SuccessAt(EngineEvent::DirectoryCreated), true) << session.Dump();
    EXPECT_TRUE(IsDirectory(DiskPath("afterwards")));
}

// Nine cases on two servers give 18 tests. The order of the arguments must match the tuple that
// SetUp, Case and InjectionCaseName take apart.
INSTANTIATE_TEST_SUITE_P(Servers, InjectionTest, Combine(BothServers(), testing::ValuesIn(kInjections)),
                         InjectionCaseName);

class LoginInjectionTest : public RealServerTest {};

TEST_P(LoginInjectionTest, LineBreakInTheUserNameRefusesTheLogin) {
    ASSERT_TRUE(WriteWholeFile(DiskPath(kVictim), kVictimContents));
    EngineSession session;
    // Sets up the login by hand, because LoginToTestDir logs in as a plain anonymous user and
    // fails the test when the login does not succeed.
    session.Ftp().SetFtpServer("127.0.0.1");
    session.Ftp().SetFtpPort(Server().Port());
    // The victim is named by its absolute path, since this login is not set to start in the test's
    // directory.
    session.Ftp().SetUserName("anonymous\r\nDELE " + RemoteDir() + "/" + kVictim);
    session.Ftp().SetUserPassword(Server().AnonymousPassword());
    session.Ftp().Login();

    ASSERT_TRUE(session.WaitFor(EngineEvent::Quit)) << session.Dump();
    EXPECT_THAT(session.Errors(), ElementsAre(FtpError::ftpeAccessDenied));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiCommandFailed), ElementsAre(HasSubstr("line break")));
    EXPECT_EQ(session.Count(EngineEvent::LoggedIn), 0);
    // Looks for the bare verb, because a login has no reason of its own to delete anything.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Each(Not(HasSubstr("DELE"))));
    EXPECT_EQ(ReadWholeFile(DiskPath(kVictim)), kVictimContents);
}

INSTANTIATE_TEST_SUITE_P(Servers, LoginInjectionTest, BothServers(), ServerKindNamer());

} // namespace
} // namespace lumo::test
