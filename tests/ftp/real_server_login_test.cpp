// Logging in to real servers: anonymous, with a password, refused, and with an initial directory.
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

void ExpectLoggedInSession(EngineSession& session, const std::string& password) {
    session.Settle();
    TLumoFtp& ftp = session.Ftp();
    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::LoggedIn))
        << session.Dump();
    EXPECT_EQ(session.SuccessAt(EngineEvent::Ready), true);
    EXPECT_EQ(session.SuccessAt(EngineEvent::LoggedIn), true);
    EXPECT_TRUE(ftp.Success());
    EXPECT_TRUE(ftp.FtpConnected());
    EXPECT_FALSE(ftp.Busy());
    // Both servers are expected to be recognised as UNIX from their answer to SYST.
    EXPECT_EQ(ftp.ServerType(), TFTPServerType::ftpstUNIX);
    EXPECT_EQ(ftp.LastFtpError(), FtpError::ftpeNone);
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiLoggedIn), ElementsAre("Logged in"));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiConnected), ElementsAre("127.0.0.1"));
    // Connected, then logged in, then the ready notification and the completion.
    EXPECT_LT(session.IndexOf(FtpInfo::ftpiConnected), session.IndexOf(FtpInfo::ftpiLoggedIn));
    EXPECT_LT(session.IndexOf(FtpInfo::ftpiLoggedIn), session.IndexOf(EngineEvent::Ready));
    // The mask does not follow the password's length: the six-letter one used by PasswordLoginTest
    // also appears as eight asterisks.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("PASS ********\r\n"));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("SYST\r\n"));
    // What the engine itself reports; the server's own texts (a greeting) are the server's business.
    for (const RecordedEvent& e : session.Events()) {
        // Skips an event only when it is both an Info event and a received line; the text of any
        // other event is searched.
        if (e.event != EngineEvent::Info || e.info != FtpInfo::ftpiReceived) {
            EXPECT_THAT(e.text, Not(HasSubstr(password))) << "the password reached an event";
        }
    }
}

class LoginTest : public RealServerTest {};

TEST_P(LoginTest, AnonymousLoginSucceeds) {
    EngineSession session;
    ASSERT_TRUE(session.LoginTo(Server())) << session.Dump();
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("USER anonymous\r\n"));
    ExpectLoggedInSession(session, Server().AnonymousPassword());
}

// After SYST the engine asks FEAT; pyftpdlib lists UTF8 (and refuses OPTS UTF8 ON, which is fine), vsftpd
// lists it only with utf8_filesystem, which the fixture leaves off.
TEST_P(LoginTest, FeaturesAreAskedAndUtf8SwitchedOnWhereListed) {
    EngineSession session;
    ASSERT_TRUE(session.LoginTo(Server())) << session.Dump();
    const std::vector<std::string> sent = session.InfoTexts(FtpInfo::ftpiSent);
    const bool listsUtf8 = Kind() == ServerKind::PyFtpd;
    EXPECT_THAT(sent, Contains("FEAT\r\n"));
    if (listsUtf8) {
        EXPECT_THAT(sent, Contains("OPTS UTF8 ON\r\n"));
    } else {
        EXPECT_THAT(sent, Not(Contains("OPTS UTF8 ON\r\n")));
    }
    ExpectLoggedInSession(session, Server().AnonymousPassword());
    // Holds on pyftpdlib too, so its refusal of OPTS UTF8 ON must not be reported as a failed
    // command.
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiCommandFailed), 0);
}

