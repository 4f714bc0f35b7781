// What real servers will not do, from the scripted fake server: a reply that arrives in pieces, a server
// that never answers QUIT, and servers that keep a login or a command waiting, which Disconnect and Stop
// end at once.
#include "tests/support/event_loop_wait.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/fake_host_resolver.h"
#include "tests/window/window_fixture.h"
#include "window/log_view.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <functional>
#include <gmock/gmock.h>

namespace lumo::test {
namespace {

class FakeServerSessionTest : public WindowTest {
protected:
    // Returns without waiting for the login, so each test pumps the event loop until the state it
    // needs is reached.
    void OpenOn(FakeFtpServer& server) {
        ServerEntry entry = AnonymousEntry("Fake");
        entry.Port = server.Port();
        WriteServerList({entry});
        OpenWindow();
        DoubleClickRemote("Fake");
    }
};

TEST_F(FakeServerSessionTest, AReplyInPiecesIsLoggedWholeAndOnce) {
    FakeFtpServer server;
    server.ReplyInPieces("220-Welcome to\r\n220 the fake server\r\n", {3, 9, 17, 22}, 30)
        .Expect("USER")
        .Reply("331 Password please\r\n")
        .Expect("PASS")
        .Reply("230 In\r\n")
        .Expect("SYST")
        .Reply("215 UNIX Type: L8\r\n")
        .RefuseFeat()
        .Expect("PWD")
        .CloseControl();
    server.Start();
    // Not being connected is also the state before the connection is made, so the wait below asks
    // for the PWD in the log as well.
    OpenOn(server);
    // The session ends when the server closes; the engine runs on this thread, so the loop has to turn.
    ASSERT_TRUE(
        PumpUntil([&] { return LogLines().contains("PWD") && !window_->Ftp1().FtpConnected(); }, kWaitMs));
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    EXPECT_THAT(server.Failures(), testing::IsEmpty());
    const QStringList log = LogLines();
    // A count of exactly one catches both a line lost between two pieces and a line logged again
    // when the next piece arrives.
    EXPECT_EQ(log.count("220-Welcome to"), 1);
    EXPECT_EQ(log.count("220 the fake server"), 1);
    EXPECT_EQ(log.count("331 Password please"), 1);
    // The shorter of the two greeting lines, "220-Welcome to", has 14 characters, so a shorter
    // line that begins with 220 could only be a fragment.
    for (const QString& line : log)
        EXPECT_FALSE(line.startsWith("220") && line.size() < 14) << line.toStdString();
}

// Once the server was reached, a time-out is no connection attempt's: the message says what timed out, in
// the engine's words where it has them.
TEST_F(FakeServerSessionTest, AReplyThatTimesOutIsSaidAsSuch) {
    // A reply that opens with "220-" ends only at a line that begins with "220 ", which never
    // comes here. The opening line and kMaxReplyLines more make one line above the limit.
    std::string endless = "220-Welcome\r\n";
    for (std::int64_t line = 0; line < TLumoFtp::kMaxReplyLines; ++line)
        endless += "220-and more\r\n";
    struct Case {
        const char* name;
        std::function<void(FakeFtpServer&)> script;
        const char* detail;
    };
    const Case cases[] = {
        {"a command never answered",
         [](FakeFtpServer& server) { server.AcceptLogin().Expect("PWD").WaitForClientClose(); },
         "No reply came within 1 second"},
        {"a reply that never ends",
         [&](FakeFtpServer& server) { server.Reply(endless).WaitForClientClose(); },
         "The server's reply did not end after 100000 lines"},
    };
    // Each case gets a server, an entry and a window of its own, so nothing of one time-out
    // carries over into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFtpServer server;
        c.script(server);
        server.Start();
        ServerEntry entry = AnonymousEntry("Fake");
        entry.Port = server.Port();
        WriteServerList({entry});
        OpenWindow();
        // Set after the window exists and before the login starts, so that it covers this
        // session's replies. The one second is the one that the first case's message names.
        window_->Ftp1().SetTimeOutReply(1);
        DoubleClickRemote("Fake");
        ASSERT_TRUE(PumpUntil([&] { return !questions_.messages.empty(); }, kWaitMs));
        EXPECT_EQ(questions_.messages[0].text.toStdString(),
                  std::string("The FTP server did not answer in time, and the connection was closed.\n\n") +
                      c.detail);
        ASSERT_TRUE(PumpUntil([&] { return window_->Session() == SessionState::NotConnected; }, kWaitMs));
        window_.reset();
        // Without this the next case's wait for a message would be over at once, on the message of
        // this case.
        questions_.messages.clear();
        ASSERT_TRUE(server.WaitDone(kWaitMs));
    }
}

TEST_F(FakeServerSessionTest, ASecondCloseDoesNotWaitForAServerThatNeverAnswersQuit) {
    FakeFtpServer server;
    // The script takes the QUIT and sends nothing back, so the first close has no reply that could
    // finish it.
    server.AcceptLogin().Expect("PWD").Expect("QUIT").WaitForClientClose();
    server.Start();
    OpenOn(server);
    // The first close is to find a session to quit, so the window must have left the server list
    // by then.
    ASSERT_TRUE(PumpUntil([&] { return !window_->ServerListMode(); }, kWaitMs));
    QSignalSpy closed(window_.get(), &TForm1::Closed);
    // The first close only asks the server to end the session: the window stays open with the quit
    // pending. The second gives up on the answer and closes at once.
    window_->close();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->QuitPending());
    window_->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window_->isVisible());
    window_.reset(); // the window goes with the connection still open
    // The script ends when the server sees the client close, so this also shows that destroying
    // the window drops the connection.
    EXPECT_TRUE(server.WaitDone(kWaitMs));
}

