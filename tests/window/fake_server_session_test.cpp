// What real servers will not do, from the scripted fake server: a reply that arrives in pieces, and a server
// that never answers QUIT.
#include "tests/support/event_loop_wait.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/window/window_fixture.h"

#include <QSignalSpy>
#include <gmock/gmock.h>

namespace lumo::test {
namespace {

class FakeServerSessionTest : public WindowTest {
protected:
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
    OpenOn(server);
    // The session ends when the server closes; the engine runs on this thread, so the loop has to turn.
    ASSERT_TRUE(
        PumpUntil([&] { return LogLines().contains("PWD") && !window_->Ftp1().FtpConnected(); }, kWaitMs));
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    EXPECT_THAT(server.Failures(), testing::IsEmpty());
    const QStringList log = LogLines();
    EXPECT_EQ(log.count("220-Welcome to"), 1);
    EXPECT_EQ(log.count("220 the fake server"), 1);
    EXPECT_EQ(log.count("331 Password please"), 1);
    for (const QString& line : log)
        EXPECT_FALSE(line.startsWith("220") && line.size() < 14) << line.toStdString();
}

TEST_F(FakeServerSessionTest, ASecondCloseDoesNotWaitForAServerThatNeverAnswersQuit) {
    FakeFtpServer server;
    server.AcceptLogin().Expect("PWD").Expect("QUIT").WaitForClientClose();
    server.Start();
    OpenOn(server);
    ASSERT_TRUE(PumpUntil([&] { return !window_->ServerListMode(); }, kWaitMs));
    QSignalSpy closed(window_.get(), &TForm1::Closed);
    window_->close();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->QuitPending());
    window_->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window_->isVisible());
    window_.reset(); // the window goes with the connection still open
    EXPECT_TRUE(server.WaitDone(kWaitMs));
}

} // namespace
} // namespace lumo::test