TEST_P(LoginTest, WrongPasswordIsRefusedAndTheSessionEnds) {
    // pyftpdlib takes any anonymous password, so its refusal comes for a known user.
    const std::string user = Kind() == ServerKind::PyFtpd ? "alice" : "anonymous";
    EngineSession session;
    // Set up by hand, because this login is meant to fail and ends in Quit instead of LoggedIn.
    session.Ftp().SetFtpServer("127.0.0.1");
    session.Ftp().SetFtpPort(Server().Port());
    session.Ftp().SetUserName(user);
    session.Ftp().SetUserPassword("not-the-password");
    session.Ftp().Login();

    ASSERT_TRUE(session.WaitFor(EngineEvent::Quit)) << session.Dump();
    session.Settle();
    // Exactly one error: the refusal must not be followed by a second one when the connection
    // closes.
    EXPECT_THAT(session.Errors(), ElementsAre(FtpError::ftpeAccessDenied)) << session.Dump();
    EXPECT_EQ(session.Count(EngineEvent::LoggedIn), 0);
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiLoggedIn), 0);
    EXPECT_LT(session.IndexOf(EngineEvent::Error), session.IndexOf(EngineEvent::Quit));
    const std::vector<std::string> sent = session.InfoTexts(FtpInfo::ftpiSent);
    // Fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(sent.empty());
    // The engine takes leave properly after a refusal instead of just dropping the connection.
    EXPECT_EQ(sent.back(), "QUIT\r\n");
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiDisconnected), ElementsAre("Disconnected"));
    EXPECT_FALSE(session.Ftp().Success());
    EXPECT_FALSE(session.Ftp().FtpConnected());
    EXPECT_FALSE(session.Ftp().Busy());
}

TEST_P(LoginTest, InitialDirectoryIsEnteredAtLogin) {
    // The same directory under two names: the server's path for CWD and, below, the path on this
    // machine's disk used to create it. The space must reach the server as it is, without quotes.
    const std::string start = RemoteDir() + "/start here";
    ASSERT_EQ(mkdir(DiskPath("start here").c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(DiskPath("start here/marker.txt"), "here"));
    EngineSession session;
    // Must be set before the login, because the engine sends the CWD as part of it.
    session.Ftp().SetInitialDirectory(start);
    ASSERT_TRUE(session.LoginTo(Server())) << session.Dump();
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("CWD " + start + "\r\n"));
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiCommandFailed), 0) << session.Dump();
    EXPECT_LT(session.IndexOf(FtpInfo::ftpiSent), session.IndexOf(FtpInfo::ftpiLoggedIn));

    session.Clear();
    session.Ftp().ListDirectory();
    // The listing proves the directory was really entered: marker.txt exists only there.
    ASSERT_TRUE(session.WaitFor(EngineEvent::ListingDone)) << session.Dump();
    EXPECT_EQ(session.Ftp().InitialDirectory(), start);
    EXPECT_THAT(session.Ftp().ListingFiles(), ElementsAre("marker.txt"));
}

TEST_P(LoginTest, MissingInitialDirectoryIsReportedAndTheLoginStillEnds) {
    EngineSession session;
    session.Ftp().SetInitialDirectory(RemoteDir() + "/absent");
    ASSERT_TRUE(session.LoginTo(Server())) << session.Dump();
    session.Settle();
    // The refused CWD is reported once and before the login is announced, yet the login itself
    // still counts as a success.
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiCommandFailed), 1) << session.Dump();
    EXPECT_LT(session.IndexOf(FtpInfo::ftpiCommandFailed), session.IndexOf(FtpInfo::ftpiLoggedIn));
    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::LoggedIn));
    EXPECT_EQ(session.SuccessAt(EngineEvent::LoggedIn), true);
    EXPECT_TRUE(session.Ftp().FtpConnected());

    // Still logged in, where the server put us.
    session.Clear();
    session.Ftp().ListDirectory();
    ASSERT_TRUE(session.WaitFor(EngineEvent::ListingDone)) << session.Dump();
    EXPECT_THAT(session.Errors(), IsEmpty());
    // The missing path is not kept: after the listing the engine holds the directory the server
    // chose at login.
    EXPECT_EQ(session.Ftp().InitialDirectory(), Server().LoginDirectory());
}

INSTANTIATE_TEST_SUITE_P(Servers, LoginTest, BothServers(), ServerKindNamer());

// Not parameterised, as it runs against pyftpdlib alone, so it fixes the server in its own SetUp
// and uses TEST_F.
class PasswordLoginTest : public RealServerTestBase {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(UseServer(ServerKind::PyFtpd)); }
};

TEST_F(PasswordLoginTest, UserWithPasswordLogsIn) {
    EngineSession session;
    ASSERT_TRUE(session.LoginTo(Server(), "alice", "secret")) << session.Dump();
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("USER alice\r\n"));
    // Passes the password that was used, so the helper can search the events for it.
    ExpectLoggedInSession(session, "secret");
}

} // namespace
} // namespace lumo::test
