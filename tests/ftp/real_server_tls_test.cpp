// Explicit TLS against real servers (vsftpd and pyftpdlib's TLS handler), each with a certificate of the
// test authority, a self-signed one or one for another name: what is refused and why, how a certificate
// comes to be trusted (by the authority, by its fingerprint, by the caller's answer), what crosses the wire
// in clear, servers without TLS, and the data connections' session reuse that vsftpd insists on. The
// transfers themselves run over TLS in the transfer, listing and abort suites (their Tls instances).
#include "ftp/reply_text.h"
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/blocking_ftp_client.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/posix_socket.h"
#include "tests/support/recording_relay.h"
#include "tests/support/test_files.h"
#include "tests/support/tls_test_peer.h"

#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace lumo::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// TLS offered, not forced, so that the same server also shows what goes in clear without it; or implicit.
RealFtpServer* TlsServer(ServerKind kind, ServerCertificate certificate, const std::string& address,
                         std::string* error, TlsStart start = TlsStart::Offered) {
    return SharedTlsServer(kind, certificate, start, address, error);
}

// pyftpdlib's alice has a password of her own, the login TLS is there to protect; vsftpd's anonymous login
// has a secret token for one.
std::string UserOf(const RealFtpServer& server) {
    return server.Name() == "pyftpdlib" ? "alice" : "anonymous";
}
std::string PasswordOf(const RealFtpServer& server) {
    return server.Name() == "pyftpdlib" ? "secret" : server.AnonymousPassword();
}

// Logs in through the relay as the server's own user, trusting the test authority; true when OnLoggedIn
// reported success.
bool LogInThrough(EngineSession& session, const RecordingRelay& relay, const RealFtpServer& server,
                  FtpSecurity security, const TestCertificates& certificates) {
    session.Ftp().SetSecurity(security);
    session.Ftp().SetCaFile(certificates.CaFile());
    session.Ftp().SetFtpServer("127.0.0.1");
    session.Ftp().SetFtpPort(relay.Port());
    session.Ftp().SetUserName(UserOf(server));
    session.Ftp().SetUserPassword(PasswordOf(server));
    session.Ftp().Login();
    return session.WaitFor(EngineEvent::LoggedIn) && session.SuccessAt(EngineEvent::LoggedIn) == true;
}

// Answers OnFtpCertificate as told and keeps the questions.
class CertificateAnswers {
public:
    explicit CertificateAnswers(TLumoFtp& ftp, CertificateAnswer answer) : answer_(answer) {
        ftp.OnFtpCertificate = TLumoFtp::TFtpCertificateEvent::Member<&CertificateAnswers::Ask>(this);
    }
    const std::vector<TLumoFtp::CertificateQuestion>& Questions() const { return questions_; }

private:
    void Ask(TLumoFtp*, TLumoFtp::CertificateQuestion& question) {
        questions_.push_back(question);
        question.answer = answer_;
    }

    CertificateAnswer answer_;
    std::vector<TLumoFtp::CertificateQuestion> questions_;
};

// What OnFtpCertificateChanged told.
class CertificateChanges {
public:
    explicit CertificateChanges(TLumoFtp& ftp) {
        ftp.OnFtpCertificateChanged =
            TLumoFtp::TFtpCertificateChangeEvent::Member<&CertificateChanges::Changed>(this);
    }
    const std::vector<TLumoFtp::CertificateChange>& Seen() const { return seen_; }

private:
    void Changed(TLumoFtp*, const TLumoFtp::CertificateChange& change) { seen_.push_back(change); }

    std::vector<TLumoFtp::CertificateChange> seen_;
};

