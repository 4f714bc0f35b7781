// Implicit TLS (TLS from the first byte, as on port 990) against vsftpd (implicit_ssl) and pyftpdlib behind
// a listener that starts TLS at once: the login's commands, the certificate checked before the greeting is
// read, a server that speaks no TLS on its port, and the port a session without one goes to. The transfers
// themselves run over implicit TLS in the transfer, listing and abort suites (their ImplicitTls
// instances), and a foreign data connection is refused in the data hijack table of real_server_tls_test.
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumo::test {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

class ImplicitTlsTest : public testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override {
        std::string error;
        certificates_ = SharedCertificates(&error);
        ASSERT_NE(certificates_, nullptr) << error;
        ASSERT_TRUE(local_.Create("lumo-implicit-", &error)) << error;
    }

    RealFtpServer* StartedServer(std::optional<ServerCertificate> certificate) {
        std::string error;
        // Implicit, or in clear.
        RealFtpServer* server =
            SharedTlsServer(GetParam(), certificate, TlsStart::Implicit, "127.0.0.1", &error);
        EXPECT_NE(server, nullptr) << error;
        return server;
    }

    // pyftpdlib's alice, whose password TLS is there to protect; vsftpd's anonymous login and its token.
    bool LogIn(EngineSession& session, const RealFtpServer& server) const {
        session.Ftp().SetSecurity(FtpSecurity::ImplicitTls);
        session.Ftp().SetCaFile(certificates_->CaFile());
        const bool alice = server.Name() == "pyftpdlib";
        return session.LoginTo(server, alice ? "alice" : "anonymous",
                               alice ? "secret" : server.AnonymousPassword());
    }

    std::string FingerprintOf(const std::string& certificateFile) const {
        std::string fingerprint, error;
        EXPECT_TRUE(certificates_->Fingerprint(certificateFile, &fingerprint, &error)) << error;
        return fingerprint;
    }

    // The session ended before anything was sent, with this error.
    static void ExpectEndedBeforeAnythingWasSent(EngineSession& session, FtpError error) {
        ASSERT_TRUE(session.WaitFor(EngineEvent::Quit)) << session.Dump();
        session.Settle();
        EXPECT_THAT(session.Errors(), ElementsAre(error)) << session.Dump();
        EXPECT_EQ(session.Count(EngineEvent::LoggedIn), 0);
        EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), IsEmpty()) << session.Dump();
        EXPECT_FALSE(session.Ftp().FtpConnected());
    }

    static std::string ErrorText(const EngineSession& session) {
        for (const RecordedEvent& e : session.Events()) {
            if (e.event == EngineEvent::Error)
                return e.text;
        }
        return {};
    }

    const TestCertificates* certificates_ = nullptr;
    TempDir local_;
};

// No AUTH TLS: the greeting already came over TLS, the user name goes first, then the data channel's
// protection; a listing and a download move over it.
TEST_P(ImplicitTlsTest, LoginSpeaksTlsFromTheFirstByteAndProtectsTheDataChannel) {
    RealFtpServer* server = StartedServer(ServerCertificate::SignedByAuthority);
    ASSERT_NE(server, nullptr);
    EngineSession session;
    ASSERT_TRUE(LogIn(session, *server)) << session.Dump();
    const std::vector<std::string> sent = session.InfoTexts(FtpInfo::ftpiSent);
    ASSERT_FALSE(sent.empty());
    EXPECT_THAT(sent.front(), StartsWith("USER "));
    EXPECT_THAT(sent, Not(Contains(StartsWith("AUTH"))));
    EXPECT_THAT(sent, Contains("PBSZ 0\r\n"));
    EXPECT_THAT(sent, Contains("PROT P\r\n"));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiReceived), Contains(StartsWith("220 ")));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiNote),
                Contains(HasSubstr("the connection is encrypted; the server's certificate verified")));
    EXPECT_TRUE(session.Ftp().TlsEstablished());
    EXPECT_TRUE(session.Ftp().DataProtected());

    const std::string name = "implicit-" + ServerKindName(GetParam()) + ".bin";
    ASSERT_TRUE(WriteWholeFile(server->RootDir() + "/" + name, PatternBytes(90000, 3)));
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        session.Ftp().SetPassive(passive);
        session.Clear();
        session.Ftp().ListDirectory();
        ASSERT_TRUE(session.WaitFor(EngineEvent::ListingDone)) << session.Dump();
        EXPECT_EQ(session.SuccessAt(EngineEvent::ListingDone), true) << session.Dump();
        EXPECT_THAT(session.Ftp().ListingFiles(), Contains(name));
        session.Ftp().SetRemoteFile(name);
        session.Ftp().SetLocalFile(local_.Path() + "/" + name);
        session.Clear();
        session.Ftp().RetrieveFile(false);
        ASSERT_TRUE(session.WaitFor(EngineEvent::FileReceived)) << session.Dump();
        EXPECT_EQ(session.SuccessAt(EngineEvent::FileReceived), true) << session.Dump();
        EXPECT_EQ(CompareFiles(server->RootDir() + "/" + name, local_.Path() + "/" + name), "");
    }
}

