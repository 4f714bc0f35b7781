// Explicit TLS against a scripted server that does what real servers will not: refuse AUTH TLS, agree and
// then cut the handshake, answer it with garbage or not at all, or slip plain text in after its yes. Each
// ends the session at once with a clear error, before anything of the login leaves.
#include "tests/ftp/fake_server_session.h"

#include <gmock/gmock.h>

namespace lumo {
namespace {

using test::FakeServerSession;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

class TlsFakeServer : public FakeServerSession {
protected:
    // The error the session ended with, after the connect and before any login.
    void ExpectEndedBeforeLogin(FtpError error) {
        ASSERT_TRUE(log.WaitFor("quit")) << Dump();
        log.Settle();
        EXPECT_THAT(log.Errors(), ElementsAre(error)) << Dump();
        EXPECT_THAT(log.Sent(), ElementsAre("AUTH TLS\r\n"));
        EXPECT_FALSE(ftp.FtpConnected());
        EXPECT_FALSE(ftp.Success());
        EXPECT_TRUE(server.WaitDone(test::FtpEventRecorder::kWaitMs));
        EXPECT_THAT(server.RawControlBytes(), Not(HasSubstr("USER")));
    }
    std::string ErrorText() const {
        for (const test::RecordedEvent& e : log.Events()) {
            if (e.event == test::EngineEvent::Error)
                return e.text;
        }
        return {};
    }
};

struct HandshakeFault {
    std::string id;
    std::function<void(test::FakeFtpServer&)> play; // what the server does after its 234
    std::string words;                              // in the error's text
};

class TlsHandshakeFault : public TlsFakeServer, public ::testing::WithParamInterface<HandshakeFault> {};

TEST_P(TlsHandshakeFault, EndsTheSessionWithATlsError) {
    server.Greet().Expect("AUTH TLS");
    GetParam().play(server);
    ftp.SetSecurity(FtpSecurity::TlsIfOffered);
    StartLogin();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeLogin(FtpError::ftpeTls));
    EXPECT_THAT(ErrorText(), HasSubstr(GetParam().words));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TlsHandshakeFault,
    ::testing::Values(
        HandshakeFault{
            "CutAfterTheClientHello",
            [](test::FakeFtpServer& s) { s.Reply("234 Go\r\n").AwaitClientBytes().CloseControl(); },
            "handshake failed"},
        HandshakeFault{
            "ResetAfterTheClientHello",
            [](test::FakeFtpServer& s) { s.Reply("234 Go\r\n").AwaitClientBytes().ResetControl(); },
            "handshake failed"},
        HandshakeFault{
            "GarbageInsteadOfAHandshake",
            [](test::FakeFtpServer& s) {
                s.Reply("234 Go\r\n").AwaitClientBytes().Reply("220 This is no TLS\r\n").WaitForClientClose();
            },
            "handshake failed"},
        // What a man in the middle would slip in, to be read as the server's words over TLS.
        HandshakeFault{
            "PlainTextAfterTheYes",
            [](test::FakeFtpServer& s) { s.Reply("234 Go\r\n230 Logged in\r\n").WaitForClientClose(); },
            "in clear"}),
    [](const auto& row) { return row.param.id; });

struct SilentCase {
    std::string id;
    std::int32_t replySeconds;
    std::int32_t connectSeconds;
};

class TlsSilentServer : public TlsFakeServer, public ::testing::WithParamInterface<SilentCase> {};

// Either time-out bounds a handshake that the server never answers.
TEST_P(TlsSilentServer, TimesOut) {
    server.Greet().Expect("AUTH TLS").Reply("234 Go\r\n").AwaitClientBytes().WaitForClientClose();
    ftp.SetSecurity(FtpSecurity::TlsRequired);
    ftp.SetTimeOutReply(GetParam().replySeconds);
    ftp.SetTimeOutConnect(GetParam().connectSeconds);
    StartLogin();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeLogin(FtpError::ftpeTimeout));
}

INSTANTIATE_TEST_SUITE_P(TimeOuts, TlsSilentServer,
                         ::testing::Values(SilentCase{"Reply", 1, 0}, SilentCase{"Connect", 0, 1}),
                         [](const auto& row) { return row.param.id; });

struct RefusalCase {
    std::string id;
    std::string reply;
};

class AuthTlsRefused : public TlsFakeServer, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AuthTlsRefused, TryModeGoesOnInClearAndSaysSo) {
    server.Greet()
        .Expect("AUTH TLS")
        .Reply(GetParam().reply + "\r\n")
        .Expect("USER anonymous")
        .Reply("331 Password\r\n")
        .Expect("PASS ")
        .Reply("230 Logged in\r\n")
        .Expect("SYST")
        .Reply("215 UNIX Type: L8\r\n")
        .RefuseFeat();
    ftp.SetSecurity(FtpSecurity::TlsIfOffered);
    LogIn();
    EXPECT_THAT(log.Sent(), ElementsAre("AUTH TLS\r\n", "USER anonymous\r\n", "PASS ********\r\n", "SYST\r\n",
                                        "FEAT\r\n"));
    EXPECT_THAT(log.InfoTexts(FtpInfo::ftpiNote),
                ElementsAre(HasSubstr("does not offer TLS (it answered AUTH TLS with: " + GetParam().reply)));
    EXPECT_THAT(log.InfoTexts(FtpInfo::ftpiNote), ElementsAre(HasSubstr("the password included")));
    EXPECT_THAT(log.Errors(), IsEmpty());
    EXPECT_FALSE(ftp.TlsEstablished());
    EXPECT_FALSE(ftp.DataProtected());
}

TEST_P(AuthTlsRefused, RequireModeFailsBeforeUser) {
    server.Greet().Expect("AUTH TLS").Reply(GetParam().reply + "\r\n").WaitForClientClose();
    ftp.SetSecurity(FtpSecurity::TlsRequired);
    StartLogin();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeLogin(FtpError::ftpeTls));
    EXPECT_THAT(ErrorText(), HasSubstr(GetParam().reply));
    EXPECT_EQ(server.RawControlBytes(), "AUTH TLS\r\n");
}

INSTANTIATE_TEST_SUITE_P(Replies, AuthTlsRefused,
                         ::testing::Values(RefusalCase{"Unknown", "500 AUTH not understood"},
                                           RefusalCase{"NotImplemented", "502 Command not implemented"},
                                           RefusalCase{"Policy", "534 Request denied for policy reasons"},
                                           RefusalCase{"AskingForMore", "334 ADAT required"}),
                         [](const auto& row) { return row.param.id; });

TEST_F(TlsFakeServer, UnreadableAuthorityFileEndsTheSessionBeforeTheHandshake) {
    server.Greet().Expect("AUTH TLS").Reply("234 Go\r\n").WaitForClientClose();
    ftp.SetSecurity(FtpSecurity::TlsRequired);
    ftp.SetCaFile("/nonexistent/authorities.pem");
    StartLogin();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeLogin(FtpError::ftpeTls));
    EXPECT_THAT(ErrorText(), HasSubstr("/nonexistent/authorities.pem"));
    EXPECT_EQ(server.RawControlBytes(), "AUTH TLS\r\n") << "no handshake was started";
}

TEST_F(TlsFakeServer, PlainSessionSendsNoAuthTls) {
    server.AcceptLogin();
    LogIn();
    EXPECT_THAT(log.Sent(), Not(Contains(StartsWith("AUTH"))));
    EXPECT_THAT(log.InfoTexts(FtpInfo::ftpiNote), IsEmpty());
}

} // namespace
} // namespace lumo