class TlsTest : public testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override {
        std::string error;
        certificates_ = SharedCertificates(&error);
        ASSERT_NE(certificates_, nullptr) << error;
    }

    RealFtpServer* Server(ServerCertificate certificate, const std::string& address = "127.0.0.1") {
        std::string error;
        RealFtpServer* server = TlsServer(GetParam(), certificate, address, &error);
        EXPECT_NE(server, nullptr) << error;
        return server;
    }

    static std::string User(const RealFtpServer& server) { return UserOf(server); }
    static std::string Password(const RealFtpServer& server) { return PasswordOf(server); }

    // Logs in with TLS as asked, trusting the test authority; true when OnLoggedIn reported success.
    bool LogIn(EngineSession& session, const RealFtpServer& server,
               FtpSecurity security = FtpSecurity::TlsRequired) const {
        session.Ftp().SetSecurity(security);
        session.Ftp().SetCaFile(certificates_->CaFile());
        return session.LoginTo(server, User(server), Password(server));
    }

    std::string FingerprintOf(const std::string& certificateFile) const {
        std::string fingerprint, error;
        EXPECT_TRUE(certificates_->Fingerprint(certificateFile, &fingerprint, &error)) << error;
        return fingerprint;
    }

    // A listing of the server's root and a download of a file put there: the data connection carried them.
    static void ExpectDataMoves(EngineSession& session, RealFtpServer& server, const std::string& localDir) {
        const std::string name = session.Ftp().Passive() ? "tls-passive.bin" : "tls-active.bin";
        ASSERT_TRUE(WriteWholeFile(server.RootDir() + "/" + name, PatternBytes(70000, 5)));
        session.Clear();
        session.Ftp().ListDirectory();
        ASSERT_TRUE(session.WaitFor(EngineEvent::ListingDone)) << session.Dump();
        EXPECT_EQ(session.SuccessAt(EngineEvent::ListingDone), true) << session.Dump();
        EXPECT_THAT(session.Ftp().ListingFiles(), Contains(name));
        session.Ftp().SetRemoteFile(name);
        session.Ftp().SetLocalFile(localDir + "/" + name);
        session.Clear();
        session.Ftp().RetrieveFile(false);
        ASSERT_TRUE(session.WaitFor(EngineEvent::FileReceived)) << session.Dump();
        EXPECT_EQ(session.SuccessAt(EngineEvent::FileReceived), true) << session.Dump();
        EXPECT_EQ(CompareFiles(server.RootDir() + "/" + name, localDir + "/" + name), "");
        EXPECT_THAT(session.Errors(), IsEmpty()) << session.Dump();
    }

    // The session ended before the login with this error, and neither the user name nor the password left.
    static void ExpectRefusedBeforeLogin(EngineSession& session, FtpError error) {
        ASSERT_TRUE(session.WaitFor(EngineEvent::Quit)) << session.Dump();
        session.Settle();
        EXPECT_THAT(session.Errors(), ElementsAre(error)) << session.Dump();
        EXPECT_EQ(session.Count(EngineEvent::LoggedIn), 0);
        EXPECT_FALSE(session.Ftp().FtpConnected());
        for (const std::string& line : session.Sent())
            EXPECT_THAT(line, Not(::testing::AnyOf(StartsWith("USER"), StartsWith("PASS"))));
    }

    static std::string ErrorText(const EngineSession& session) {
        for (const RecordedEvent& e : session.Events()) {
            if (e.event == EngineEvent::Error)
                return e.text;
        }
        return {};
    }

    static std::vector<std::string> Notes(const EngineSession& session) {
        return session.InfoTexts(FtpInfo::ftpiNote);
    }

    const TestCertificates* certificates_ = nullptr;
    TempDir local_;
};

TEST_P(TlsTest, VerifiedCertificateProtectsTheLoginAndEveryDataConnection) {
    RealFtpServer* server = Server(ServerCertificate::SignedByAuthority);
    ASSERT_NE(server, nullptr);
    std::string error;
    ASSERT_TRUE(local_.Create("lumo-tls-", &error)) << error;
    EngineSession session;
    ASSERT_TRUE(LogIn(session, *server, FtpSecurity::TlsIfOffered)) << session.Dump();

    const std::vector<std::string> sent = session.Sent();
    ASSERT_GE(sent.size(), 6u) << session.Dump();
    EXPECT_EQ(sent[0], "AUTH TLS\r\n");
    EXPECT_EQ(sent[1], "USER " + User(*server) + "\r\n");
    EXPECT_THAT(sent, Contains("PBSZ 0\r\n"));
    EXPECT_THAT(sent, Contains("PROT P\r\n"));
    EXPECT_THAT(sent, Not(Contains(StartsWith("CCC"))));
    const auto prot = std::find(sent.begin(), sent.end(), "PROT P\r\n");
    EXPECT_LT(prot, std::find(sent.begin(), sent.end(), "SYST\r\n")) << "the data channel is set before SYST";
    EXPECT_TRUE(session.Ftp().TlsEstablished());
    EXPECT_TRUE(session.Ftp().DataProtected());
    EXPECT_TRUE(session.Ftp().PeerCertificate().verified);
    EXPECT_EQ(session.Ftp().PeerCertificate().sha256Fingerprint,
              FingerprintOf(certificates_->ServerCertificate()));
    EXPECT_THAT(Notes(session), Contains(HasSubstr("certificate verified"))) << session.Dump();

    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        session.Ftp().SetPassive(passive);
        ASSERT_NO_FATAL_FAILURE(ExpectDataMoves(session, *server, local_.Path()));
    }
}

// A server trusted by hand that now has a certificate an authority vouches for: accepted (a renewed
// certificate is normal), with a warning that names both, and the caller told so that it can ask its user
// whether to trust the new one in place of the old.
TEST_P(TlsTest, VerifiedCertificateGoesThroughWhereAnotherWasTrusted) {
    RealFtpServer* server = Server(ServerCertificate::SignedByAuthority);
    ASSERT_NE(server, nullptr);
    const std::string before = FingerprintOf(certificates_->SelfSignedCertificate());
    const std::string now = FingerprintOf(certificates_->ServerCertificate());
    EngineSession session;
    session.Ftp().SetTrustedFingerprint(before);
    CertificateChanges changes(session.Ftp());
    ASSERT_TRUE(LogIn(session, *server)) << session.Dump();
    EXPECT_THAT(session.Errors(), IsEmpty()) << session.Dump();
    EXPECT_THAT(Notes(session), Contains(AllOf(StartsWith("WARNING: the server's certificate has changed"),
                                               HasSubstr(before), HasSubstr(now), HasSubstr("verified"))))
        << session.Dump();
    ASSERT_EQ(changes.Seen().size(), 1u);
    const TLumoFtp::CertificateChange& change = changes.Seen()[0];
    EXPECT_EQ(change.trustedFingerprint, before);
    EXPECT_EQ(change.certificate.sha256Fingerprint, now);
    EXPECT_TRUE(change.certificate.verified);
    EXPECT_EQ(change.host, "127.0.0.1");
    EXPECT_EQ(change.port, server->Port());

    // The certificate trusted is the one shown: nothing to say.
    EngineSession same;
    same.Ftp().SetTrustedFingerprint(now);
    CertificateChanges none(same.Ftp());
    ASSERT_TRUE(LogIn(same, *server)) << same.Dump();
    EXPECT_THAT(none.Seen(), IsEmpty());
    EXPECT_THAT(Notes(same), Not(Contains(HasSubstr("WARNING"))));
}

