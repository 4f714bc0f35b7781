// Explicit TLS against a scripted server that does what real servers will not: refuse AUTH TLS, agree and
// then cut the handshake, answer it with garbage or not at all, or slip plain text in after its yes. Each
// ends the session at once with a clear error, before anything of the login leaves. Then a scripted
// server over TLS that refuses PBSZ or PROT after the login.
#include "tests/ftp/fake_server_session.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_test_peer.h"

#include <gmock/gmock.h>
#include <utility>
#include <vector>

namespace lumo {
namespace {

using test::FakeServerSession;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// What OnFtpInClear told.
class InClearNotices {
public:
    // The event is bound to this object, so the object must stay alive and in place while the
    // engine can still raise it. Create it before the login starts, because the notice comes
    // during the login.
    explicit InClearNotices(TLumoFtp& ftp) {
        ftp.OnFtpInClear = TLumoFtp::TFtpInClearEvent::Member<&InClearNotices::InClear>(this);
    }
    const std::vector<std::pair<TLumoFtp::InClear, std::string>>& Seen() const { return seen_; }

private:
    void InClear(TLumoFtp*, TLumoFtp::InClear part, const std::string& text) {
        seen_.emplace_back(part, text);
    }

    std::vector<std::pair<TLumoFtp::InClear, std::string>> seen_;
};

// Adds the checks shared by the tests in which TLS fails before the login. The server script and
// the security mode are set by each test.
class TlsFakeServer : public FakeServerSession {
protected:
    // The error the session ended with, after the connect and before any login.
    void ExpectEndedBeforeLogin(FtpError error) {
        // An ASSERT leaves only this helper, not the test that called it, so callers wrap the call
        // in ASSERT_NO_FATAL_FAILURE to stop there too.
        ASSERT_TRUE(log.WaitFor("quit")) << Dump();
        log.Settle();
        EXPECT_THAT(log.Errors(), ElementsAre(error)) << Dump();
        // ElementsAre compares the whole list, so any second command in the log fails this, not
        // just USER.
        EXPECT_THAT(log.Sent(), ElementsAre("AUTH TLS\r\n"));
        EXPECT_FALSE(ftp.FtpConnected());
        EXPECT_FALSE(ftp.Success());
        EXPECT_TRUE(server.WaitDone(test::FtpEventRecorder::kWaitMs));
        // Looks at the bytes the server received, not at the engine's log, so a USER that left
        // without being logged would still be found.
        EXPECT_THAT(server.RawControlBytes(), Not(HasSubstr("USER")));
    }
    // Gives the text of the first Error event, or an empty string if there was none, which then
    // fails the callers' HasSubstr checks. Callers have already checked that there was exactly one
    // error.
    std::string ErrorText() const {
        for (const test::RecordedEvent& e : log.Events()) {
            if (e.event == test::EngineEvent::Error)
                return e.text;
        }
        return {};
    }
};

struct HandshakeFault {
    // Becomes the end of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    std::string id;
    std::function<void(test::FakeFtpServer&)> play; // what the server does after its 234
    std::string words;                              // in the error's text
};

class TlsHandshakeFault : public TlsFakeServer, public ::testing::WithParamInterface<HandshakeFault> {};

// Runs in TlsIfOffered, the mode that goes on in clear when AUTH TLS is refused. Once the server
// has said 234, a failure must not lead to that fallback: the session ends with ftpeTls and no
// USER is sent.
TEST_P(TlsHandshakeFault, EndsTheSessionWithATlsError) {
    server.Greet().Expect("AUTH TLS");
    // The 234 is part of each row's script, so a new row must send it itself before it plays its
    // fault.
    GetParam().play(server);
    ftp.SetSecurity(FtpSecurity::TlsIfOffered);
    StartLogin();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeLogin(FtpError::ftpeTls));
    EXPECT_THAT(ErrorText(), HasSubstr(GetParam().words));
}

// The first three rows wait for the client's first handshake bytes before they misbehave. The last
// sends "230 Logged in" in the same write as the 234, before any handshake, and expects its own
// wording in the error.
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
                // The server does not hang up here but waits for the client to close, so the
                // engine itself must end the session over the bad answer.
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
    // Waiting for client bytes makes sure that the handshake has begun, so the time-out falls in
    // the handshake and not in the wait for the reply to AUTH TLS. After that the server sends
    // nothing.
    server.Greet().Expect("AUTH TLS").Reply("234 Go\r\n").AwaitClientBytes().WaitForClientClose();
    ftp.SetSecurity(FtpSecurity::TlsRequired);
    ftp.SetTimeOutReply(GetParam().replySeconds);
    ftp.SetTimeOutConnect(GetParam().connectSeconds);
    StartLogin();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeLogin(FtpError::ftpeTimeout));
}

