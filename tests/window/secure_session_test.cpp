// Connecting through the real window with an entry's data connection mode and encryption: passive and active
// listings and transfers against pyftpdlib and vsftpd, and servers with a throw-away self-signed certificate,
// where the certificate question decides (refuse, trust once, trust always), a certificate trusted always
// lets the next connect through without a question, and a certificate that changed is refused with a warning;
// an entry with implicit TLS.
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/server_entries.h"
#include "tests/support/test_files.h"
#include "tests/window/window_fixture.h"
#include "window/ftp_error_message.h"
#include "window/log_view.h"
#include "window/pane_view.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <gmock/gmock.h>
#include <sys/stat.h>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// A name of the running test that a file system takes.
std::string TestName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '_';
    }
    return name;
}

// The window's own tests start in the directory they left; the local pane moves it.
class WindowOnRealServer : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        workingDirectory_ = fs::current_path();
        std::string error;
        ASSERT_TRUE(local_.Create("window-secure", &error)) << error;
        ASSERT_TRUE(config_.Create("window-trust", &error)) << error;
    }
    void TearDown() override {
        WindowTest::TearDown();
        std::error_code ignored;
        fs::current_path(workingDirectory_, ignored);
    }

    // An entry for `server` that logs in anonymously where it is told.
    static ServerEntry EntryFor(const RealFtpServer& server, const std::string& initialDir = {}) {
        ServerEntry entry = test::AnonymousEntry("Test server", server.Port(), server.AnonymousPassword());
        entry.InitialDir = initialDir;
        entry.Connections = 0; // transfers over the browsing connection
        return entry;
    }
    // Opens the window on this one entry, with the certificates trusted always in the test's own file.
    void OpenOn(const ServerEntry& entry) {
        WriteServerList({entry});
        OpenWindow();
        window_->SetTrustedCertificates(Trusted());
    }
    TrustedCertificates Trusted() const { return TrustedCertificates(config_.Join("trusted-certificates")); }
    void Connect() { DoubleClickRemote("Test server"); }
    void Disconnect() {
        Control<QPushButton>("Button11")->click();
        ASSERT_TRUE(WaitNotConnected());
    }
    // The connection has ended and the window is back on the server list, idle.
    bool WaitNotConnected() {
        return PumpUntil(
            [&] {
                return window_->ServerListMode() && !window_->Ftp1().FtpConnected() &&
                       !window_->AppBusySet() && !window_->PaneBusy();
            },
            kWaitMs);
    }
    bool WaitSetEnd() {
        return PumpUntil(
            [&] {
                return !window_->Transfers().Running() && !window_->Ftp1().Busy() && !window_->PaneBusy();
            },
            kWaitMs);
    }
    std::vector<std::string> Log() const { return StdLinesOf(LogLines()); }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const ShownMessage& message : questions_.messages)
            texts.push_back(message.text.toStdString());
        return texts;
    }

    TempDir local_;
    TempDir config_;
    fs::path workingDirectory_;
};

// ---- Passive and active data connections

struct ModeCase {
    ServerKind kind;
    bool passive;
};

std::string ModeCaseName(const testing::TestParamInfo<ModeCase>& info) {
    return ServerKindName(info.param.kind) + (info.param.passive ? "_passive" : "_active");
}

class DataModeTest : public WindowOnRealServer, public testing::WithParamInterface<ModeCase> {
protected:
    void SetUp() override {
        WindowOnRealServer::SetUp();
        std::string error;
        server_ = SharedServer(GetParam().kind, &error);
        ASSERT_NE(server_, nullptr) << error;
        remoteDisk_ = fs::path(server_->RootDir()) / TestName();
        fs::remove_all(remoteDisk_);
        ASSERT_TRUE(fs::create_directory(remoteDisk_)) << remoteDisk_;
    }
    void TearDown() override {
        WindowOnRealServer::TearDown();
        std::error_code ignored;
        fs::remove_all(remoteDisk_, ignored);
    }
    std::string RemoteDir() const {
        const std::string login = server_->LoginDirectory();
        return (login == "/" ? std::string() : login) + "/" + remoteDisk_.filename().string();
    }