TEST_P(TlsTest, TheSystemsAuthoritiesDoNotVouchForTheTestAuthority) {
    RealFtpServer* server = Server(ServerCertificate::SignedByAuthority);
    ASSERT_NE(server, nullptr);
    EngineSession session;
    session.Ftp().SetSecurity(FtpSecurity::TlsRequired);
    EXPECT_FALSE(session.LoginTo(*server, User(*server), Password(*server)));
    ASSERT_NO_FATAL_FAILURE(ExpectRefusedBeforeLogin(session, FtpError::ftpeCertificate));
    EXPECT_THAT(ErrorText(session), HasSubstr(FingerprintOf(certificates_->ServerCertificate())));
}

TEST_P(TlsTest, SelfSignedCertificateIsRefusedThenTrustedByItsFingerprint) {
    RealFtpServer* server = Server(ServerCertificate::SelfSigned);
    ASSERT_NE(server, nullptr);
    std::string error;
    ASSERT_TRUE(local_.Create("lumo-tls-", &error)) << error;
    const std::string fingerprint = FingerprintOf(certificates_->SelfSignedCertificate());

    EngineSession refused;
    EXPECT_FALSE(LogIn(refused, *server));
    ASSERT_NO_FATAL_FAILURE(ExpectRefusedBeforeLogin(refused, FtpError::ftpeCertificate));
    EXPECT_THAT(ErrorText(refused), HasSubstr("self-signed"));
    EXPECT_THAT(ErrorText(refused), HasSubstr(fingerprint));
    EXPECT_THAT(ErrorText(refused), Not(HasSubstr("WARNING")));

    // As a user copies it: lower case, without the colons.
    std::string typed = fingerprint;
    std::erase(typed, ':');
    std::transform(typed.begin(), typed.end(), typed.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EngineSession trusted;
    trusted.Ftp().SetTrustedFingerprint(typed);
    ASSERT_TRUE(LogIn(trusted, *server)) << trusted.Dump();
    EXPECT_FALSE(trusted.Ftp().PeerCertificate().verified);
    EXPECT_THAT(Notes(trusted), Contains(HasSubstr("trusted by its SHA-256 fingerprint")));
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        trusted.Ftp().SetPassive(passive);
        ASSERT_NO_FATAL_FAILURE(ExpectDataMoves(trusted, *server, local_.Path()));
    }
}

TEST_P(TlsTest, CertificateTrustedOnceWhenTheCallerIsAsked) {
    RealFtpServer* server = Server(ServerCertificate::SelfSigned);
    ASSERT_NE(server, nullptr);
    std::string error;
    ASSERT_TRUE(local_.Create("lumo-tls-", &error)) << error;
    EngineSession session;
    CertificateAnswers answers(session.Ftp(), CertificateAnswer::TrustOnce);
    ASSERT_TRUE(LogIn(session, *server)) << session.Dump();

    ASSERT_EQ(answers.Questions().size(), 1u);
    const TLumoFtp::CertificateQuestion& question = answers.Questions()[0];
    EXPECT_EQ(question.host, "127.0.0.1");
    EXPECT_EQ(question.port, server->Port());
    EXPECT_EQ(question.certificate.sha256Fingerprint, FingerprintOf(certificates_->SelfSignedCertificate()));
    EXPECT_THAT(question.certificate.subject, HasSubstr("CN"));
    EXPECT_EQ(question.certificate.subject, question.certificate.issuer) << "self-signed";
    EXPECT_FALSE(question.certificate.notAfter.empty());
    EXPECT_THAT(question.certificate.problem, HasSubstr("self-signed"));
    EXPECT_TRUE(question.trustedFingerprint.empty()) << "nothing was trusted before";
    EXPECT_THAT(Notes(session), Contains(HasSubstr("trusted for this session")));
    // The data connections take the control connection's trust: nobody is asked again.
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        session.Ftp().SetPassive(passive);
        ASSERT_NO_FATAL_FAILURE(ExpectDataMoves(session, *server, local_.Path()));
    }
    EXPECT_EQ(answers.Questions().size(), 1u);
}

class TlsLaterAnswerTest : public TlsTest {};

