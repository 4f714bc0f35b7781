// Exact listings and kept times through the real window: MLSD against pyftpdlib with its full local times,
// a download and a tree keeping the server's times, an upload giving the server the local time by MFMT;
// LIST against vsftpd with the server's own text; an entry of an older file with the commands it always
// sent; and a checksum that differs, from the scripted fake server.
#include "stores/server_list_file.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/server_entries.h"
#include "tests/support/test_files.h"
#include "tests/window/transfer_window_fixture.h"
#include "window/pane_view.h"

#include <QRegularExpression>
#include <QToolButton>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <sys/stat.h>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

// 2019-03-05 07:45:30 UTC and 2026-12-20 22:52:07 UTC; 2009-02-13 23:31:31, 2015-06-01 10:00:59 and
// 2001-09-09 01:46:40 UTC.
constexpr std::int64_t kOld = 1'551'771'930;
constexpr std::int64_t kRecent = 1'797'807'127;
constexpr std::int64_t kFile = 1'234'567'891;
constexpr std::int64_t kFolder = 1'433'152'859;
constexpr std::int64_t kDeeper = 1'000'000'000;
// Five hours and a half east of UTC, with no daylight saving: local times that no UTC reading gives.
constexpr const char* kZone = "XST-5:30";

void SetTime(const fs::path& path, std::int64_t seconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::int64_t TimeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mtim.tv_sec;
}

// The commands of the log: its lines that begin with one of the words a client sends.
std::vector<std::string> SentCommands(const QStringList& log) {
    static const QRegularExpression command(
        "^(USER|PASS|ACCT|SYST|FEAT|OPTS|PWD|CWD|TYPE|PORT|EPRT|EPSV|PASV|"
        "LIST|MLSD|MLST|SIZE|MDTM|MFMT|RETR|STOR|REST|HASH|XSHA256|XSHA1|"
        "XMD5|XCRC|QUIT)\\b");
    std::vector<std::string> commands;
    for (const QString& line : log) {
        const QRegularExpressionMatch match = command.match(line);
        if (match.hasMatch())
            commands.push_back(match.captured(1).toStdString());
    }
    return commands;
}

// The local time zone set for one test and given back after it.
class LocalZone {
public:
    explicit LocalZone(const char* zone) {
        if (const char* was = std::getenv("TZ"))
            previous_ = was;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~LocalZone() {
        if (previous_)
            ::setenv("TZ", previous_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    std::optional<std::string> previous_;
};

class ExactListingTest : public TransferWindowBase {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(UseServer(ServerKind::PyFtpd));
    }
    // Logs in from an entry with a new entry's listing and transfer options: MLSD where offered, times kept.
    void LogInWithNewEntryOptions() {
        ServerEntry entry = test::AnonymousEntry("Test server", Ftpd().Port(), Ftpd().AnonymousPassword());
        entry.Security = ServerSecurity::None;
        entry.Passive = false;
        entry.Connections = 0; // the sets over the browsing connection, whose steps these tests follow
        entry.InitialDir = RemoteDir();
        entry.LocalDir = Local("").string();
        ASSERT_TRUE(entry.MachineListings && entry.KeepTimes && !entry.Verify);
        WriteServerList({entry});
        OpenWindow();
        DoubleClickRemote("Test server");
        ASSERT_TRUE(WaitLoggedIn());
        ASSERT_TRUE(WaitIdle());
    }
    QStringList Dates() const { return Column(RemoteList(), 2); }
};

TEST_F(ExactListingTest, MlsdShowsTheFullLocalDateAndTimeOfEveryEntryAndSortsByIt) {
    const LocalZone zone(kZone);
    PutRemote("old.txt", "old");
    PutRemote("recent.txt", "recent");
    MakeRemoteDir("Folder");
    SetTime(Remote("old.txt"), kOld);
    SetTime(Remote("recent.txt"), kRecent);
    SetTime(Remote("Folder"), kFolder);
    LogInWithNewEntryOptions();
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("MLSD"));
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), ElementsAre("Folder", "old.txt", "recent.txt"));
    EXPECT_THAT(StdLinesOf(Dates()), ElementsAre("2015-06-01 15:30", "2019-03-05 13:15", "2026-12-21 04:22"));
    EXPECT_THAT(StdLinesOf(Column(RemoteList(), 1)), ElementsAre("", "3 bytes", "6 bytes"));

    RemoteList()->SortBy(2, Qt::DescendingOrder);
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), ElementsAre("Folder", "recent.txt", "old.txt"))
        << "folders first, then the newest";
    RemoteList()->SortBy(2, Qt::AscendingOrder);
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), ElementsAre("Folder", "old.txt", "recent.txt"));
}