    RealFtpServer* server_ = nullptr;
    fs::path remoteDisk_;
};

TEST_P(DataModeTest, TheEntrysModeListsDownloadsAndUploads) {
    const std::string down = PatternBytes(300000, 7);
    const std::string up = PatternBytes(123457, 8);
    ASSERT_TRUE(WriteWholeFile(remoteDisk_ / "down.bin", down));
    ASSERT_TRUE(WriteWholeFile(local_.Join("up.bin"), up));
    ServerEntry entry = EntryFor(*server_, RemoteDir());
    entry.Security = ServerSecurity::None;
    entry.Passive = GetParam().passive;
    entry.LocalDir = local_.Path();
    OpenOn(entry);
    Connect();
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_TRUE(window_->Ftp1().Passive() == GetParam().passive);
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), Contains("down.bin"));

    Select(RemoteList(), {"down.bin"});
    Control<QToolButton>("SpeedButton2")->click();
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(CompareFiles(remoteDisk_ / "down.bin", local_.Join("down.bin")), "");

    Select(LocalList(), {"up.bin"});
    Control<QToolButton>("SpeedButton1")->click();
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(CompareFiles(local_.Join("up.bin"), remoteDisk_ / "up.bin"), "");
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), Contains("up.bin"));
    EXPECT_THAT(Messages(), IsEmpty());

    // The listing, the download, the upload and the listing after it: each data connection as the entry says.
    const std::vector<std::string> log = Log();
    const auto count = [&](const char* start) {
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.starts_with(start); });
    };
    if (GetParam().passive) {
        EXPECT_GE(count("EPSV"), 3);
        EXPECT_EQ(count("PORT"), 0);
    } else {
        EXPECT_GE(count("PORT "), 3);
        EXPECT_EQ(count("EPSV"), 0);
    }
    // Plain, as the entry says: no AUTH TLS.
    EXPECT_EQ(count("AUTH"), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, DataModeTest,
                         testing::Values(ModeCase{ServerKind::PyFtpd, true},
                                         ModeCase{ServerKind::Vsftpd, true},
                                         ModeCase{ServerKind::PyFtpd, false},
                                         ModeCase{ServerKind::Vsftpd, false}),
                         ModeCaseName);

// ---- A server whose certificate does not verify

// TLS offered (or implicit) with this certificate; one server of each kind, certificate and start for the
// test binary.
RealFtpServer* TlsServer(ServerKind kind, ServerCertificate certificate, std::string* error,
                         TlsStart start = TlsStart::Offered) {
    return SharedTlsServer(kind, certificate, start, "127.0.0.1", error);
}

class CertificateQuestionTest : public WindowOnRealServer, public testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override {
        WindowOnRealServer::SetUp();
        std::string error;
        certificates_ = SharedCertificates(&error);
        ASSERT_NE(certificates_, nullptr) << error;
        server_ = TlsServer(GetParam(), ServerCertificate::SelfSigned, &error);
        ASSERT_NE(server_, nullptr) << error;
        ASSERT_TRUE(WriteWholeFile(fs::path(server_->RootDir()) / "over-tls.txt", "listed over TLS"));
        ASSERT_TRUE(certificates_->Fingerprint(certificates_->SelfSignedCertificate(), &fingerprint_, &error))
            << error;
    }
    // The entry requires TLS, so that nothing goes in clear before the question is answered.
    void OpenOnTheServer() {
        ServerEntry entry = EntryFor(*server_);
        entry.Security = ServerSecurity::TlsRequired;
        OpenOn(entry);
    }
    std::optional<std::string> StoredFingerprint() const { return StoredFingerprint(*server_); }
    std::optional<std::string> StoredFingerprint(const RealFtpServer& server) const {
        const TrustedCertificates::Lookup lookup = Trusted().TrustedFingerprint("127.0.0.1", server.Port());
        EXPECT_TRUE(lookup.ok) << lookup.error;
        return lookup.fingerprint;
    }
    // A refused connect: the error's message shown, the window back on the server list, nothing sent in
    // clear.
    void ExpectRefused() {
        ASSERT_TRUE(PumpUntil([&] { return !questions_.messages.empty(); }, kWaitMs));
        ASSERT_TRUE(WaitNotConnected());
        EXPECT_THAT(Log(), Not(Contains(StartsWith("USER"))));
        EXPECT_THAT(Log(), Not(Contains(StartsWith("PASS"))));
    }

    const TestCertificates* certificates_ = nullptr;
    RealFtpServer* server_ = nullptr;
    std::string fingerprint_;
};