TEST_F(FakeServerSessionTest, AListingStoppedOnTheWaySaysItIsIncomplete) {
    FakeFtpServer server;
    // The server sends two entries and then holds the data connection open until ABOR arrives. It
    // answers with two replies, 426 for the broken listing and 226 for the abort, and both have to
    // be read before the session can go on.
    server.AcceptLogin()
        .Expect("PWD")
        .Reply("257 \"/pub\"\r\n")
        .Expect("TYPE A")
        .Reply("200 ok\r\n")
        .AcceptPort()
        .Expect("LIST")
        .Reply("150 Here\r\n")
        .ConnectData()
        .SendData("-rw-r--r-- 1 o g 5 Jan 1 2020 a.txt\r\n-rw-r--r-- 1 o g 5 Jan 1 2020 b.txt\r\n")
        .Expect("ABOR") // the rest never comes
        .CloseData()
        .Reply("426 Aborted\r\n")
        .Reply("226 Abort done\r\n")
        .WaitForClientClose();
    server.Start();
    OpenOn(server);
    TLumoFtp& ftp = window_->Ftp1();
    // Each entry is 37 bytes with its line end, 74 for both. More than 70 therefore means that the
    // second entry is arriving too, and Stop does not come after the first alone.
    ASSERT_TRUE(PumpUntil([&] { return ftp.ReceivingListing() && ftp.BytesTransferred() > 70; }, kWaitMs));
    EXPECT_TRUE(Control<QWidget>("StatusBusy")->isVisible()) << "the status bar shows that a listing runs";
    Control<QPushButton>("Button4")->click();
    // Stop ends the listing, not the session: the window is logged in afterwards and shows the
    // entries that came, marked as incomplete in the panel and in the log.
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), testing::ElementsAre("a.txt", "b.txt"));
    EXPECT_EQ(Control<QLabel>("Panel9")->text(), "127.0.0.1 (listing incomplete: stopped)");
    EXPECT_THAT(StdLinesOf(LogLines()),
                testing::Contains("  The listing was stopped: it shows 2 entries, not the whole directory"));
    EXPECT_FALSE(Control<QWidget>("StatusBusy")->isVisible());
    EXPECT_THAT(server.Failures(), testing::IsEmpty());
}

// Disconnect and Stop, each of which ends a login or a wait the server does not end.
class EndedByTheUserTest : public FakeServerSessionTest, public testing::WithParamInterface<const char*> {
protected:
    // The parameter is the name of the button, so each test below runs once for Disconnect and
    // once for Stop.
    QPushButton* Button() const { return Control<QPushButton>(GetParam()); }
    // Back on the server list, nothing left running, and no message about an end the user chose.
    void ExpectEndedQuietly(FakeFtpServer& server) {
        // Waits for all the signs of an end together, since a session that reads as not connected
        // could still leave the pane or the application busy.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return window_->Session() == SessionState::NotConnected && window_->ServerListMode() &&
                       !window_->Ftp1().FtpConnected() && !window_->PaneBusy() && !window_->AppBusySet();
            },
            kWaitMs));
        EXPECT_TRUE(server.WaitDone(kWaitMs)) << "the server sees the connection close";
        EXPECT_THAT(questions_.messages, testing::IsEmpty());
        EXPECT_TRUE(Control<QPushButton>("ConnectBtn")->isEnabled());
        EXPECT_FALSE(Button()->isEnabled());
        EXPECT_EQ(Control<QLabel>("StatusState")->text(), "Not connected");
    }
};

