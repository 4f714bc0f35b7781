// Transfer sets through the real window against what real servers will not do, from the scripted fake
// server: a listing with names that would leave the target directory, "." and ".." entries, a link to
// the directory itself and a directory that cannot be entered; and a connection that ends in the middle of
// a set.
#include "tests/support/event_loop_wait.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/window/window_fixture.h"
#include "window/local_pane.h"
#include "window/pane_view.h"

#include <QToolButton>
#include <filesystem>
#include <gmock/gmock.h>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

// A scripted FTP conversation is played against the real window, and the files on disk, the log
// and the window's state are checked afterwards. The helpers append expected commands and their
// replies to the fake server's script, in the order the client must send them, so a test scripts
// the whole session first and only then calls Open(), which starts the server and logs in.
// Download() starts a set and WaitSetEnd() runs the event loop until it has ended. The script is
// checked last, once the client has nothing more to send.
std::string DirLine(const std::string& name) {
    return "drwxr-xr-x   2 owner group     512 Jan  5 12:00 " + name + "\r\n";
}

std::string FileLine(const std::string& name, int size) {
    return "-rw-r--r--   1 owner group " + std::to_string(size) + " Jan  5 12:00 " + name + "\r\n";
}

class TransferFakeServerTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The process's working directory is global, so it is noted here and put back in TearDown,
        // whatever a test leaves it at.
        workingDirectory_ = fs::current_path();
        std::string error;
        // The download's directory lies one level down, so a name that climbs out would land beside it.
        ASSERT_TRUE(scratch_.Create("window-hostile", &error)) << error;
        // Names such as ../evil resolve to the scratch directory, which the test owns and can
        // search, and not to some place outside it.
        local_ = fs::path(scratch_.Path()) / "target";
        fs::create_directory(local_);
    }
    void TearDown() override {
        WindowTest::TearDown();
        // The error_code overload keeps a failed change of directory from throwing out of
        // TearDown.
        std::error_code ignored;
        fs::current_path(workingDirectory_, ignored);
    }

    // Login, then the window's first listing of "/" with these lines.
    FakeFtpServer& LoginAndList(const std::string& lines) { return List(server_.AcceptLogin(), "/", lines); }
    // The listing the window asks for: PWD naming `directory`, TYPE A, PORT, LIST with these lines.
    static FakeFtpServer& List(FakeFtpServer& server, const std::string& directory,
                               const std::string& lines) {
        return server.Expect("PWD")
            .Reply("257 \"" + directory + "\" is current\r\n")
            .Expect("TYPE A")
            .Reply("200 Type set\r\n")
            .AcceptPort()
            .Expect("LIST")
            .Reply("150 Here it comes\r\n")
            .ConnectData()
            .SendData(lines)
            .CloseData()
            .Reply("226 Done\r\n");
    }
    // One download as the client performs it: binary type, the size, then the data connection. The
    // 213 reply is computed from the bytes sent, so the announced size and the content agree; for
    // "ok bytes" it says 8.
    static FakeFtpServer& Retrieve(FakeFtpServer& server, const std::string& path, const std::string& bytes) {
        return server.Expect("TYPE I")
            .Reply("200 Type set\r\n")
            .Expect("SIZE " + path)
            .Reply("213 " + std::to_string(bytes.size()) + "\r\n")
            .AcceptPort()
            .Expect("RETR " + path)
            .Reply("150 Sending\r\n")
            .ConnectData()
            .SendData(bytes)
            .CloseData()
            .Reply("226 Sent\r\n");
    }
    void Open() {
        server_.Start();
        ServerEntry entry = AnonymousEntry("Fake");
        // The port is known only once the server has started, so the entry is written after
        // Start() and before the window opens and reads the list.
        entry.Port = server_.Port();
        entry.LocalDir = local_.string();
        WriteServerList({entry});
        OpenWindow();
        DoubleClickRemote("Fake");
        ASSERT_TRUE(WaitLoggedIn());
    }
    void Download(const QStringList& names) {
        Select(RemoteList(), names);
        Control<QToolButton>("SpeedButton2")->click();
    }
    bool WaitSetEnd() {
        return PumpUntil(
            [&] {
                // All three must be clear at once. Between two files of a set the connection can
                // be idle while the queue still runs, and the pane may still be busy with the
                // listing that follows the set.
                return !window_->Transfers().Running() && !window_->Ftp1().Busy() && !window_->PaneBusy();
            },
            kWaitMs);
    }

    FakeFtpServer server_;
    TempDir scratch_;
    fs::path local_;
    fs::path workingDirectory_;
};