TEST_P(CertificateQuestionTest, RefusedTheConnectionEndsWithTheReasonAndTheFingerprint) {
    OpenOnTheServer();
    questions_.certificateAnswers = {CertificateChoice::Refuse};
    Connect();
    ASSERT_NO_FATAL_FAILURE(ExpectRefused());

    ASSERT_EQ(questions_.certificatesAsked.size(), 1u);
    const UntrustedCertificate& asked = questions_.certificatesAsked[0];
    EXPECT_EQ(asked.host, "127.0.0.1");
    EXPECT_EQ(asked.port, server_->Port());
    EXPECT_EQ(asked.sha256Fingerprint.toStdString(), fingerprint_);
    EXPECT_THAT(asked.subject.toStdString(), AllOf(HasSubstr("localhost"), HasSubstr("Lumo Self-Signed")));
    EXPECT_EQ(asked.issuer, asked.subject); // self-signed
    EXPECT_THAT(asked.problem.toStdString(), HasSubstr("self-signed"));
    EXPECT_FALSE(asked.validFrom.isEmpty());
    EXPECT_FALSE(asked.validUntil.isEmpty());

    ASSERT_EQ(questions_.messages.size(), 1u);
    const std::string message = questions_.messages[0].text.toStdString();
    EXPECT_THAT(message, StartsWith(FtpErrorMessage(FtpError::ftpeCertificate, "")));
    EXPECT_THAT(message, HasSubstr(fingerprint_));
    EXPECT_THAT(Log(), Contains(AllOf(StartsWith("  "), HasSubstr(fingerprint_))));
    EXPECT_EQ(StoredFingerprint(), std::nullopt);
    EXPECT_FALSE(fs::exists(Trusted().File()));
}

TEST_P(CertificateQuestionTest, TrustedOnceItConnectsAndTheNextConnectAsksAgain) {
    OpenOnTheServer();
    questions_.certificateAnswers = {CertificateChoice::TrustOnce, CertificateChoice::TrustOnce};
    Connect();
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), Contains("over-tls.txt"));
    EXPECT_TRUE(window_->Ftp1().TlsEstablished());
    EXPECT_TRUE(window_->Ftp1().DataProtected());
    EXPECT_THAT(Log(), Contains(HasSubstr("trusted for this session")));
    EXPECT_EQ(questions_.certificatesAsked.size(), 1u);
    EXPECT_THAT(Messages(), IsEmpty());

    ASSERT_NO_FATAL_FAILURE(Disconnect());
    Connect();
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_EQ(questions_.certificatesAsked.size(), 2u);
    EXPECT_EQ(StoredFingerprint(), std::nullopt);
}