// Each row sets one limit to 1 second and the other to 0, so each limit is tried on its own.
INSTANTIATE_TEST_SUITE_P(TimeOuts, TlsSilentServer,
                         ::testing::Values(SilentCase{"Reply", 1, 0}, SilentCase{"Connect", 0, 1}),
                         [](const auto& row) { return row.param.id; });

struct RefusalCase {
    std::string id;
    std::string reply;
};

class AuthTlsRefused : public TlsFakeServer, public ::testing::WithParamInterface<RefusalCase> {};

// A refused AUTH TLS leads to an ordinary login on the same connection. The user must be told once
// in the log and once through OnFtpInClear.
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
    InClearNotices inClear(ftp);
    LogIn();
    // The exact list also shows that PBSZ and PROT are not sent when there is no TLS. The password
    // is masked in the log.
    EXPECT_THAT(log.Sent(), ElementsAre("AUTH TLS\r\n", "USER anonymous\r\n", "PASS ********\r\n", "SYST\r\n",
                                        "FEAT\r\n"));
    // ElementsAre with one matcher also demands that there is exactly one note. It must quote the
    // server's reply, such as "500 AUTH not understood".
    EXPECT_THAT(log.InfoTexts(FtpInfo::ftpiNote),
                ElementsAre(HasSubstr("does not offer TLS (it answered AUTH TLS with: " + GetParam().reply)));
    EXPECT_THAT(log.InfoTexts(FtpInfo::ftpiNote), ElementsAre(HasSubstr("the password included")));
    // Said to the caller as well, so that a user who sees no log learns it.
    ASSERT_EQ(inClear.Seen().size(), 1u);
    // Everything means that the control connection is in clear too, unlike DataConnections, which
    // is reported when only PROT is refused.
    EXPECT_EQ(inClear.Seen()[0].first, TLumoFtp::InClear::Everything);
    EXPECT_EQ(inClear.Seen()[0].second, log.InfoTexts(FtpInfo::ftpiNote)[0]);
    EXPECT_THAT(log.Errors(), IsEmpty());
    EXPECT_FALSE(ftp.TlsEstablished());
    EXPECT_FALSE(ftp.DataProtected());
}

// The same refusals where TLS is required: the login is given up, and the error quotes the
// server's reply.
TEST_P(AuthTlsRefused, RequireModeFailsBeforeUser) {
    server.Greet().Expect("AUTH TLS").Reply(GetParam().reply + "\r\n").WaitForClientClose();
    ftp.SetSecurity(FtpSecurity::TlsRequired);
    InClearNotices inClear(ftp);
    StartLogin();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeLogin(FtpError::ftpeTls));
    EXPECT_THAT(ErrorText(), HasSubstr(GetParam().reply));
    // An exact match of the raw bytes: after the refusal nothing more goes out in clear, not even
    // a QUIT.
    EXPECT_EQ(server.RawControlBytes(), "AUTH TLS\r\n");
    // The notice is for sessions that go on unencrypted; this one ends, so there is nothing to
    // announce.
    EXPECT_THAT(inClear.Seen(), IsEmpty());
}