// The certificate is checked before a word of FTP: refused, nothing is sent, not even the user name.
TEST_P(ImplicitTlsTest, CertificateForAnotherNameIsRefusedBeforeAnythingIsSent) {
    RealFtpServer* server = StartedServer(ServerCertificate::WrongName);
    ASSERT_NE(server, nullptr);
    EngineSession session;
    EXPECT_FALSE(LogIn(session, *server));
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeAnythingWasSent(session, FtpError::ftpeCertificate));
    EXPECT_THAT(ErrorText(session), HasSubstr(FingerprintOf(certificates_->WrongNameCertificate())));
}

TEST_P(ImplicitTlsTest, SelfSignedCertificateIsRefusedThenTrustedByItsFingerprint) {
    RealFtpServer* server = StartedServer(ServerCertificate::SelfSigned);
    ASSERT_NE(server, nullptr);
    {
        EngineSession session;
        EXPECT_FALSE(LogIn(session, *server));
        ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeAnythingWasSent(session, FtpError::ftpeCertificate));
    }
    EngineSession session;
    session.Ftp().SetTrustedFingerprint(FingerprintOf(certificates_->SelfSignedCertificate()));
    EXPECT_TRUE(LogIn(session, *server)) << session.Dump();
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiNote),
                Contains(HasSubstr("trusted by its SHA-256 fingerprint")));
}

// A port that greets in clear is no implicit TLS port: the handshake fails and nothing is sent.
TEST_P(ImplicitTlsTest, ServerWithoutTlsOnItsPortFailsTheHandshake) {
    RealFtpServer* server = StartedServer(std::nullopt);
    ASSERT_NE(server, nullptr);
    EngineSession session;
    EXPECT_FALSE(LogIn(session, *server));
    ASSERT_NO_FATAL_FAILURE(ExpectEndedBeforeAnythingWasSent(session, FtpError::ftpeTls));
    EXPECT_THAT(ErrorText(session), HasSubstr("handshake failed"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ImplicitTlsTest, BothServers(), ServerKindNamer());

// Without a port the session goes where its kind of FTP listens.
TEST(ImplicitTlsPortTest, PortZeroIsTheImplicitPortOrFtpsOwn) {
    for (const auto& [security, port] : {std::pair{FtpSecurity::ImplicitTls, TLumoFtp::kImplicitTlsPort},
                                         std::pair{FtpSecurity::TlsRequired, TLumoFtp::kFtpPort},
                                         std::pair{FtpSecurity::None, TLumoFtp::kFtpPort}}) {
        SCOPED_TRACE(static_cast<int>(security));
        FtpEventRecorder session;
        session.Ftp().SetSecurity(security);
        session.Ftp().SetFtpServer("127.0.0.1");
        session.Ftp().SetFtpPort(0);
        session.Ftp().SetTimeOutConnect(1);
        session.Ftp().Login();
        EXPECT_EQ(session.Ftp().FtpPort(), port);
    }
}

} // namespace
} // namespace lumo::test