TEST_P(TlsLaterAnswerTest, QuestionWaitsForTheAnswerWithoutATimeOut) {
    RealFtpServer* server = Server(ServerCertificate::SelfSigned);
    ASSERT_NE(server, nullptr);
    for (const CertificateAnswer answer : {CertificateAnswer::TrustOnce, CertificateAnswer::Refuse}) {
        SCOPED_TRACE(answer == CertificateAnswer::TrustOnce ? "trust once" : "refuse");
        EngineSession session;
        CertificateAnswers answers(session.Ftp(), CertificateAnswer::Later);
        session.Ftp().SetSecurity(FtpSecurity::TlsRequired);
        session.Ftp().SetCaFile(certificates_->CaFile());
        session.Ftp().SetFtpServer(server->Address());
        session.Ftp().SetFtpPort(server->Port());
        session.Ftp().SetUserName(User(*server));
        session.Ftp().SetUserPassword(Password(*server));
        // A reply time-out that would end a session whose server went silent: the caller is not the server.
        session.Ftp().SetTimeOutReply(1);
        session.Ftp().Login();
        ASSERT_TRUE(PumpUntil([&] { return !answers.Questions().empty(); }, FtpEventRecorder::kWaitMs));
        EXPECT_EQ(session.Ftp().State(), TLumoFtp::stCertificate);
        if (answer == CertificateAnswer::TrustOnce) {
            // Longer than the reply time-out, with the event loop running: the session stays.
            int ticks = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
            tick.start(1000);
            ASSERT_TRUE(PumpUntil([&] { return ticks >= 2 || !session.Ftp().FtpConnected(); },
                                  FtpEventRecorder::kWaitMs));
            EXPECT_TRUE(session.Ftp().FtpConnected()) << session.Dump();
        }
        EXPECT_THAT(session.Sent(), ElementsAre("AUTH TLS\r\n"));

        session.Ftp().AnswerCertificate(answer);
        if (answer == CertificateAnswer::TrustOnce) {
            ASSERT_TRUE(session.WaitFor(EngineEvent::LoggedIn)) << session.Dump();
            EXPECT_EQ(session.SuccessAt(EngineEvent::LoggedIn), true) << session.Dump();
        } else {
            ASSERT_NO_FATAL_FAILURE(ExpectRefusedBeforeLogin(session, FtpError::ftpeCertificate));
        }
    }
}

TEST_P(TlsTest, CertificateForAnotherNameIsRefused) {
    RealFtpServer* server = Server(ServerCertificate::WrongName);
    ASSERT_NE(server, nullptr);
    EngineSession session;
    EXPECT_FALSE(LogIn(session, *server));
    ASSERT_NO_FATAL_FAILURE(ExpectRefusedBeforeLogin(session, FtpError::ftpeCertificate));
    EXPECT_THAT(ErrorText(session), HasSubstr("mismatch"));
    EXPECT_THAT(ErrorText(session), HasSubstr(FingerprintOf(certificates_->WrongNameCertificate())));
}

TEST_P(TlsTest, ChangedCertificateOfATrustedServerIsRefusedWithAWarning) {
    RealFtpServer* server = Server(ServerCertificate::SelfSigned);
    ASSERT_NE(server, nullptr);
    // The server was trusted with another certificate: the one for the wrong name stands in for it.
    const std::string trusted = FingerprintOf(certificates_->WrongNameCertificate());
    const std::string shown = FingerprintOf(certificates_->SelfSignedCertificate());

    EngineSession unasked;
    unasked.Ftp().SetTrustedFingerprint(trusted);
    EXPECT_FALSE(LogIn(unasked, *server));
    ASSERT_NO_FATAL_FAILURE(ExpectRefusedBeforeLogin(unasked, FtpError::ftpeCertificate));
    EXPECT_THAT(ErrorText(unasked), HasSubstr("WARNING"));
    EXPECT_THAT(ErrorText(unasked), HasSubstr("changed"));
    EXPECT_THAT(ErrorText(unasked), HasSubstr(trusted));
    EXPECT_THAT(ErrorText(unasked), HasSubstr(shown));

    // A caller that asks sees the warning in the question; it refuses unless told otherwise.
    EngineSession asked;
    asked.Ftp().SetTrustedFingerprint(trusted);
    CertificateAnswers answers(asked.Ftp(), CertificateAnswer::Refuse);
    EXPECT_FALSE(LogIn(asked, *server));
    ASSERT_NO_FATAL_FAILURE(ExpectRefusedBeforeLogin(asked, FtpError::ftpeCertificate));
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_EQ(answers.Questions()[0].trustedFingerprint, trusted);
    EXPECT_EQ(answers.Questions()[0].certificate.sha256Fingerprint, shown);
}