// The 334 row is not a refusal in words, but asks for a further step. It must be handled like the
// 5xx replies, in both modes.
INSTANTIATE_TEST_SUITE_P(Replies, AuthTlsRefused,
                         ::testing::Values(RefusalCase{"Unknown", "500 AUTH not understood"},
                                           RefusalCase{"NotImplemented", "502 Command not implemented"},
                                           RefusalCase{"Policy", "534 Request denied for policy reasons"},
                                           RefusalCase{"AskingForMore", "334 ADAT required"}),
                         [](const auto& row) { return row.param.id; });

// The authority file's failure shows only after the server's 234, so AUTH TLS has been sent by
// then. The error must name the file, and the raw bytes show that no handshake byte followed.
TEST_F(TlsFakeServer, UnreadableAuthorityFileEndsTheSessionBeforeTheHandshake) {
    server.Greet().Expect("AUTH TLS").Reply("234 Go\r\n").WaitForClientClose();
    ftp.SetSecurity(FtpSecurity::TlsRequired);
    ftp.SetCaFile("/nonexistent/authorities.pem");
    StartLogin();
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeLogin(FtpError::ftpeTls));
    EXPECT_THAT(ErrorText(), HasSubstr("/nonexistent/authorities.pem"));
    EXPECT_EQ(server.RawControlBytes(), "AUTH TLS\r\n") << "no handshake was started";
}

// Does not call SetSecurity, so it pins down what a session does by default: no AUTH command and
// no note about TLS.
TEST_F(TlsFakeServer, PlainSessionSendsNoAuthTls) {
    server.AcceptLogin();
    LogIn();
    EXPECT_THAT(log.Sent(), Not(Contains(StartsWith("AUTH"))));
    EXPECT_THAT(log.InfoTexts(FtpInfo::ftpiNote), IsEmpty());
}

// After the login over TLS the data channel is set up with PBSZ 0 and PROT P. A server that refuses either
// fails the login where TLS is required; where it is only offered, the session goes on, and if PROT P was
// refused the listings and files go in clear, which the caller is told.
struct DataChannelCase {
    std::string id;
    FtpSecurity security;
    std::string verb;  // the command the server refuses
    std::string reply; // its answer
    bool loggedIn;
    bool dataProtected;
    std::vector<std::string> commands; // what the server reads over TLS, up to the end of the login or QUIT
};

// Uses a peer that completes a real TLS handshake, because these refusals come after the login
// inside the encrypted connection.
class TlsDataChannelRefused : public ::testing::TestWithParam<DataChannelCase> {
protected:
    // The certificates must be created before the server starts, since its options name their
    // files. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(certificates_.Create(&error)) << error;
        test::TlsTestPeer::Options options;
        options.certificateFile = certificates_.ServerCertificate();
        options.keyFile = certificates_.ServerKey();
        options.behaviour = test::TlsTestPeer::Behaviour::ExplicitFtp;
        // Sets the answer to the one verb under test. The line end is added here so that the bare
        // reply can be looked for in the error text later.
        options.ftpReplies[GetParam().verb] = GetParam().reply + "\r\n";
        ASSERT_TRUE(server_.Start(options, &error)) << error;
    }

    test::TestCertificates certificates_;
    test::TlsTestPeer server_;
    TLumoFtp ftp_;
    // Must stay declared after ftp_, because members are built in order of declaration and the
    // recorder is given ftp_.
    test::FtpEventRecorder log_{ftp_};
};