TEST_P(EndedByTheUserTest, AServerThatNeverFinishesItsGreetingIsLeft) {
    FakeFtpServer server;
    server.ReplyInPieces("220-Welcome\r\n", {}, 0).WaitForClientClose(); // and no final line, ever
    server.Start();
    OpenOn(server);
    // Part of the greeting has to be in the log before the click, so that the button ends a login
    // that waits for a reply and not one that is still connecting.
    ASSERT_TRUE(WaitForLog("220-Welcome"));
    EXPECT_EQ(window_->Session(), SessionState::LoggingIn);
    EXPECT_EQ(Control<QLabel>("StatusState")->text(), "Connecting to 127.0.0.1");
    ASSERT_TRUE(Button()->isEnabled()) << "a login can be ended";
    Button()->click();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedQuietly(server));
    EXPECT_THAT(StdLinesOf(LogLines()), testing::Contains("  Login stopped"));
}

TEST_P(EndedByTheUserTest, ACommandTheServerNeverAnswersIsLeft) {
    FakeFtpServer server;
    // The script carries the login through one complete listing, so the button meets a logged-in
    // session whose next command, the CWD, stays open.
    server.AcceptLogin()
        .Expect("PWD")
        .Reply("257 \"/\"\r\n")
        .Expect("TYPE A")
        .Reply("200 ok\r\n")
        .AcceptPort()
        .Expect("LIST")
        .Reply("150 Here\r\n")
        .ConnectData()
        .SendData("drwxr-xr-x 2 o g 0 Jan 1 2020 sub\r\n")
        .CloseData()
        .Reply("226 Done\r\n")
        .Expect("CWD sub")
        .WaitForClientClose(); // never answered
    server.Start();
    OpenOn(server);
    ASSERT_TRUE(WaitLoggedIn());
    DoubleClickRemote("sub");
    // The double click alone does not show that the command went out; its line in the log does.
    ASSERT_TRUE(PumpUntil([&] { return LogLines().contains("CWD sub"); }, kWaitMs));
    // Stop takes two clicks here: after the first the connection is still up, and only the second,
    // shared with Disconnect below, closes it.
    if (std::string(GetParam()) == "Button4") {
        Button()->click(); // the first Stop asks, the second ends what the server will not
        EXPECT_TRUE(window_->Ftp1().FtpConnected());
    }
    Button()->click();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedQuietly(server));
}

TEST_P(EndedByTheUserTest, AHostNameThatIsNeverLookedUpIsLeft) {
    FakeHostResolver resolver;
    resolver.Hang("never.example");
    ServerEntry entry = AnonymousEntry("Never");
    entry.Server = "never.example";
    WriteServerList({entry});
    OpenWindow();
    DoubleClickRemote("Never");
    // The lookup must have started before the click, or there would be nothing outstanding to
    // leave.
    ASSERT_TRUE(PumpUntil([&] { return resolver.started == 1; }, kWaitMs));
    EXPECT_EQ(window_->Session(), SessionState::LoggingIn);
    Button()->click();
    // Checked straight after the click with no turn of the event loop between: the end must not
    // depend on the resolver ever answering.
    EXPECT_EQ(window_->Session(), SessionState::NotConnected);
    EXPECT_FALSE(window_->Ftp1().LookupOutstanding());
    EXPECT_TRUE(Control<QPushButton>("ConnectBtn")->isEnabled());
    EXPECT_THAT(questions_.messages, testing::IsEmpty());
}

// Names the runs after what the buttons do, so a failure reads as Disconnect or Stop and not as a
// control's name.
INSTANTIATE_TEST_SUITE_P(Buttons, EndedByTheUserTest, testing::Values("Button11", "Button4"),
                         [](const auto& row) {
                             return std::string(row.param) == "Button11" ? "Disconnect" : "Stop";
                         });

} // namespace
} // namespace lumo::test