// vsftpd ends TLS without close_notify once it has answered QUIT: the session ends as asked, without an
// error, as it does with a server that ends TLS properly.
TEST_P(TlsTest, QuitEndsTheSessionWithoutAnError) {
    RealFtpServer* server = Server(ServerCertificate::SignedByAuthority);
    ASSERT_NE(server, nullptr);
    std::string error;
    ASSERT_TRUE(local_.Create("lumo-tls-", &error)) << error;
    EngineSession session;
    ASSERT_TRUE(LogIn(session, *server)) << session.Dump();
    ASSERT_NO_FATAL_FAILURE(ExpectDataMoves(session, *server, local_.Path()));
    session.Clear();
    session.Ftp().Quit();
    ASSERT_TRUE(session.WaitFor(EngineEvent::Quit)) << session.Dump();
    session.Settle();
    EXPECT_THAT(session.Errors(), IsEmpty()) << session.Dump();
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiDisconnected), ElementsAre("Disconnected")) << session.Dump();
    EXPECT_FALSE(session.Ftp().FtpConnected());
}

// What a wire tap between the engine and the server sees: with TLS, nothing of the login but AUTH TLS;
// without, the password (which shows the tap works).
TEST_P(TlsTest, PasswordNeverCrossesTheWireInClear) {
    RealFtpServer* server = Server(ServerCertificate::SignedByAuthority);
    ASSERT_NE(server, nullptr);
    for (const FtpSecurity security : {FtpSecurity::None, FtpSecurity::TlsRequired}) {
        const bool tls = security != FtpSecurity::None;
        SCOPED_TRACE(tls ? "TLS" : "plain");
        RecordingRelay relay;
        std::string error;
        ASSERT_TRUE(relay.Start(server->Address(), server->Port(), &error)) << error;
        EngineSession session;
        ASSERT_TRUE(LogInThrough(session, relay, *server, security, *certificates_)) << session.Dump();
        session.Clear();
        session.Ftp().Quit();
        ASSERT_TRUE(session.WaitFor(EngineEvent::Quit)) << session.Dump();

        const std::string wire = relay.FromClient();
        EXPECT_EQ(wire.find(Password(*server)) != std::string::npos, !tls);
        EXPECT_EQ(wire.find("USER ") != std::string::npos, !tls);
        if (tls) {
            ASSERT_THAT(wire, StartsWith("AUTH TLS\r\n"));
            // Then a TLS handshake record, and nothing in clear any more.
            ASSERT_GT(wire.size(), 10u);
            EXPECT_EQ(wire[10], '\x16');
            EXPECT_EQ(wire.find("PASS"), std::string::npos);
        }
    }
}

class TlsNotOfferedTest : public TlsTest {
protected:
    RealFtpServer* PlainServer() {
        std::string error;
        RealFtpServer* server = SharedServer(GetParam(), &error);
        EXPECT_NE(server, nullptr) << error;
        return server;
    }
};

TEST_P(TlsNotOfferedTest, TryModeGoesOnInClearAndSaysSo) {
    RealFtpServer* server = PlainServer();
    ASSERT_NE(server, nullptr);
    std::string error;
    ASSERT_TRUE(local_.Create("lumo-tls-", &error)) << error;
    EngineSession session;
    session.Ftp().SetSecurity(FtpSecurity::TlsIfOffered);
    ASSERT_TRUE(session.LoginTo(*server)) << session.Dump();
    EXPECT_THAT(session.Sent(), testing::IsSupersetOf({"AUTH TLS\r\n", "USER anonymous\r\n"}));
    EXPECT_EQ(session.Sent()[0], "AUTH TLS\r\n");
    EXPECT_THAT(session.Sent(), Not(Contains("PBSZ 0\r\n")));
    EXPECT_THAT(Notes(session), Contains(HasSubstr("does not offer TLS"))) << session.Dump();
    EXPECT_THAT(Notes(session), Contains(HasSubstr("unencrypted")));
    EXPECT_FALSE(session.Ftp().TlsEstablished());
    EXPECT_FALSE(session.Ftp().DataProtected());
    ASSERT_NO_FATAL_FAILURE(ExpectDataMoves(session, *server, local_.Path()));
}

TEST_P(TlsNotOfferedTest, RequireModeFailsBeforeTheUserNameIsSent) {
    RealFtpServer* server = PlainServer();
    ASSERT_NE(server, nullptr);
    RecordingRelay relay;
    std::string error;
    ASSERT_TRUE(relay.Start(server->Address(), server->Port(), &error)) << error;
    EngineSession session;
    session.Ftp().SetSecurity(FtpSecurity::TlsRequired);
    session.Ftp().SetFtpServer("127.0.0.1");
    session.Ftp().SetFtpPort(relay.Port());
    session.Ftp().SetUserName("alice");
    session.Ftp().SetUserPassword("secret");
    session.Ftp().Login();
    ASSERT_NO_FATAL_FAILURE(ExpectRefusedBeforeLogin(session, FtpError::ftpeTls));
    EXPECT_THAT(ErrorText(session), HasSubstr("does not offer TLS"));
    EXPECT_THAT(session.Sent(), ElementsAre("AUTH TLS\r\n"));
    EXPECT_TRUE(PumpUntil([&] { return relay.FromClient() == "AUTH TLS\r\n"; }, FtpEventRecorder::kWaitMs))
        << relay.FromClient();
}

class TlsIpv6Test : public TlsTest {};

