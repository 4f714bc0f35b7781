// Connecting, the login prompts, the log, the error messages, disconnecting and closing, against the real
// pyftpdlib of the fixtures.
#include "tests/support/event_loop_wait.h"
#include "tests/support/posix_socket.h"
#include "tests/support/temp_dir.h"
#include "tests/window/window_fixture.h"
#include "window/log_view.h"
#include "window/pane_view.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>

namespace lumo::test {
namespace {

using testing::Contains;
using testing::IsEmpty;
using testing::Not;

// Turns Qt strings into standard ones, in the same order, so that the gmock matchers compare them
// with plain literals and print a failing list as readable text.
std::vector<std::string> StdLines(const QStringList& lines) {
    std::vector<std::string> result;
    for (const QString& line : lines)
        result.push_back(line.toStdString());
    return result;
}

class SessionTest : public WindowTest {
protected:
    // The five bytes of "hello" are a number other tests here count on: the status bar's total and
    // the progress window's byte count. The stream is a temporary, closed at the end of its
    // statement, so the file is complete on disk before a test can connect and list it.
    void SetUp() override {
        WindowTest::SetUp();
        std::ofstream(Server().RootDir() + "/hello.txt") << "hello";
    }
};

// The whole path of a login without a question: a double click on the entry, the login, the
// listing in the pane, then the log and the buttons that go with an open session.
TEST_F(SessionTest, AnonymousEntryLogsInWithTheMailAddressAndShowsTheListing) {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_THAT(StdLines(RemoteCaptions()), Contains("hello.txt"));
    EXPECT_EQ(Control<QLabel>("Panel9")->text(), "127.0.0.1");
    EXPECT_TRUE(Control<QWidget>("FTPPathPanel")->isVisible());
    EXPECT_THAT(questions_.textAsked, IsEmpty());
    EXPECT_THAT(questions_.messages, IsEmpty());

    const std::vector<std::string> log = StdLines(LogLines());
    EXPECT_THAT(log, Contains("  Connected to 127.0.0.1"));
    EXPECT_THAT(log, Contains("220 pyftpdlib test server ready"));
    EXPECT_THAT(log, Contains("USER anonymous"));
    EXPECT_THAT(log, Contains("Logged in"));
    EXPECT_THAT(log, Contains("Waiting for directory listing"));
    // Only the beginning is compared, because the byte count that follows depends on how the
    // server words its listing.
    EXPECT_THAT(log, Contains(testing::StartsWith("  Receiving listing: ")));
    // The mail address goes out as the anonymous password, so it is held to the same rule as a
    // real one: no line of the log may contain it.
    for (const std::string& line : log)
        EXPECT_EQ(line.find("visitor@example.com"), std::string::npos) << line;
    EXPECT_TRUE(window_->windowTitle().startsWith("FTP - Orchard 4.01"));
    // The two buttons swap with the session: while it is open the one that disconnects is enabled
    // and the one that connects is not.
    EXPECT_TRUE(Control<QPushButton>("Button11")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("ConnectBtn")->isEnabled());
}

TEST_F(SessionTest, TheStatusBarShowsTheSessionItsEncryptionAndWhatMoved) {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    // Looks the label up and reads it anew at each call, so every check sees the text of that
    // moment and not one kept from before.
    const auto field = [&](const char* name) { return Control<QLabel>(name)->text(); };
    EXPECT_EQ(field("StatusState"), "Not connected");
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_EQ(field("StatusState"), "Connected to 127.0.0.1");
    EXPECT_EQ(field("StatusEncryption"), "Not encrypted: passwords, listings and files travel in clear");
    // The directory listing has already come over a data connection by now, yet the total is still
    // empty: it counts files, not listings.
    EXPECT_TRUE(field("StatusTotals").isEmpty());
    EXPECT_FALSE(Control<QWidget>("StatusBusy")->isVisible()) << "no listing runs";

    TempDir local;
    std::string error;
    ASSERT_TRUE(local.Create("window-status", &error)) << error;
    // The transfer is given straight to the engine, without the pane's buttons, so the total below
    // must come from what the engine reports.
    TLumoFtp& ftp = window_->Ftp1();
    ftp.SetLocalFile(local.Path() + "/hello.txt");
    ftp.SetRemoteFile("hello.txt");
    ftp.RetrieveFile(false);
    // Waits for the label itself and not for the engine to fall idle, because the text is what is
    // under test. One file of five bytes, "hello", makes "1 file, 5 bytes transferred".
    ASSERT_TRUE(PumpUntil([&] { return !field("StatusTotals").isEmpty(); }, kWaitMs));
    EXPECT_EQ(field("StatusTotals"), "1 file, 5 bytes transferred");

    Control<QPushButton>("Button11")->click();
    ASSERT_TRUE(PumpUntil([&] { return window_->ServerListMode(); }, kWaitMs));
    EXPECT_EQ(field("StatusState"), "Not connected");
    EXPECT_TRUE(field("StatusEncryption").isEmpty());
}

TEST_F(SessionTest, AListingIsLoggedOnceWithItsWholeSize) {
    const std::string many = Server().RootDir() + "/many";
    std::filesystem::create_directories(many);
    // Enough files for a listing of many lines: the names alone, file-0.txt to file-299.txt, come
    // to 100 + 990 + 2400 = 3490 bytes. A log line written for each listing line would show up as
    // hundreds.
    for (int i = 0; i < 300; ++i)
        std::ofstream(many + "/file-" + std::to_string(i) + ".txt") << "x";
    ServerEntry entry = AnonymousEntry();
    entry.InitialDir = "/many";
    WriteServerList({entry});
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    // The directory can go here because the checks below read only what the window already holds.
    // Removing it before them also means that a check that fails leaves nothing behind on the
    // server's disk.
    std::filesystem::remove_all(many);
    const QStringList lines = LogLines().filter("Receiving listing");
    // This has to be an ASSERT: the next check reads lines[0], which must not be touched when the
    // filter found nothing.
    ASSERT_EQ(lines.size(), 1) << "not one per listing line";
    // The engine's count still belongs to the listing, as nothing has been transferred since, so
    // it gives the full size the single log line must state.
    EXPECT_EQ(lines[0], QString("  Receiving listing: %1 bytes").arg(window_->Ftp1().BytesTransferred()));
    // One row for each file and no other: a row for the parent folder would make it 301.
    EXPECT_EQ(RemoteList()->ItemCount(), 300);
}

TEST_F(SessionTest, ASavedPasswordComesFromTheKeyringAndNeverShows) {
    const ServerEntry entry = AliceEntry("Alice saved", true);
    bool written = false;
    // The password is filed under the same entry that goes into the server list, so that the login
    // looks for what was written here. The flag only says that the keyring has answered; a write
    // that failed would show below, as a question or a login that does not come.
    passwords_->Write(entry, "secret", [&](bool) { written = true; });
    // The write is answered from the event loop. Opening the window without this wait could let
    // the login look for the password before it is there.
    ASSERT_TRUE(PumpUntil([&] { return written; }, kWaitMs));
    WriteServerList({entry});
    OpenWindow();
    DoubleClickRemote("Alice saved");
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_THAT(questions_.textAsked, IsEmpty());
    for (const QString& line : LogLines())
        EXPECT_FALSE(line.contains("secret")) << line.toStdString();
    EXPECT_THAT(StdLines(LogLines()), Contains("USER alice"));
}

// The entry does not save its password, so the prompt is the bare "Password:". For an entry that
// saves it, the question also says that the password will be kept.
TEST_F(SessionTest, AnUnsavedPasswordIsAskedForMasked) {
    WriteServerList({AliceEntry("Alice asks", false)});
    OpenWindow();
    questions_.textAnswers.push_back({true, "secret"});
    DoubleClickRemote("Alice asks");
    ASSERT_TRUE(WaitLoggedIn());
    ASSERT_EQ(questions_.textAsked.size(), 1u);
    EXPECT_EQ(questions_.textAsked[0].caption, "Enter password");
    EXPECT_EQ(questions_.textAsked[0].prompt, "Password:");
    EXPECT_TRUE(questions_.textAsked[0].password);
    EXPECT_TRUE(questions_.textAsked[0].initialText.isEmpty());
}

TEST_F(SessionTest, CancellingThePasswordPromptOpensNoConnection) {
    WriteServerList({AliceEntry("Alice asks", false)});
    OpenWindow();
    // The answer is a Cancel that still carries text, as a dialog closed after typing may. The
    // flag alone decides: the text must not be used as a password.
    questions_.textAnswers.push_back({false, "typed"});
    DoubleClickRemote("Alice asks");
    EXPECT_EQ(questions_.textAsked.size(), 1u);
    EXPECT_FALSE(window_->Ftp1().FtpConnected());
    EXPECT_FALSE(window_->Ftp1().Busy());
    EXPECT_FALSE(window_->PaneBusy());
    EXPECT_FALSE(window_->AppBusySet());
    EXPECT_TRUE(window_->ServerListMode());
    // An empty log shows that the cancel came before any connecting, not that a connection was
    // opened and dropped again.
    EXPECT_THAT(LogLines(), IsEmpty());
}

TEST_F(SessionTest, ByHandAnEmptyHostNameIsNoServer) {
    OpenWindow();
    // The dialog is accepted, not cancelled, with the host left empty. That is why a message must
    // follow here, while a Cancel ends without one.
    questions_.connectionAnswers.push_back(ConnectionDetails{"", 21, "anonymous", ""});
    Control<QPushButton>("ConnectBtn")->click();
    ASSERT_EQ(questions_.connectionsAsked.size(), 1u);
    // The question is recorded during the click, but its answer is queued. The message can only be
    // there once the event loop has delivered that answer.
    ASSERT_TRUE(WaitAnswered());
    ASSERT_EQ(questions_.messages.size(), 1u);
    EXPECT_EQ(questions_.messages[0].text, "No server specified");
    EXPECT_EQ(questions_.messages[0].caption, "FTP - Orchard 4.01");
    EXPECT_FALSE(window_->AppBusySet());
    EXPECT_EQ(window_->Session(), SessionState::NotConnected);
    EXPECT_TRUE(Control<QPushButton>("ConnectBtn")->isEnabled());
}

TEST_F(SessionTest, ByHandTheConnectDialogGivesServerPortUserAndPassword) {
    OpenWindow();
    questions_.connectionAnswers.push_back(
        ConnectionDetails{"127.0.0.1", Server().Port(), "alice", "secret"});
    // The menu entry must lead to the same connect dialog as the button used in the other tests by
    // hand.
    MenuEntry("Connection", "Connect to FTP - Server")->trigger();
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_THAT(questions_.textAsked, IsEmpty()) << "the login asks nothing more";
    EXPECT_THAT(StdLines(LogLines()), Contains("USER alice"));
    // MatchesRegex has to match the whole line, so nothing but asterisks may follow PASS. The loop
    // after it covers every other line of the log.
    EXPECT_THAT(StdLines(LogLines()), Contains(testing::MatchesRegex("PASS \\*+")));
    for (const QString& line : LogLines())
        EXPECT_FALSE(line.contains("secret")) << line.toStdString();
}

TEST_F(SessionTest, ByHandEveryFieldStartsFromANewEntrysDefaultsNotFromTheLastServer) {
    std::filesystem::create_directories(Server().RootDir() + "/last");
    ServerEntry entry = AnonymousEntry();
    // Gives the first session a folder of its own, so that a setting carried over to the connect
    // by hand would betray itself as a CWD.
    entry.InitialDir = "/last";
    WriteServerList({entry});
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    Control<QPushButton>("Button11")->click();
    ASSERT_TRUE(PumpUntil([&] { return window_->Session() == SessionState::NotConnected; }, kWaitMs));
    // With the entry still selected the button would connect to it from the list and ask nothing.
    // Clearing the selection makes this a connect by hand.
    RemoteList()->SelectionModel()->clear();

    // Marks where the first session's lines end. That session may log a CWD to its initial folder,
    // so the checks on the second one look only at the lines from here on.
    const qsizetype before = LogLines().size();
    // The port stands in the host field while the port field keeps 21. The login below can only
    // reach the test server if the port after the colon wins over the field.
    questions_.connectionAnswers.push_back(
        ConnectionDetails{QString("127.0.0.1:%1").arg(Server().Port()), 21, "anonymous", ""});
    Control<QPushButton>("ConnectBtn")->click();
    ASSERT_EQ(questions_.connectionsAsked.size(), 1u);
    // A reference into the vector of recorded questions: it stays valid only as long as no further
    // connect question is recorded, since adding one may move the elements.
    const ConnectionDetails& start = questions_.connectionsAsked[0];
    EXPECT_TRUE(start.host.isEmpty());
    EXPECT_EQ(start.port, 21) << "not the port of the last server";
    EXPECT_EQ(start.user, "anonymous");
    ASSERT_TRUE(WaitLoggedIn());
    for (const QString& line : LogLines().mid(before))
        EXPECT_FALSE(line.startsWith("CWD")) << "the last server's initial folder: " << line.toStdString();
    EXPECT_THAT(StdLines(LogLines().mid(before)), Contains(testing::MatchesRegex("PASS \\*+")))
        << "anonymous with the default mail address";
    EXPECT_THAT(StdLines(RemoteCaptions()), Contains("hello.txt"));
}

TEST_F(SessionTest, ByHandAPortThatIsNoNumberIsSaidAndNothingConnects) {
    OpenWindow();
    // "21x" begins with a valid number, so a conversion that stops at the first letter would take
    // it for 21 and connect. The whole text after the colon has to be a number.
    questions_.connectionAnswers.push_back(ConnectionDetails{"127.0.0.1:21x", 21, "anonymous", ""});
    Control<QPushButton>("ConnectBtn")->click();
    ASSERT_TRUE(WaitAnswered());
    ASSERT_EQ(questions_.messages.size(), 1u);
    EXPECT_EQ(questions_.messages[0].text, "The port in \"127.0.0.1:21x\" is not a number from 1 to 65535.");
    EXPECT_FALSE(window_->Ftp1().FtpConnected());
    EXPECT_EQ(window_->Session(), SessionState::NotConnected);
    EXPECT_THAT(LogLines(), IsEmpty());
}

TEST_F(SessionTest, CancelInTheConnectDialogOpensNoConnection) {
    OpenWindow();
    questions_.connectionAnswers.push_back(std::nullopt);
    Control<QPushButton>("ConnectBtn")->click();
    // Must be checked before the event loop runs again: the Cancel is still queued, so this is the
    // moment at which the dialog is open. Once it is delivered, the session falls back to
    // NotConnected.
    EXPECT_EQ(window_->Session(), SessionState::LoggingIn) << "asking is part of the connect";
    ASSERT_TRUE(WaitAnswered());
    EXPECT_EQ(window_->Session(), SessionState::NotConnected);
    EXPECT_FALSE(window_->AppBusySet());
    EXPECT_TRUE(Control<QPushButton>("ConnectBtn")->isEnabled());
    EXPECT_THAT(LogLines(), IsEmpty());
}

// TLS where offered, from a server that offers none: the session goes on, and says so.
TEST_F(SessionTest, TlsWhereOfferedFromAServerWithoutItIsSaidInTheLogAndTheStatusBar) {
    ServerEntry entry = AnonymousEntry();
    entry.Security = ServerSecurity::TlsIfOffered;
    WriteServerList({entry});
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_THAT(
        StdLines(LogLines()),
        Contains(testing::AllOf(testing::StartsWith("  The server does not offer TLS"),
                                testing::HasSubstr("the session goes on unencrypted, the password"))));
    // The status bar says the same as for an entry that never wanted TLS. Only the log tells that
    // it was tried and not offered.
    EXPECT_EQ(Control<QLabel>("StatusEncryption")->text(),
              "Not encrypted: passwords, listings and files travel in clear");
    EXPECT_THAT(questions_.messages, IsEmpty());
}

TEST_F(SessionTest, OnlyASelectedEntryConnectsFromTheList) {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    // The entry is the current item, as the keyboard's focus leaves it, but not selected.
    QItemSelectionModel* selection = RemoteList()->SelectionModel();
    // NoUpdate moves the current item and leaves the selection as it is, which gives the state
    // wanted here: current but not selected. The ASSERT below makes sure of it, as the test would
    // prove nothing otherwise.
    selection->setCurrentIndex(RemoteList()->Model()->index(0, 0), QItemSelectionModel::NoUpdate);
    ASSERT_FALSE(selection->isSelected(RemoteList()->Model()->index(0, 0)));
    Control<QPushButton>("ConnectBtn")->click();
    ASSERT_TRUE(WaitAnswered());
    // No answer was scripted for the connect dialog, so it is answered as Cancel. That is why
    // nothing connects and the log stays empty.
    EXPECT_EQ(questions_.connectionsAsked.size(), 1u) << "a connect by hand";
    EXPECT_FALSE(window_->Ftp1().FtpConnected());
    EXPECT_THAT(LogLines(), IsEmpty());
}

TEST_F(SessionTest, AWrongPasswordIsAccessDeniedInOneMessage) {
    WriteServerList({AliceEntry("Alice asks", false)});
    OpenWindow();
    questions_.textAnswers.push_back({true, "wrong"});
    DoubleClickRemote("Alice asks");
    ASSERT_TRUE(PumpUntil([&] { return !questions_.messages.empty(); }, kWaitMs));
    // The message may come while the connection is still ending. Counting the messages only after
    // the end shows that it did not bring a second one.
    ASSERT_TRUE(PumpUntil([&] { return !window_->Ftp1().FtpConnected() && !window_->PaneBusy(); }, kWaitMs));
    ASSERT_EQ(questions_.messages.size(), 1u);
    EXPECT_EQ(questions_.messages[0].text, "Access denied. Check your user ID and password.");
    EXPECT_TRUE(window_->ServerListMode());
    for (const QString& line : LogLines())
        EXPECT_FALSE(line.contains("wrong")) << line.toStdString();
}

TEST_F(SessionTest, ARefusedConnectIsReported) {
    std::uint16_t closedPort = 0;
    {
        std::string error;
        // Port 0 lets the system pick a free port, which is then read back. The descriptor closes
        // at the end of the block, and a connect to that port is refused at once instead of
        // running into a timeout.
        UniqueFd listener = ListenOn("127.0.0.1", 0, &error);
        ASSERT_TRUE(listener.Valid()) << error;
        closedPort = LocalPort(listener.Get());
    } // closed again: nobody answers there
    ServerEntry entry = AnonymousEntry("Nobody");
    entry.Port = closedPort;
    WriteServerList({entry});
    OpenWindow();
    DoubleClickRemote("Nobody");
    ASSERT_TRUE(PumpUntil([&] { return !questions_.messages.empty(); }, kWaitMs));
    EXPECT_EQ(
        questions_.messages[0].text,
        "The FTP server refused the connection. Make sure that you have entered the correct value in setup "
        "for your FTP server.");
    // A failed connect must also release the window: with the pane or the window left busy, the
    // user could not try again.
    EXPECT_TRUE(PumpUntil([&] { return !window_->PaneBusy() && !window_->AppBusySet(); }, kWaitMs));
}

TEST_F(SessionTest, DisconnectReturnsToTheServerList) {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    Control<QPushButton>("Button11")->click();
    // Checked right after the click, before the event loop has run: the window stays busy from the
    // request until the session has ended.
    EXPECT_TRUE(window_->AppBusySet());
    ASSERT_TRUE(PumpUntil([&] { return window_->ServerListMode(); }, kWaitMs));
    EXPECT_FALSE(window_->AppBusySet());
    EXPECT_THAT(StdLines(LogLines()), Contains("QUIT"));
    EXPECT_EQ(Control<QLabel>("Panel9")->text(), "FTP Servers");
    EXPECT_EQ(StdLines(RemoteCaptions()), std::vector<std::string>{"Local pyftpdlib"});
    EXPECT_EQ(Control<QComboBox>("FTPPath")->count(), 0);
    EXPECT_FALSE(Control<QPushButton>("Button11")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("ConnectBtn")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("Button1")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("MkDirFTPBtn")->isEnabled());
}

TEST_F(SessionTest, ASecondEndOfSessionLeavesTheWindowAsTheFirst) {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    Control<QPushButton>("Button11")->click();
    ASSERT_TRUE(PumpUntil([&] { return window_->ServerListMode(); }, kWaitMs));
    // Taken after the first end, so that the comparison below shows any line a second one would
    // add, such as another QUIT.
    const QStringList logAfterFirst = LogLines();
    // Raises the engine's end of session event by hand with no session open. The handler must bear
    // being called twice without touching the list, the busy state or the log.
    window_->Ftp1().OnFtpQuit(&window_->Ftp1());
    EXPECT_TRUE(window_->ServerListMode());
    EXPECT_FALSE(window_->AppBusySet());
    EXPECT_FALSE(window_->PaneBusy());
    EXPECT_EQ(StdLines(RemoteCaptions()), std::vector<std::string>{"Local pyftpdlib"});
    EXPECT_EQ(LogLines(), logAfterFirst);
    EXPECT_TRUE(Control<QPushButton>("ConnectBtn")->isEnabled());
    EXPECT_TRUE(window_->isVisible());
}

TEST_F(SessionTest, ClosingWhileConnectedWaitsForTheServerToClose) {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    // The spy counts from its creation, so it has to exist before the window is told to close.
    QSignalSpy closed(window_.get(), &TForm1::Closed);
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    MenuEntry("Connection", "&Exit")->trigger();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->QuitPending());
    EXPECT_THAT(StdLines(LogLines()), Contains("QUIT"));
    // Starts as true, so that the check further down also fails if the handler never runs.
    bool connectedWhenClosed = true;
    // Both this handler and the spy are called directly within the same signal. When the wait
    // below sees a count of one, the flag is therefore set, and it holds the connection's state at
    // the moment of closing.
    QObject::connect(window_.get(), &TForm1::Closed,
                     [&] { connectedWhenClosed = window_->Ftp1().FtpConnected(); });
    ASSERT_TRUE(PumpUntil([&] { return closed.count() == 1; }, kWaitMs));
    EXPECT_FALSE(connectedWhenClosed);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_THAT(questions_.messages, IsEmpty());
}

TEST_F(SessionTest, ClosingWhileNotConnectedClosesAtOnce) {
    OpenWindow();
    QSignalSpy closed(window_.get(), &TForm1::Closed);
    Control<QWidget>("ExplorerButton1")->setFocus();
    QTest::mouseClick(Control<QWidget>("ExplorerButton1"), Qt::LeftButton);
    // No wait in between: without a session there is no server to wait for, so the window closes
    // within the click itself.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(window_->isVisible());
}

TEST_F(SessionTest, TheCommandBoxSendsAndKeepsAHistoryWithoutRepeats) {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    QAction* custom = MenuEntry("FTP - Server", "Custom Command");
    custom->trigger();
    ASSERT_TRUE(Control<QWidget>("CommandPanel")->isVisible());
    auto* box = Control<QComboBox>("cbCmd");
    window_->activateWindow();
    // Key events are sent to the application's focus widget, and there is none until the window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Keys go where the keyboard's focus is, as a person types them.
    const auto type = [&](const char* text) {
        // The reply to the last command is in: a command sent before it would not go out.
        ASSERT_TRUE(PumpUntil(
            [&] { return !window_->Ftp1().Busy() && window_->Ftp1().State() != TLumoFtp::stRawCommand; },
            kWaitMs));
        box->setFocus();
        // Without this the new command would be typed after the one still standing in the box.
        box->lineEdit()->clear();
        QTest::keyClicks(QApplication::focusWidget(), text);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    type("NOOP");
    ASSERT_TRUE(WaitForLog("200 I successfully did nothing'."));
    EXPECT_EQ(LogLines().count("NOOP"), 1); // one Enter, one command
    EXPECT_EQ(box->count(), 1);
    // The button sends what the box still holds. The log then has NOOP twice, while the history
    // keeps its single entry.
    Control<QToolButton>("SpeedButton5")->click(); // the same text again
    ASSERT_TRUE(PumpUntil([&] { return LogLines().count("NOOP") == 2; }, kWaitMs));
    EXPECT_EQ(box->count(), 1);
    type("SYST");
    ASSERT_TRUE(WaitForLog("215 UNIX Type: L8"));
    EXPECT_EQ(box->count(), 2);
    // New commands go to the end and become the current one: NOOP is at index 0, SYST at 1.
    EXPECT_EQ(box->currentIndex(), 1);
    // Typing a history item's beginning completes nothing: "NO" is sent as typed.
    type("NO");
    // On a string list, contains compares whole lines, so the NOOP lines do not satisfy this wait.
    // Had the box completed the text, NOOP would be counted three times below instead of twice.
    ASSERT_TRUE(PumpUntil([&] { return LogLines().contains("NO"); }, kWaitMs));
    EXPECT_EQ(LogLines().count("NOOP"), 2);
    custom->trigger();
    EXPECT_FALSE(Control<QWidget>("CommandPanel")->isVisible());
}

TEST_F(SessionTest, ARefusedCommandIsTheServersAnswerAndTheSessionGoesOn) {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    MenuEntry("FTP - Server", "Custom Command")->trigger();
    auto* box = Control<QComboBox>("cbCmd");
    box->lineEdit()->setText("FOO");
    Control<QToolButton>("SpeedButton5")->click();
    // Waiting for stIdle and not just for the reply's line makes sure the engine has finished with
    // the refused command before the pane is used again.
    ASSERT_TRUE(PumpUntil([&] { return window_->Ftp1().State() == TLumoFtp::stIdle; }, kWaitMs));
    EXPECT_THAT(StdLines(LogLines()), Contains(testing::StartsWith("500 ")));
    EXPECT_THAT(questions_.messages, IsEmpty());
    EXPECT_TRUE(window_->Ftp1().FtpConnected());
    EXPECT_FALSE(window_->ServerListMode());
    // And the pane still works.
    questions_.textAnswers.push_back({true, "after foo"});
    // The menu entry asks for the name through the text question scripted above. The name has a
    // space in it and must reach the server in one piece.
    MenuEntry("FTP - Server", "Make directory")->trigger();
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(StdLines(LogLines()), Contains("MKD after foo"));
    std::filesystem::remove_all(Server().RootDir() + "/after foo");
}

TEST_F(SessionTest, TheCommandBoxIsDisabledWhileNotConnected) {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    EXPECT_FALSE(Control<QComboBox>("cbCmd")->isEnabled());
    EXPECT_FALSE(Control<QToolButton>("SpeedButton5")->isEnabled());
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_TRUE(Control<QComboBox>("cbCmd")->isEnabled());
    Control<QPushButton>("Button11")->click();
    ASSERT_TRUE(PumpUntil([&] { return window_->ServerListMode(); }, kWaitMs));
    // The box follows the session both ways: disabled before it, enabled during it, and disabled
    // again after it.
    EXPECT_FALSE(Control<QComboBox>("cbCmd")->isEnabled());
}

} // namespace
} // namespace lumo::test