// The time comes with the size, from MLST in place of SIZE: no command more than a download without it.
TEST_F(ExactListingTest, ADownloadKeepsTheRemoteTimeToTheSecond) {
    PutRemote("a.bin", PatternBytes(70000, 5));
    SetTime(Remote("a.bin"), kFile);
    LogInWithNewEntryOptions();
    const qsizetype before = LogLines().size();
    Download({"a.bin"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(CompareFiles(Remote("a.bin"), Local("a.bin")), "");
    EXPECT_EQ(TimeOf(Local("a.bin")), kFile);
    EXPECT_THAT(SentCommands(LogLines().mid(before)), ElementsAre("TYPE", "MLST", "PORT", "RETR"));
}

TEST_F(ExactListingTest, AnUploadGivesTheServerTheLocalTimeByMfmt) {
    PutLocal("up.bin", PatternBytes(50000, 6));
    SetTime(Local("up.bin"), kFile);
    LogInWithNewEntryOptions();
    Upload({"up.bin"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(CompareFiles(Local("up.bin"), Remote("up.bin")), "");
    EXPECT_EQ(TimeOf(Remote("up.bin")), kFile);
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("MFMT 20090213233131 " + RemoteDir() + "/up.bin"));
}

// Every folder of the tree gets its time after all it holds has arrived, the files theirs as they come.
TEST_F(ExactListingTest, ADownloadedTreeKeepsTheTimesOfItsFoldersAndFiles) {
    MakeRemoteDir("T/S/U");
    PutRemote("T/f", "f");
    PutRemote("T/S/g", "g");
    PutRemote("T/S/U/h", "h");
    SetTime(Remote("T/f"), kFile);
    SetTime(Remote("T/S/U/h"), kOld);
    SetTime(Remote("T/S/U"), kDeeper);
    SetTime(Remote("T/S"), kFolder);
    SetTime(Remote("T"), kRecent);
    LogInWithNewEntryOptions();
    Download({"T"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(ReadWholeFile(Local("T/S/U/h")), "h");
    EXPECT_EQ(TimeOf(Local("T")), kRecent);
    EXPECT_EQ(TimeOf(Local("T/S")), kFolder);
    EXPECT_EQ(TimeOf(Local("T/S/U")), kDeeper);
    EXPECT_EQ(TimeOf(Local("T/f")), kFile);
    EXPECT_EQ(TimeOf(Local("T/S/U/h")), kOld);
    EXPECT_THAT(SentCommands(LogLines()), Not(Contains("MDTM"))) << "every time came with MLSD or MLST";
}

// Written before the keys existed, the entry lists with LIST and sends nothing after a transfer: the
// commands of a listing, a download and an upload are those it always sent.
TEST_F(ExactListingTest, AnEntryOfAnOlderFileSendsTheCommandsItAlwaysSent) {
    PutRemote("a.bin", PatternBytes(3000, 7));
    PutLocal("up.bin", PatternBytes(2000, 8));
    std::ofstream(ServerListLocation(listDir_.Path(), listDir_.Path(), true).FileToRead())
        << "Name=Old;Server=127.0.0.1;Port=" << Ftpd().Port()
        << ";User=anonymous;Password=" << Ftpd().AnonymousPassword() << ";InitialDir=" << RemoteDir()
        << ";LocalDir=" << Local("").string() << ";Anonymous=1;EMail=" << Ftpd().AnonymousPassword()
        << ";SavePassword=1;\r\n";
    OpenWindow();
    DoubleClickRemote("Old");
    ASSERT_TRUE(WaitLoggedIn());
    ASSERT_TRUE(WaitIdle());
    Download({"a.bin"});
    ASSERT_TRUE(WaitSetEnd());
    Upload({"up.bin"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(CompareFiles(Remote("a.bin"), Local("a.bin")), "");
    EXPECT_EQ(CompareFiles(Local("up.bin"), Remote("up.bin")), "");
    EXPECT_THAT(SentCommands(LogLines()), ElementsAre("USER", "PASS", "SYST", "FEAT", "OPTS", "CWD", "PWD",
                                                      "TYPE", "PORT", "LIST", "TYPE", "SIZE", "PORT", "RETR",
                                                      "TYPE", "PORT", "STOR", "PWD", "TYPE", "PORT", "LIST"));
}

class ListListingTest : public TransferWindowBase {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(UseServer(ServerKind::Vsftpd));
    }
};

// vsftpd offers no MLSD: a new entry's listing is LIST's, each date as the server wrote it.
TEST_F(ListListingTest, ANewEntrysListingKeepsTheServersText) {
    PutRemote("old.txt", "old");
    SetTime(Remote("old.txt"), kOld);
    ServerEntry entry = test::AnonymousEntry("Test server", Ftpd().Port(), Ftpd().AnonymousPassword());
    entry.Security = ServerSecurity::None;
    entry.Passive = false;
    entry.InitialDir = RemoteDir();
    WriteServerList({entry});
    OpenWindow();
    DoubleClickRemote("Test server");
    ASSERT_TRUE(WaitLoggedIn());
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(SentCommands(LogLines()), Contains("LIST"));
    EXPECT_THAT(SentCommands(LogLines()), Not(Contains("MLSD")));
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), ElementsAre("old.txt"));
    EXPECT_THAT(StdLinesOf(Column(RemoteList(), 2)), ElementsAre("Mar 05 2019"));
}

using ChecksumWindowTest = WindowTest;

// The server's checksum is not the one computed while the bytes came: the download fails with both.
TEST_F(ChecksumWindowTest, AChecksumThatDiffersFailsTheDownloadWithBothValues) {
    const std::string bytes = "the file's bytes";
    const std::string wrong(64, '0');
    FakeFtpServer server;
    server.Greet()
        .Expect("USER anonymous")
        .Reply("331 Password required\r\n")
        .Expect("PASS ")
        .Reply("230 Logged in\r\n")
        .Expect("SYST")
        .Reply("215 UNIX Type: L8\r\n")
        .Expect("FEAT")
        .Reply("211-Features:\r\n XSHA256\r\n211 End\r\n")
        .Expect("PWD")
        .Reply("257 \"/\" is current\r\n")
        .Expect("TYPE A")
        .Reply("200 Type set\r\n")
        .AcceptPort()
        .Expect("LIST")
        .Reply("150 Here it comes\r\n")
        .ConnectData()
        .SendData("-rw-r--r--   1 owner group 16 Jan  5 12:00 f.bin\r\n")
        .CloseData()
        .Reply("226 Done\r\n")
        .Expect("TYPE I")
        .Reply("200 Type set\r\n")
        .Expect("SIZE /f.bin")
        .Reply("213 16\r\n")
        .AcceptPort()
        .Expect("RETR /f.bin")
        .Reply("150 Sending\r\n")
        .ConnectData()
        .SendData(bytes)
        .CloseData()
        .Reply("226 Sent\r\n")
        .Expect("XSHA256 /f.bin")
        .Reply("213 " + wrong + "\r\n")
        .WaitForClientClose();
    server.Start();
    TempDir local("window-verify");
    ServerEntry entry = AnonymousEntry("Fake");
    entry.Port = server.Port();
    entry.LocalDir = local.Path();
    entry.Verify = true;
    WriteServerList({entry});
    OpenWindow();
    DoubleClickRemote("Fake");
    ASSERT_TRUE(WaitLoggedIn());
    ASSERT_TRUE(WaitIdle());
    Select(RemoteList(), {"f.bin"});
    Control<QToolButton>("SpeedButton2")->click();
    ASSERT_TRUE(PumpUntil([&] { return !questions_.messages.empty(); }, kWaitMs));
    const QRegularExpression both("^An error occurred while transferring data\\.\n\nThe checksums differ: "
                                  "SHA-256 of the local file [0-9a-f]{64}, of the remote file " +
                                  QString::fromStdString(wrong) + "$");
    EXPECT_TRUE(both.match(questions_.messages[0].text).hasMatch())
        << questions_.messages[0].text.toStdString();
    EXPECT_THAT(StdLinesOf(LogLines()), Contains(testing::HasSubstr("the checksums differ: SHA-256")));
    window_.reset();
    EXPECT_TRUE(server.WaitDone(kWaitMs));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

} // namespace
} // namespace lumo::test