TEST_P(TlsIpv6Test, CertificateNamesTheIpv6Address) {
    if (!Ipv6LoopbackAvailable())
        GTEST_SKIP() << kNoIpv6Loopback;
    RealFtpServer* server = Server(ServerCertificate::SignedByAuthority, "::1");
    ASSERT_NE(server, nullptr);
    std::string error;
    ASSERT_TRUE(local_.Create("lumo-tls-", &error)) << error;
    EngineSession session;
    ASSERT_TRUE(LogIn(session, *server)) << session.Dump();
    EXPECT_TRUE(session.Ftp().PeerCertificate().verified);
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        session.Ftp().SetPassive(passive);
        ASSERT_NO_FATAL_FAILURE(ExpectDataMoves(session, *server, local_.Path()));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsTest, BothServers(), ServerKindNamer());
INSTANTIATE_TEST_SUITE_P(Servers, TlsLaterAnswerTest, BothServers(), ServerKindNamer());
INSTANTIATE_TEST_SUITE_P(Servers, TlsNotOfferedTest, BothServers(), ServerKindNamer());
INSTANTIATE_TEST_SUITE_P(Servers, TlsIpv6Test, BothServers(), ServerKindNamer());

// vsftpd refuses a data connection that does not resume the control connection's TLS session; the engine's
// resume it, in both modes.
class VsftpdSessionReuseTest : public testing::TestWithParam<DataMode> {};