TEST_P(TlsDataChannelRefused, FailsTheLoginOnlyWhereTlsIsRequired) {
    const DataChannelCase& c = GetParam();
    InClearNotices inClear(ftp_);
    ftp_.SetSecurity(c.security);
    // Names the authority that belongs to the server's certificate, so that the handshake succeeds
    // and the login gets as far as PBSZ and PROT.
    ftp_.SetCaFile(certificates_.CaFile());
    ftp_.SetFtpServer("127.0.0.1");
    ftp_.SetFtpPort(server_.Port());
    ftp_.SetUserName("alice");
    ftp_.SetUserPassword("secret");
    // A true result does not yet mean logged in; the outcome arrives as an event, awaited below.
    ASSERT_TRUE(ftp_.Login());
    if (c.loggedIn) {
        ASSERT_TRUE(log_.WaitFor("done OnLoggedIn success=1")) << log_.Dump();
        EXPECT_THAT(log_.Errors(), IsEmpty()) << log_.Dump();
    } else {
        ASSERT_TRUE(log_.WaitFor(test::EngineEvent::Quit)) << log_.Dump();
        log_.Settle();
        EXPECT_THAT(log_.Errors(), ElementsAre(FtpError::ftpeTls)) << log_.Dump();
        EXPECT_EQ(log_.Count(test::EngineEvent::LoggedIn), 0);
        EXPECT_FALSE(ftp_.FtpConnected());
        std::string text;
        for (const test::RecordedEvent& e : log_.Events()) {
            if (e.event == test::EngineEvent::Error)
                text = e.text;
        }
        EXPECT_THAT(text, HasSubstr(c.verb));
        EXPECT_THAT(text, HasSubstr(c.reply));
    }
    // Protection depends on PROT, not on PBSZ: with PBSZ refused but TLS only offered, PROT P is
    // still sent and the data is protected.
    EXPECT_EQ(ftp_.DataProtected(), c.dataProtected);
    // The extra one is AUTH TLS, which the peer records as well: for kWholeLogin the wait is for 6
    // + 1 = 7 commands. It pumps the event loop because the peer's list may lag behind the
    // client's events.
    ASSERT_TRUE(test::PumpUntil([&] { return server_.Commands().size() >= c.commands.size() + 1; },
                                test::FtpEventRecorder::kWaitMs));
    test::HandlePostedEvents();
    std::vector<std::string> commands = server_.Commands();
    commands.erase(commands.begin()); // AUTH TLS, in clear
    EXPECT_EQ(commands, c.commands);
    // True only for the ProtRefusedWhereOffered row. A refused PBSZ alone leaves the data
    // protected, and a required TLS ends the session, so neither gives a notice.
    const bool protLeftInClear = c.verb == "PROT" && c.security == FtpSecurity::TlsIfOffered;
    ASSERT_EQ(inClear.Seen().size(), protLeftInClear ? 1u : 0u);
    if (protLeftInClear) {
        EXPECT_EQ(inClear.Seen()[0].first, TLumoFtp::InClear::DataConnections);
        EXPECT_THAT(inClear.Seen()[0].second, HasSubstr("listings and files go unencrypted"));
    }
}

// PBSZ and PROT come after PASS and before SYST, in that order. Both rows where TLS is only
// offered expect the whole list, since a refusal there does not cut the login short.
const std::vector<std::string> kWholeLogin = {"USER alice", "PASS secret", "PBSZ 0",
                                              "PROT P",     "SYST",        "FEAT"};

// Where TLS is required, the list ends at the refused command: after a refused PBSZ, PROT is not
// tried.
INSTANTIATE_TEST_SUITE_P(
    Replies, TlsDataChannelRefused,
    ::testing::Values(DataChannelCase{"PbszRefusedWhereRequired",
                                      FtpSecurity::TlsRequired,
                                      "PBSZ",
                                      "500 PBSZ not understood",
                                      false,
                                      false,
                                      {"USER alice", "PASS secret", "PBSZ 0"}},
                      DataChannelCase{"PbszRefusedWhereOffered", FtpSecurity::TlsIfOffered, "PBSZ",
                                      "500 PBSZ not understood", true, true, kWholeLogin},
                      DataChannelCase{"ProtRefusedWhereRequired",
                                      FtpSecurity::TlsRequired,
                                      "PROT",
                                      "534 Request denied",
                                      false,
                                      false,
                                      {"USER alice", "PASS secret", "PBSZ 0", "PROT P"}},
                      DataChannelCase{"ProtRefusedWhereOffered", FtpSecurity::TlsIfOffered, "PROT",
                                      "534 Request denied", true, false, kWholeLogin}),
    [](const auto& row) { return row.param.id; });

} // namespace
} // namespace lumo