TEST_F(TransferFakeServerTest, AHostileListingWritesNothingOutsideTheTargetAndNeverLoops) {
    LoginAndList(DirLine("D"));
    // Each entry here but ok.txt and locked must be dropped without any command being sent: the
    // script goes straight on to the retrieval of ok.txt, so a CWD or RETR for another name would
    // not match it.
    List(server_.Expect("CWD /D").Reply("250 Okay\r\n"), "/D",
         DirLine(".") + DirLine("..") + DirLine("../up") + FileLine("../evil", 4) + FileLine("a/b", 4) +
             DirLine("locked") + "lrwxrwxrwx   1 owner group       1 Jan  5 12:00 loop -> .\r\n" +
             FileLine("ok.txt", 8));
    Retrieve(server_, "/D/ok.txt", "ok bytes");
    // A refused directory is not listed in its place; the one kept is, once the set has no more to do.
    List(server_.Expect("CWD /D/locked").Reply("550 Permission denied\r\n"), "/D", DirLine("locked"));
    server_.WaitForClientClose();
    Open();
    Download({"D"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(ReadWholeFile(local_ / "D" / "ok.txt"), "ok bytes");
    // Had the refused CWD been overlooked, the server would still be in /D and its listing would
    // be taken for that of locked, which would put a second ok.txt here.
    EXPECT_FALSE(fs::exists(local_ / "D" / "locked" / "ok.txt"));
    EXPECT_FALSE(fs::exists(local_ / "evil"));
    EXPECT_FALSE(fs::exists(local_ / "up"));
    // The search covers the whole scratch directory, so a copy written under an unforeseen name is
    // found too.
    EXPECT_THAT(FilesContaining(scratch_.Path(), "ok bytes"), ElementsAre(local_ / "D" / "ok.txt"));
    const std::vector<std::string> log = StdLinesOf(LogLines());
    for (const char* line : {"Skipped /D/../up: the name would leave its directory",
                             "Skipped /D/../evil: the name would leave its directory",
                             "Skipped /D/a/b: the name would leave its directory",
                             "Skipped /D/loop -> .: links on the server are not followed",
                             "Skipped /D/locked: the directory could not be entered"})
        EXPECT_THAT(log, Contains(line));
    EXPECT_EQ(window_->Ftp1().InitialDirectory(), "/D") << "the record names the directory the server kept";
    EXPECT_THAT(window_->Transfers().Directories(), IsEmpty());
    EXPECT_EQ(window_->Progress(), nullptr);
    // The script's last step waits for the client to close, so the window has to go before
    // WaitDone() can succeed.
    window_.reset();
    ASSERT_TRUE(server_.WaitDone(kWaitMs));
    EXPECT_THAT(server_.Failures(), IsEmpty());
}

TEST_F(TransferFakeServerTest, TheEndOfTheConnectionEndsTheSetAndSaysWhatWasLeft) {
    // File a is announced with 100000 bytes but only 5000 are sent before the control connection
    // closes, so the set ends with a in transit and b, c and D still waiting. That makes the 3
    // files and 1 directory of the log line: the unfinished file counts as not transferred.
    LoginAndList(FileLine("a", 100000) + FileLine("b", 1) + FileLine("c", 1) + DirLine("D"));
    server_.Expect("TYPE I")
        .Reply("200 Type set\r\n")
        .Expect("SIZE /a")
        .Reply("213 100000\r\n")
        .AcceptPort()
        .Expect("RETR /a")
        .Reply("150 Sending\r\n")
        .ConnectData()
        .SendData(PatternBytes(5000, 1))
        .CloseControl();
    Open();
    Download({"a", "b", "c", "D"});
    // This waits for the return to the server list and not for the end of the set, because losing
    // the connection changes the window's mode as well.
    ASSERT_TRUE(
        PumpUntil([&] { return window_->ServerListMode() && !window_->Ftp1().FtpConnected(); }, kWaitMs));
    ASSERT_TRUE(HandlePostedEvents());
    EXPECT_FALSE(window_->Transfers().Running());
    EXPECT_THAT(window_->Transfers().Files(), IsEmpty());
    EXPECT_THAT(window_->Transfers().Directories(), IsEmpty());
    EXPECT_EQ(window_->Progress(), nullptr) << "the progress window closes with the connection";
    EXPECT_FALSE(window_->PaneBusy());
    EXPECT_FALSE(window_->AppBusySet());
    const std::vector<std::string> log = StdLinesOf(LogLines());
    EXPECT_THAT(log, Contains("The connection ended: 3 files and 1 directory not transferred"));
    EXPECT_THAT(log, testing::Not(Contains("  Starting transfer of b")))
        << "nothing starts on a closed connection";
    for (const char* line : {"  not transferred: /a", "  not transferred: /b", "  not transferred: /c",
                             "  not transferred: /D (directory)"})
        EXPECT_THAT(log, Contains(line));
    ASSERT_TRUE(server_.WaitDone(kWaitMs));
}

} // namespace
} // namespace lumo::test