TEST_P(VsftpdSessionReuseTest, DataConnectionsResumeTheControlSession) {
    std::string error;
    const TestCertificates* certificates = SharedCertificates(&error);
    ASSERT_NE(certificates, nullptr) << error;
    RealFtpServer* server =
        TlsServer(ServerKind::Vsftpd, ServerCertificate::SignedByAuthority, "127.0.0.1", &error);
    ASSERT_NE(server, nullptr) << error;

    // A client that does not resume is refused.
    BlockingFtpClient other;
    ASSERT_TRUE(other.Connect(server->Port())) << other.Error();
    other.ReadReply();
    ASSERT_THAT(other.Command("AUTH TLS"), StartsWith("234"));
    ASSERT_TRUE(other.StartTls(certificates->CaFile())) << other.Error();
    ASSERT_THAT(other.Login("anonymous", server->AnonymousPassword()), StartsWith("230"));
    other.Command("PBSZ 0");
    other.Command("PROT P");
    const std::string epsv = other.Command("EPSV");
    ASSERT_TRUE(other.ConnectPassive(epsv)) << epsv << other.Error();
    ASSERT_TRUE(other.Send("LIST\r\n"));
    other.StartDataTls(false);
    other.ReadReply();
    other.CloseData();
    EXPECT_THAT(other.ReadReply(), HasSubstr("session reuse required"));

    TempDir local;
    ASSERT_TRUE(local.Create("lumo-tls-", &error)) << error;
    const std::string name = std::string("reuse-") + (GetParam() == DataMode::Passive ? "passive" : "active");
    ASSERT_TRUE(WriteWholeFile(server->RootDir() + "/" + name, PatternBytes(100000, 3)));
    EngineSession session;
    session.Ftp().SetSecurity(FtpSecurity::TlsRequired);
    session.Ftp().SetCaFile(certificates->CaFile());
    session.Ftp().SetPassive(GetParam() == DataMode::Passive);
    ASSERT_TRUE(session.LoginTo(*server)) << session.Dump();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        session.Ftp().SetRemoteFile(name);
        session.Ftp().SetLocalFile(local.Path() + "/" + name);
        session.Clear();
        session.Ftp().RetrieveFile(false);
        ASSERT_TRUE(session.WaitFor(EngineEvent::FileReceived)) << session.Dump();
        EXPECT_EQ(session.SuccessAt(EngineEvent::FileReceived), true) << session.Dump();
        EXPECT_EQ(CompareFiles(server->RootDir() + "/" + name, local.Path() + "/" + name), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, VsftpdSessionReuseTest, testing::Values(DataMode::Active, DataMode::Passive),
                         [](const auto& row) {
                             return row.param == DataMode::Passive ? "passive" : "active";
                         });

// Someone who can answer the data connections (on the path, or on the server's machine) and holds another
// certificate of the same authority for the server's name. The server is on 127.0.0.2 behind the relay, so
// the client's data connections go to 127.0.0.1. Passive: a listener on 127.0.0.1 at the port the server
// names, which also opens the server's own data connection and leaves it silent, so that the server says
// 150 and waits. Active: a connection to the client's port before the server's, and the relay holds back
// what the server says after its 150 (the complaint that its own connection was closed). The steps are
// taken from the engine's reports, which come before a line is sent and before a reply is acted on.
class DataPortHijacker {
public:
    DataPortHijacker(TLumoFtp& ftp, RecordingRelay& relay, TlsTestPeer::Options listener,
                     std::string serverAddress)
        : ftp_(ftp), relay_(relay), listener_(std::move(listener)), serverAddress_(std::move(serverAddress)),
          recorded_(ftp.OnFtpInfo) {
        ftp.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&DataPortHijacker::Info>(this);
    }
    DataPortHijacker(const DataPortHijacker&) = delete;
    DataPortHijacker& operator=(const DataPortHijacker&) = delete;
    ~DataPortHijacker() { ftp_.OnFtpInfo = recorded_; }

    // Null until the data connection was taken.
    const TlsTestPeer* Listener() const { return peer_.get(); }
    // Why the hijack could not be set up, if it could not.
    const std::string& StagingError() const { return stagingError_; }

private:
    void Info(TLumoFtp* sender, FtpInfo info, const std::string& text) {
        recorded_(sender, info, text);
        if (info == FtpInfo::ftpiReceived) {
            if (const std::size_t reply = text.find("229 "); reply != std::string::npos) {
                if (const std::optional<std::uint16_t> port = PortFromEpsvReply(text.substr(reply)))
                    TakePassivePort(*port);
            }
        } else if (info == FtpInfo::ftpiSent) {
            if (text.starts_with("PORT "))
                TakeActivePort(text);
            else if (!ftp_.Passive() &&
                     (text.starts_with("LIST") || text.starts_with("RETR ") || text.starts_with("STOR ")))
                relay_.HoldServerAfterRecords(1);
        }
    }

    void TakePassivePort(std::uint16_t port) {
        TlsTestPeer::Options options = listener_;
        options.port = port;
        if (!StartPeer(options))
            return;
        serverSide_ = ConnectTo(serverAddress_, port, "", FtpEventRecorder::kWaitMs, -1, &stagingError_);
    }

    // "PORT 127,0,0,1,p1,p2"
    void TakeActivePort(const std::string& line) {
        int h1, h2, h3, h4, p1, p2;
        if (std::sscanf(line.c_str(), "PORT %d,%d,%d,%d,%d,%d", &h1, &h2, &h3, &h4, &p1, &p2) != 6) {
            stagingError_ = "no address in " + line;
            return;
        }
        if (!StartPeer(listener_))
            return;
        const std::string address = std::to_string(h1) + "." + std::to_string(h2) + "." + std::to_string(h3) +
                                    "." + std::to_string(h4);
        peer_->ServeConnectionTo(address, static_cast<std::uint16_t>(p1 * 256 + p2), &stagingError_);
    }

    bool StartPeer(const TlsTestPeer::Options& options) {
        peer_ = std::make_unique<TlsTestPeer>();
        if (peer_->Start(options, &stagingError_)) {
            peer_->Release(); // a sink reads whatever comes
            return true;
        }
        peer_.reset();
        return false;
    }

    TLumoFtp& ftp_;
    RecordingRelay& relay_;
    TlsTestPeer::Options listener_;
    std::string serverAddress_;
    TLumoFtp::TFtpInfoEvent recorded_;
    std::unique_ptr<TlsTestPeer> peer_;
    UniqueFd serverSide_;
    std::string stagingError_;
};

enum class Hijacked { Listing, Download, Upload };

struct HijackCase {
    ServerKind kind;
    DataMode mode;
    Hijacked operation;
    bool implicitTls = false;
};

std::string HijackName(const testing::TestParamInfo<HijackCase>& info) {
    static const char* const kOperations[] = {"listing", "download", "upload"};
    return ServerKindName(info.param.kind) +
           (info.param.mode == DataMode::Passive ? "_passive_" : "_active_") +
           kOperations[static_cast<int>(info.param.operation)] +
           (info.param.implicitTls ? "_implicit_tls" : "");
}

// Every case where the data connection can be taken, with explicit and with implicit TLS. pyftpdlib's
// active data connection cannot: it connects when it reads PORT, and once the client has closed that
// connection (the listener's came first) it refuses the transfer without a preliminary reply, so the client
// never starts TLS there.
std::vector<HijackCase> HijackCases() {
    std::vector<HijackCase> cases;
    for (const ServerKind kind : {ServerKind::PyFtpd, ServerKind::Vsftpd}) {
        for (const DataMode mode : {DataMode::Active, DataMode::Passive}) {
            if (kind == ServerKind::PyFtpd && mode == DataMode::Active)
                continue;
            for (const Hijacked operation : {Hijacked::Listing, Hijacked::Download, Hijacked::Upload}) {
                for (const bool implicitTls : {false, true})
                    cases.push_back({kind, mode, operation, implicitTls});
            }
        }
    }
    return cases;
}

class DataHijackTest : public testing::TestWithParam<HijackCase> {};

constexpr char kPlantedListing[] = "-rw-r--r--   1 owner group   42 Jan 01  2024 planted-by-the-listener\r\n";
constexpr char kPlantedFile[] = "bytes of the listener on the data port, not of the server";
constexpr char kLocalFileBefore[] = "the local file as it was before the download";

// A certificate that verifies for the server's name is not enough on a data connection: it must be the
// control connection's (or the session resumed). Otherwise the transfer fails with ftpeCertificate and
// nothing of the connection is kept or sent.
TEST_P(DataHijackTest, AnotherCertificateOnTheDataConnectionFailsTheTransferAndNothingIsKept) {
    const HijackCase& c = GetParam();
    std::string error;
    const TestCertificates* certificates = SharedCertificates(&error);
    ASSERT_NE(certificates, nullptr) << error;
    RealFtpServer* server = TlsServer(c.kind, ServerCertificate::SignedByAuthority, "127.0.0.2", &error,
                                      c.implicitTls ? TlsStart::Implicit : TlsStart::Offered);
    ASSERT_NE(server, nullptr) << error;
    RecordingRelay relay;
    ASSERT_TRUE(relay.Start(server->Address(), server->Port(), &error)) << error;
    TempDir local;
    ASSERT_TRUE(local.Create("lumo-hijack-", &error)) << error;

    EngineSession session;
    session.Ftp().SetPassive(c.mode == DataMode::Passive);
    ASSERT_TRUE(LogInThrough(session, relay, *server,
                             c.implicitTls ? FtpSecurity::ImplicitTls : FtpSecurity::TlsRequired,
                             *certificates))
        << session.Dump();

    TlsTestPeer::Options listener;
    listener.certificateFile = certificates->OtherServerCertificate();
    listener.keyFile = certificates->OtherServerKey();
    listener.behaviour = c.operation == Hijacked::Upload ? TlsTestPeer::Behaviour::Sink
                                                         : TlsTestPeer::Behaviour::SendThenCloseNotify;
    listener.payload = c.operation == Hijacked::Listing ? kPlantedListing : kPlantedFile;
    const std::string name = "hijack-" + HijackName({c, 0}) + ".bin";
    const std::string localFile = local.Path() + "/" + name;
    ASSERT_TRUE(WriteWholeFile(server->RootDir() + "/" + name, PatternBytes(30000, 7)));
    ASSERT_TRUE(WriteWholeFile(localFile, c.operation == Hijacked::Upload ? PatternBytes(30000, 8)
                                                                          : std::string(kLocalFileBefore)));
    session.Ftp().SetRemoteFile(name);
    session.Ftp().SetLocalFile(localFile);
    // The port the server names on 127.0.0.2 may be taken on 127.0.0.1 (by a connection of another test,
    // say): then the listener cannot be put there, the engine finds nobody, and another transfer gets
    // another port.
    std::unique_ptr<DataPortHijacker> hijacker;
    for (int attempt = 1;; ++attempt) {
        hijacker = std::make_unique<DataPortHijacker>(session.Ftp(), relay, listener, server->Address());
        session.Clear();
        switch (c.operation) {
        case Hijacked::Listing:
            session.Ftp().ListDirectory();
            break;
        case Hijacked::Download:
            session.Ftp().RetrieveFile(false);
            break;
        case Hijacked::Upload:
            session.Ftp().StoreFile(false);
            break;
        }
        // Either the engine refuses the data connection, which ends the session, or it takes what comes.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return session.Count(EngineEvent::Quit) > 0 || session.Count(EngineEvent::Ready) > 0 ||
                       session.IndexOf(FtpInfo::ftpiTransferDone) >= 0;
            },
            FtpEventRecorder::kWaitMs))
            << session.Dump();
        if (hijacker->StagingError().empty())
            break;
        ASSERT_LT(attempt, 5) << "the hijack could not be set up: " << hijacker->StagingError();
        ASSERT_TRUE(session.Ftp().FtpConnected()) << session.Dump();
        hijacker.reset();
    }
    ASSERT_NE(hijacker->Listener(), nullptr) << session.Dump();
    const TlsTestPeer& peer = *hijacker->Listener();
    // The listener was reached and its handshake made: only the certificate check stood in its way.
    ASSERT_TRUE(PumpUntil([&] { return peer.Handshakes() >= 1 && peer.ConnectionsEnded() >= 1; },
                          FtpEventRecorder::kWaitMs))
        << session.Dump();

    session.Settle();
    EXPECT_THAT(session.Errors(), ElementsAre(FtpError::ftpeCertificate)) << session.Dump();
    std::string text;
    for (const RecordedEvent& e : session.Events()) {
        if (e.event == EngineEvent::Error)
            text = e.text;
    }
    EXPECT_THAT(text, HasSubstr("the data connection's certificate was another one"));
    std::string listenerFingerprint, serverFingerprint;
    ASSERT_TRUE(
        certificates->Fingerprint(certificates->OtherServerCertificate(), &listenerFingerprint, &error));
    ASSERT_TRUE(certificates->Fingerprint(certificates->ServerCertificate(), &serverFingerprint, &error));
    EXPECT_THAT(text, HasSubstr(listenerFingerprint));
    EXPECT_THAT(text, HasSubstr(serverFingerprint));
    switch (c.operation) {
    case Hijacked::Listing:
        EXPECT_THAT(session.ListingLines(), IsEmpty());
        EXPECT_THAT(session.Ftp().ListingLines(), IsEmpty());
        break;
    case Hijacked::Download:
        EXPECT_EQ(ReadWholeFile(localFile), std::string(kLocalFileBefore));
        break;
    case Hijacked::Upload:
        EXPECT_EQ(peer.SinkBytes(), 0);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DataHijackTest, testing::ValuesIn(HijackCases()), HijackName);

} // namespace
} // namespace lumo::test