namespace lumo::test {
namespace {

TEST_F(SessionTest, AFileTransferReportsToTheProgressWindowAndNotToTheLog) {
    TempDir local;
    std::string error;
    ASSERT_TRUE(local.Create("window-download", &error)) << error;
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    // The login has logged a listing of its own, so only lines added from here on can tell whether
    // the file transfer wrote one.
    const qsizetype linesBefore = LogLines().size();
    // Opened before the transfer starts, so that the engine's reports find a progress window to go
    // to.
    window_->OpenProgress();
    ASSERT_NE(window_->Progress(), nullptr);
    TLumoFtp& ftp = window_->Ftp1();
    ftp.SetLocalFile(local.Path() + "/hello.txt");
    ftp.SetRemoteFile("hello.txt");
    ftp.RetrieveFile(false);
    // Both conditions are needed: the engine is idle before the transfer as well, and the five
    // bytes alone would not show that it has finished.
    ASSERT_TRUE(PumpUntil([&] { return !ftp.Busy() && window_->Progress()->CurBytes() == 5; }, kWaitMs));
    for (const QString& line : LogLines().mid(linesBefore))
        EXPECT_FALSE(line.contains("Receiving listing")) << line.toStdString();
    // Closed from an engine event, the window goes only once the event has returned.
    QPointer<TProgress> progress = window_->Progress();
    window_->CloseProgress();
    // The window forgets its progress window at once, while the object lives on, hidden. The
    // QPointer tells the two apart, as it turns null only when the object is destroyed.
    EXPECT_EQ(window_->Progress(), nullptr);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(progress.isNull());
    // Deferred deletions are asked for by their type, so the object is destroyed here and at no
    // earlier point. The check before this line relies on that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // what the program's loop does
    EXPECT_TRUE(progress.isNull());
    EXPECT_FALSE(window_->AppBusySet());
}

} // namespace
} // namespace lumo::test