TEST_P(CertificateQuestionTest, TrustedAlwaysItIsKeptAndTheNextConnectAsksNothing) {
    OpenOnTheServer();
    questions_.certificateAnswers = {CertificateChoice::TrustAlways};
    Connect();
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_EQ(questions_.certificatesAsked.size(), 1u);
    EXPECT_EQ(StoredFingerprint(), fingerprint_);
    struct stat status {};
    ASSERT_EQ(::stat(Trusted().File().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_THAT(Log(), Contains(AllOf(HasSubstr("trusted always"), HasSubstr(fingerprint_))));

    EXPECT_THAT(Messages(), IsEmpty());

    ASSERT_NO_FATAL_FAILURE(Disconnect());
    // What the end of the first session said (vsftpd ends a TLS session without its closing alert) is not
    // this connect's.
    const std::size_t messagesBefore = questions_.messages.size();
    Connect();
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_EQ(questions_.certificatesAsked.size(), 1u);
    EXPECT_THAT(Log(), Contains(HasSubstr("trusted by its SHA-256 fingerprint " + fingerprint_)));
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), Contains("over-tls.txt"));
    EXPECT_EQ(questions_.messages.size(), messagesBefore) << testing::PrintToString(Messages());
}

// A connect by hand learns the server from the host name question and finds its certificate there too.
TEST_P(CertificateQuestionTest, AConnectByHandFindsTheCertificateTrustedForTheServer) {
    ASSERT_TRUE(Trusted().TrustAlways("127.0.0.1", server_->Port(), fingerprint_).change ==
                TrustedCertificates::Change::Added);
    OpenOnTheServer();
    RemoteList()->SelectionModel()->clear();
    questions_.connectionAnswers.push_back(
        ConnectionDetails{QString("127.0.0.1:%1").arg(server_->Port()), 21, "anonymous",
                          QString::fromStdString(server_->AnonymousPassword())});
    Control<QPushButton>("ConnectBtn")->click();
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_EQ(questions_.connectionsAsked.size(), 1u);
    EXPECT_THAT(questions_.certificatesAsked, IsEmpty());
    EXPECT_TRUE(window_->Ftp1().TlsEstablished());
    EXPECT_TRUE(window_->Ftp1().Passive()); // as a new entry connects
}

TEST_P(CertificateQuestionTest, AChangedCertificateIsRefusedWithTheWarningAndTheTrustedOneKept) {
    std::string before, error;
    ASSERT_TRUE(certificates_->Fingerprint(certificates_->ServerCertificate(), &before, &error)) << error;
    ASSERT_NE(before, fingerprint_);
    ASSERT_TRUE(Trusted().TrustAlways("127.0.0.1", server_->Port(), before).change ==
                TrustedCertificates::Change::Added);
    OpenOnTheServer();
    questions_.certificateAnswers = {CertificateChoice::TrustAlways}; // never asked
    Connect();
    ASSERT_NO_FATAL_FAILURE(ExpectRefused());
    EXPECT_THAT(questions_.certificatesAsked, IsEmpty());

    const auto warning =
        AllOf(HasSubstr("WARNING"), HasSubstr("changed"), HasSubstr(before), HasSubstr(fingerprint_));
    EXPECT_THAT(Log(), Contains(AllOf(StartsWith("  WARNING"), warning)));
    EXPECT_THAT(Log(), Contains(HasSubstr(Trusted().File().string())));
    ASSERT_EQ(questions_.messages.size(), 1u);
    EXPECT_THAT(questions_.messages[0].text.toStdString(), warning);
    EXPECT_EQ(StoredFingerprint(), before);
}

// A server trusted by hand that now shows a certificate an authority vouches for: the session goes on
// with it, and the question decides whether it replaces the one trusted always.
TEST_P(CertificateQuestionTest, AVerifyingCertificateWhereAnotherIsTrustedReplacesItOnlyWhenTheUserSaysSo) {
    std::string error, now;
    RealFtpServer* renewed = TlsServer(GetParam(), ServerCertificate::SignedByAuthority, &error);
    ASSERT_NE(renewed, nullptr) << error;
    ASSERT_TRUE(certificates_->Fingerprint(certificates_->ServerCertificate(), &now, &error)) << error;
    const std::string before = fingerprint_;
    ASSERT_TRUE(Trusted().TrustAlways("127.0.0.1", renewed->Port(), before).change ==
                TrustedCertificates::Change::Added);
    ServerEntry entry = EntryFor(*renewed);
    entry.Security = ServerSecurity::TlsRequired;
    OpenOn(entry);
    window_->Ftp1().SetCaFile(certificates_->CaFile());
    const QString server = QString("127.0.0.1 port %1").arg(renewed->Port());

    questions_.confirmAnswers = {false, true};
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "kept");
        const std::size_t asked = questions_.confirmAsked.size();
        Connect();
        ASSERT_TRUE(WaitLoggedIn());
        ASSERT_TRUE(PumpUntil([&] { return questions_.confirmAsked.size() == asked + 1; }, kWaitMs));
        ASSERT_TRUE(WaitAnswered());
        const AskedConfirmation& question = questions_.confirmAsked.back();
        EXPECT_EQ(question.caption, "Certificate changed");
        EXPECT_THAT(
            question.text.toStdString(),
            AllOf(StartsWith("The certificate of " + server.toStdString() + " has changed; it verifies"),
                  HasSubstr(before), HasSubstr(now), HasSubstr("Subject: "), HasSubstr("Issuer: "),
                  HasSubstr("Valid from ")));
        EXPECT_THAT(Log(), Contains(AllOf(StartsWith("  WARNING"), HasSubstr(before), HasSubstr(now))));
        EXPECT_EQ(window_->Session(), SessionState::Connected) << "the session goes on either way";
        EXPECT_THAT(questions_.messages, IsEmpty());
        if (replace) {
            EXPECT_EQ(StoredFingerprint(*renewed), now);
            EXPECT_THAT(Log(), Contains(AllOf(HasSubstr(now), HasSubstr("in place of"))));
        } else {
            EXPECT_EQ(StoredFingerprint(*renewed), before);
            EXPECT_THAT(Log(), Contains(AllOf(HasSubstr(before), HasSubstr("stays the one trusted always"))));
        }
        ASSERT_NO_FATAL_FAILURE(Disconnect());
    }
    // Trusted now: nothing to ask.
    Connect();
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_EQ(questions_.confirmAsked.size(), 2u);
    const std::vector<std::string> log = Log();
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& line) { return line.find("WARNING") != std::string::npos; }),
        2)
        << "one warning for each of the two sessions before";
}

INSTANTIATE_TEST_SUITE_P(Servers, CertificateQuestionTest, BothServers(), ServerKindNamer());

// ---- Implicit TLS

class ImplicitTlsTest : public WindowOnRealServer, public testing::WithParamInterface<ServerKind> {};

// TLS from the first byte: the certificate question before anything is said, then the login and the
// listing over TLS, with no AUTH TLS.
TEST_P(ImplicitTlsTest, TheEntryConnectsWithTlsFromTheFirstByte) {
    std::string error;
    RealFtpServer* server = TlsServer(GetParam(), ServerCertificate::SelfSigned, &error, TlsStart::Implicit);
    ASSERT_NE(server, nullptr) << error;
    ASSERT_TRUE(WriteWholeFile(fs::path(server->RootDir()) / "implicit.txt", "listed over implicit TLS"));
    ServerEntry entry = EntryFor(*server);
    entry.Security = ServerSecurity::ImplicitTls;
    OpenOn(entry);
    questions_.certificateAnswers = {CertificateChoice::TrustOnce};
    Connect();
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), Contains("implicit.txt"));
    EXPECT_TRUE(window_->Ftp1().TlsEstablished());
    EXPECT_TRUE(window_->Ftp1().DataProtected());
    EXPECT_EQ(questions_.certificatesAsked.size(), 1u);
    EXPECT_THAT(Log(), Not(Contains(StartsWith("AUTH"))));
    EXPECT_THAT(Messages(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Servers, ImplicitTlsTest, BothServers(), ServerKindNamer());

} // namespace
} // namespace lumo::test
