// The driver over TLS against vsftpd and pyftpdlib with certificates of the test authority:
// ftpes:// (explicit) and ftps:// (implicit) downloads and uploads with the certificate checked (--cafile),
// self-signed certificates trusted by --trust or by the user's trusted-certificates file, a changed
// certificate refused with a warning, and
// --tls=try and --tls=require against a server without TLS. The user's configuration folder is one of
// the test's own, so nothing of the machine's user is read.
#include "stores/trusted_certificates.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/pyftpd_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/vsftpd_server.h"
#include "tests/tools/driver_run.h"
#include "tests/tools/url_text.h"

#include <algorithm>
#include <cctype>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace lumo::cli {
namespace {

using lumo::test::PatternBytes;
using lumo::test::ReadWholeFile;
using lumo::test::SameBytes;
using lumo::test::ServerCertificate;
using lumo::test::ServerKind;
using lumo::test::WriteWholeFile;
using test::Outcome;
using test::PercentEncoded;
using test::RunDriver;
using ::testing::HasSubstr;
using ::testing::Not;

// The tests start a server first, with StartServer or StartTlsServer: User, Password, Url,
// ServedPath and Get all go through server_, which is null until then.
class CliTlsBase : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Shared and not owned by the fixture: certificates_ is a plain pointer, null on failure,
        // and the reason is in error.
        certificates_ = lumo::test::SharedCertificates(&error);
        ASSERT_NE(certificates_, nullptr) << error;
        ASSERT_TRUE(local_.Create("lumo-cli-tls-", &error)) << error;
        ASSERT_TRUE(config_.Create("lumo-cli-config-", &error)) << error;
        // Set before any store is opened, so that the test's TrustedCertificates and the driver
        // both work in this folder.
        configHome_ =
            std::make_unique<lumo::test::ScopedEnvironment>("XDG_CONFIG_HOME", config_.Path().c_str());
    }

    // Without a value in tls the server speaks no TLS. A second call in the same test replaces the
    // server: the old one is destroyed by the assignment, before Start is called on the new one.
    void StartServer(ServerKind kind, std::optional<lumo::test::FtpServerTls> tls) {
        lumo::test::FtpServerOptions options;
        options.tls = std::move(tls);
        if (kind == ServerKind::PyFtpd)
            server_ = std::make_unique<lumo::test::PyFtpdServer>(options);
        else
            server_ = std::make_unique<lumo::test::VsftpdServer>(options);
        std::string error;
        // A failed start leaves this function only. The tests therefore call it inside
        // ASSERT_NO_FATAL_FAILURE; otherwise they would go on against a server that is not there.
        ASSERT_TRUE(server_->Start(&error)) << error;
        // As a script gives it: out of the URL, where other users could read it. The last server's goes
        // first, so that it does not put back what was before it.
        password_.reset();
        // Password() asks the server, so this has to come after server_ is set.
        password_ = std::make_unique<lumo::test::ScopedEnvironment>(kPasswordVariable, Password().c_str());
    }
    // For TLS asked for with AUTH TLS. Implicit TLS goes through StartServer with
    // TlsStart::Implicit instead.
    void StartTlsServer(ServerKind kind, ServerCertificate certificate, bool required = true) {
        StartServer(kind, lumo::test::TlsWith(*certificates_, certificate, required));
    }

    // pyftpdlib's alice, whose password TLS is there to protect; vsftpd's anonymous login and its token.
    std::string User() const { return server_->Name() == "pyftpdlib" ? "alice" : "anonymous"; }
    // Chosen by the same name as in User(), so that the two stay a matching pair; a new kind of
    // server needs a branch in both.
    std::string Password() const {
        return server_->Name() == "pyftpdlib" ? "secret" : server_->AnonymousPassword();
    }
    std::string Url(const std::string& scheme, const std::string& path) const {
        // The user is in the URL and the password is not: it comes from the environment. The host
        // must be written as in the calls of TrustAlways, since trust is stored under host and
        // port.
        return scheme + "://" + User() + "@127.0.0.1:" + std::to_string(server_->Port()) + "/" + path;
    }
    std::string ServedPath(const std::string& name) const { return server_->RootDir() + "/" + name; }
    std::string LocalPath(const std::string& name) const { return local_.Path() + "/" + name; }

    std::string FingerprintOf(const std::string& certificateFile) const {
        std::string fingerprint, error;
        // Recorded without stopping the test, as a function that returns a value cannot use
        // ASSERT.
        EXPECT_TRUE(certificates_->Fingerprint(certificateFile, &fingerprint, &error)) << error;
        return fingerprint;
    }

    // A download of a file put on the server: whether it arrived whole.
    Outcome Get(std::vector<std::string> options) {
        EXPECT_TRUE(WriteWholeFile(ServedPath("down.bin"), PatternBytes(50000, 4)));
        // Some tests download several times; with the last file gone, a run that wrote nothing
        // cannot pass on the old copy.
        std::remove(LocalPath("down.bin").c_str());
        // The caller's options go before the command, which is why the rest is appended. The
        // scheme is ftpes, so this helper fits explicit TLS.
        options.insert(options.end(), {"get", Url("ftpes", "down.bin"), LocalPath("down.bin")});
        Outcome outcome = RunDriver(options);
        // A failed run is not an error here: several tests expect a refusal and judge the status
        // themselves.
        if (outcome.status == kExitSuccess) {
            EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("down.bin")), PatternBytes(50000, 4)));
        }
        return outcome;
    }

    const lumo::test::TestCertificates* certificates_ = nullptr;
    std::unique_ptr<lumo::test::RealFtpServer> server_;
    lumo::test::TempDir local_;
    lumo::test::TempDir config_;
    std::unique_ptr<lumo::test::ScopedEnvironment> configHome_;
    // The last member and so the first destroyed: both variables are put back before the folders
    // and the server go.
    std::unique_ptr<lumo::test::ScopedEnvironment> password_;
};

struct ModeCase {
    ServerKind kind;
    std::string option;
};

// GoogleTest finds this by the type's namespace and prints the row in words where it would
// otherwise show raw bytes.
void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << lumo::test::ServerKindName(c.kind) << " " << c.option;
}

class CliTlsModeTest : public CliTlsBase, public testing::WithParamInterface<ModeCase> {};

TEST_P(CliTlsModeTest, FtpesDownloadsAndUploadsWithTheCertificateChecked) {
    ASSERT_NO_FATAL_FAILURE(StartTlsServer(GetParam().kind, ServerCertificate::SignedByAuthority));
    // Different lengths and seeds, so that the two files cannot be taken for each other, and
    // neither length is a multiple of 1024, so the last block is a partial one.
    const std::string down = PatternBytes(300007, 8);
    const std::string up = PatternBytes(200003, 9);
    ASSERT_TRUE(WriteWholeFile(ServedPath("down.bin"), down));
    ASSERT_TRUE(WriteWholeFile(LocalPath("up.bin"), up));
    // Shared by both runs. With --log the dialogue is on standard error: "> " before what the
    // driver sends, "< " before the replies, "* " before its own remarks.
    const std::vector<std::string> options = {GetParam().option, "--log", "--cafile",
                                              certificates_->CaFile()};

    std::vector<std::string> get = options;
    get.insert(get.end(), {"get", Url("ftpes", "down.bin"), LocalPath("down.bin")});
    const Outcome got = RunDriver(get);
    ASSERT_EQ(got.status, kExitSuccess) << got.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("down.bin")), down));
    EXPECT_THAT(got.out, HasSubstr("bytes=300007 "));
    // AUTH TLS right after the greeting, the certificate checked before the user name goes out.
    const std::size_t auth = got.err.find("\n> AUTH TLS\n< 234");
    const std::size_t verified =
        got.err.find("\n* TLS: the connection is encrypted; the server's certificate verified");
    // The first line sent at all has to be AUTH TLS, so nothing went out in clear before it.
    EXPECT_EQ(got.err.find("\n> "), auth) << got.err;
    // A text that is not found has the position npos, the largest there is. A missing AUTH TLS
    // therefore fails this comparison, and a missing verification fails the next.
    EXPECT_LT(auth, verified) << got.err;
    EXPECT_LT(verified, got.err.find("\n> USER ")) << got.err;
    // PROT P asks for encrypted data connections. Without it the files would travel in clear
    // although the commands are encrypted.
    EXPECT_THAT(got.err, HasSubstr("\n> PROT P\n< 200"));

    std::vector<std::string> put = options;
    put.insert(put.end(), {"put", LocalPath("up.bin"), Url("ftpes", "up.bin")});
    const Outcome stored = RunDriver(put);
    ASSERT_EQ(stored.status, kExitSuccess) << stored.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("up.bin")), up));
    // vsftpd's greeting names its password on purpose; no line we sent may.
    std::istringstream lines(stored.err);
    for (std::string line; std::getline(lines, line);) {
        // Only lines sent are searched, as a greeting that holds the password would otherwise fail
        // the test.
        if (line.starts_with("> ")) {
            EXPECT_THAT(line, Not(HasSubstr(Password())));
        }
    }
}

// ftps:// is TLS from the first byte: the handshake, with the certificate checked, before the greeting;
// no AUTH TLS, and PROT P for the data connections.
TEST_P(CliTlsModeTest, FtpsDownloadsAndUploadsOverImplicitTls) {
    // StartServer is called directly because StartTlsServer has no way to ask for implicit TLS.
    ASSERT_NO_FATAL_FAILURE(
        StartServer(GetParam().kind, lumo::test::TlsWith(*certificates_, ServerCertificate::SignedByAuthority,
                                                         lumo::test::TlsStart::Implicit)));
    const std::string down = PatternBytes(300007, 8);
    const std::string up = PatternBytes(200003, 9);
    ASSERT_TRUE(WriteWholeFile(ServedPath("down.bin"), down));
    ASSERT_TRUE(WriteWholeFile(LocalPath("up.bin"), up));
    const std::vector<std::string> options = {GetParam().option, "-v", "--cafile", certificates_->CaFile()};

    std::vector<std::string> get = options;
    get.insert(get.end(), {"get", Url("ftps", "down.bin"), LocalPath("down.bin")});
    const Outcome got = RunDriver(get);
    ASSERT_EQ(got.status, kExitSuccess) << got.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("down.bin")), down));
    const std::size_t verified =
        got.err.find("\n* TLS: the connection is encrypted; the server's certificate verified");
    EXPECT_NE(verified, std::string::npos) << got.err;
    // 220 is the greeting. With ftpes it comes in clear ahead of TLS; here it must come after the
    // certificate was verified.
    EXPECT_LT(verified, got.err.find("\n< 220")) << got.err;
    // The connection is encrypted already, so asking for TLS again would be wrong. PROT P is still
    // needed, as the data connections are separate ones.
    EXPECT_THAT(got.err, Not(HasSubstr("> AUTH TLS")));
    EXPECT_THAT(got.err, HasSubstr("\n> PROT P\n< 200"));

    std::vector<std::string> put = options;
    put.insert(put.end(), {"put", LocalPath("up.bin"), Url("ftps", "up.bin")});
    const Outcome stored = RunDriver(put);
    ASSERT_EQ(stored.status, kExitSuccess) << stored.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("up.bin")), up));
}

// Each server with each direction of the data connection: with --passive the driver connects to
// the server, with --active the server connects back.
INSTANTIATE_TEST_SUITE_P(
    Modes, CliTlsModeTest,
    testing::Values(ModeCase{ServerKind::PyFtpd, "--passive"}, ModeCase{ServerKind::PyFtpd, "--active"},
                    ModeCase{ServerKind::Vsftpd, "--passive"}, ModeCase{ServerKind::Vsftpd, "--active"}),
    [](const testing::TestParamInfo<ModeCase>& row) {
        // GoogleTest allows only letters, digits and underscores in a name, so the two dashes are
        // cut off: "--passive" ends the name as "_passive".
        return lumo::test::ServerKindName(row.param.kind) + "_" + row.param.option.substr(2);
    });

class CliTlsTest : public CliTlsBase, public testing::WithParamInterface<ServerKind> {};

TEST_P(CliTlsTest, AuthorityNotGivenMeansTheCertificateIsRefused) {
    ASSERT_NO_FATAL_FAILURE(StartTlsServer(GetParam(), ServerCertificate::SignedByAuthority));
    // No --cafile: the certificate is a good one, but nothing tells the driver about the authority
    // that signed it.
    const Outcome outcome = Get({});
    EXPECT_EQ(outcome.status, kExitTls);
    EXPECT_TRUE(outcome.err.starts_with("lumoftp-cli: the server's certificate was refused: "))
        << outcome.err;
    // The refusal shows the fingerprint, which is what a user needs in order to compare it and
    // give it to --trust.
    EXPECT_THAT(outcome.err, HasSubstr(FingerprintOf(certificates_->ServerCertificate())));
    EXPECT_TRUE(outcome.err.ends_with(" (error 29)\n")) << outcome.err;
}

TEST_P(CliTlsTest, SelfSignedCertificateIsTrustedByTheFingerprintGiven) {
    ASSERT_NO_FATAL_FAILURE(StartTlsServer(GetParam(), ServerCertificate::SelfSigned));
    const std::string fingerprint = FingerprintOf(certificates_->SelfSignedCertificate());
    // Refused first without --trust, so that the successes below can be put down to the option
    // alone.
    const Outcome refused = Get({});
    EXPECT_EQ(refused.status, kExitTls);
    EXPECT_THAT(refused.err, HasSubstr("self-signed"));
    EXPECT_THAT(refused.err, HasSubstr(fingerprint));

    // The same fingerprint as a user may type it: "AB:CD:EF" becomes "abcdef". Both forms have to
    // be accepted.
    std::string typed = fingerprint;
    std::erase(typed, ':');
    // The character is taken as unsigned because tolower is undefined for negative values.
    std::transform(typed.begin(), typed.end(), typed.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const std::string& given : {fingerprint, typed}) {
        SCOPED_TRACE(given);
        const Outcome trusted = Get({"--trust", given});
        EXPECT_EQ(trusted.status, kExitSuccess) << trusted.err;
    }
}

TEST_P(CliTlsTest, FingerprintTrustedAlwaysInTheUsersFileIsUsed) {
    ASSERT_NO_FATAL_FAILURE(StartTlsServer(GetParam(), ServerCertificate::SelfSigned));
    TrustedCertificates store = TrustedCertificates::ForThisUser();
    // rfind from position 0 finds the folder only at the very start of the path. The check stands
    // before the first write, so that a store outside the test's folder stops the test before it
    // is changed.
    ASSERT_EQ(store.File().string().rfind(config_.Path(), 0), 0u) << store.File();
    const TrustedCertificates::Update added = store.TrustAlways(
        "127.0.0.1", server_->Port(), FingerprintOf(certificates_->SelfSignedCertificate()));
    ASSERT_EQ(added.change, TrustedCertificates::Change::Added) << added.error;
    // Nothing about trust is given on the command line, so a success can come from the file alone.
    // --log is there for the remark checked below.
    const Outcome outcome = Get({"--log"});
    EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("trusted by its SHA-256 fingerprint"));
}

TEST_P(CliTlsTest, ChangedCertificateIsRefusedWithAWarning) {
    ASSERT_NO_FATAL_FAILURE(StartTlsServer(GetParam(), ServerCertificate::SelfSigned));
    // This certificate is not served in this test; its fingerprint plays the one trusted earlier,
    // while the server shows the self-signed one.
    const std::string trusted = FingerprintOf(certificates_->WrongNameCertificate());
    const std::string shown = FingerprintOf(certificates_->SelfSignedCertificate());
    TrustedCertificates store = TrustedCertificates::ForThisUser();
    ASSERT_EQ(store.TrustAlways("127.0.0.1", server_->Port(), trusted).change,
              TrustedCertificates::Change::Added);
    // Trusted in the file, or given on the command line: either way the certificate is not that one.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--trust", trusted}}) {
        SCOPED_TRACE(options.empty() ? "from the file" : "--trust");
        // The entry in the file is there in both runs. The second gives the same fingerprint with
        // --trust too, and that must not soften the refusal.
        const Outcome outcome = Get(options);
        EXPECT_EQ(outcome.status, kExitTls);
        EXPECT_THAT(outcome.err, HasSubstr("WARNING: the server's certificate has changed"));
        // Both fingerprints are named, the trusted and the shown one, so that the user can compare
        // them.
        EXPECT_THAT(outcome.err, HasSubstr(trusted));
        EXPECT_THAT(outcome.err, HasSubstr(shown));
    }
    // The file's trust is the user's to change: the driver only reads it.
    EXPECT_EQ(store.TrustedFingerprint("127.0.0.1", server_->Port()).fingerprint, trusted);
}

TEST_P(CliTlsTest, TryAndRequireAgainstAServerWithoutTls) {
    ASSERT_NO_FATAL_FAILURE(StartServer(GetParam(), std::nullopt));
    ASSERT_TRUE(WriteWholeFile(ServedPath("plain.txt"), "in clear"));
    // Here the password is part of the URL, so it is percent-encoded: a character such as "@" in
    // it would otherwise end the login part too early.
    const std::string url = "ftp://anonymous:" + PercentEncoded(server_->AnonymousPassword()) +
                            "@127.0.0.1:" + std::to_string(server_->Port()) + "/plain.txt";

    // With --tls=try a server that has no TLS is still used, and the log says that the session is
    // not encrypted.
    const Outcome tried = RunDriver({"--log", "--tls=try", "get", url, LocalPath("plain.txt")});
    ASSERT_EQ(tried.status, kExitSuccess) << tried.err;
    EXPECT_EQ(ReadWholeFile(LocalPath("plain.txt")), "in clear");
    EXPECT_THAT(tried.err, HasSubstr("\n* The server does not offer TLS"));
    EXPECT_THAT(tried.err, HasSubstr("the session goes on unencrypted"));

    // Two ways to insist on TLS. The second drops the first three characters of the URL, "ftp",
    // and puts "ftpes" in their place, so the rest stays the same.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--log", "--tls=require", "get", url, LocalPath("never.txt")},
          {"--log", "get", "ftpes" + url.substr(3), LocalPath("never.txt")}}) {
        SCOPED_TRACE(args[1]);
        const Outcome required = RunDriver(args);
        EXPECT_EQ(required.status, kExitTls);
        EXPECT_THAT(required.err, HasSubstr("lumoftp-cli: TLS failed: the server does not offer TLS"));
        EXPECT_TRUE(required.err.ends_with(" (error 30)\n")) << required.err;
        // The driver gives up before the login, so neither the user name nor the password went out
        // in clear.
        EXPECT_THAT(required.err, Not(HasSubstr("> USER")));
    }
}

// Without --log too: a user who asked for TLS where offered learns every time that it was not.
TEST_P(CliTlsTest, TryModeSaysOnStandardErrorThatTheSessionGoesOnInClear) {
    ASSERT_NO_FATAL_FAILURE(StartServer(GetParam(), std::nullopt));
    ASSERT_TRUE(WriteWholeFile(ServedPath("plain.txt"), "in clear"));
    const std::string url = "ftp://anonymous:" + PercentEncoded(server_->AnonymousPassword()) +
                            "@127.0.0.1:" + std::to_string(server_->Port()) + "/plain.txt";
    // Twice, to show that the warning is not given once and then remembered.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const Outcome outcome = RunDriver({"--tls=try", "get", url, LocalPath("plain.txt")});
        ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
        // Only the first digit of the reply is expected, as servers refuse an unknown or disabled
        // command with different codes from 500 up. Nothing may stand before the warning.
        EXPECT_TRUE(
            outcome.err.starts_with("lumoftp-cli: warning: The server does not offer TLS (it answered "
                                    "AUTH TLS with: 5"))
            << outcome.err;
        EXPECT_THAT(outcome.err,
                    HasSubstr("unencrypted, the password included, and so do all listings and files"));
        // One line break in all: the warning is the whole of standard error.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    // Nothing to say where TLS was not asked for.
    const Outcome plain = RunDriver({"get", url, LocalPath("plain.txt")});
    ASSERT_EQ(plain.status, kExitSuccess) << plain.err;
    // An ordinary run that succeeds leaves standard error empty, so the warning depends on
    // --tls=try and not on the server alone.
    EXPECT_EQ(plain.err, "");
}

// A certificate that verifies where another was trusted by its fingerprint: the session goes on (a renewed
// certificate is normal), standard error says so with both fingerprints, and what is trusted stays as it
// was: the user decides.
TEST_P(CliTlsTest, PinnedCertificateReplacedByAVerifyingOneIsUsedAndSaid) {
    ASSERT_NO_FATAL_FAILURE(StartTlsServer(GetParam(), ServerCertificate::SignedByAuthority));
    // The pin is the self-signed certificate's, while the server shows the one signed by the
    // authority.
    const std::string pinned = FingerprintOf(certificates_->SelfSignedCertificate());
    const std::string shown = FingerprintOf(certificates_->ServerCertificate());
    TrustedCertificates store = TrustedCertificates::ForThisUser();
    ASSERT_EQ(store.TrustAlways("127.0.0.1", server_->Port(), pinned).change,
              TrustedCertificates::Change::Added);
    // The authority's file is what makes the difference from
    // ChangedCertificateIsRefusedWithAWarning: there the new certificate could not be verified and
    // was refused, here it verifies and the run succeeds.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--cafile", certificates_->CaFile()},
          {"--cafile", certificates_->CaFile(), "--trust", pinned}}) {
        // Two words are --cafile and its file alone; the other row has four, with --trust added.
        SCOPED_TRACE(options.size() == 2 ? "from the file" : "--trust");
        const Outcome outcome = Get(options);
        ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
        EXPECT_TRUE(outcome.err.starts_with("lumoftp-cli: WARNING: the server's certificate has changed"))
            << outcome.err;
        EXPECT_THAT(outcome.err, HasSubstr(pinned));
        EXPECT_THAT(outcome.err, HasSubstr(shown));
        EXPECT_THAT(outcome.err, HasSubstr("which verified"));
    }
    // The pin in the file is still the old one, so the next run will warn again.
    EXPECT_EQ(store.TrustedFingerprint("127.0.0.1", server_->Port()).fingerprint, pinned);
}

// Over implicit TLS the same certificates are refused, before anything is said to the server.
TEST_P(CliTlsTest, FtpsRefusesCertificatesThatDoNotVerify) {
    // Each round starts a server of its own with the certificate of that round, which replaces the
    // one before.
    for (const ServerCertificate certificate :
         {ServerCertificate::SelfSigned, ServerCertificate::WrongName}) {
        SCOPED_TRACE(static_cast<int>(certificate));
        ASSERT_NO_FATAL_FAILURE(StartServer(
            GetParam(), lumo::test::TlsWith(*certificates_, certificate, lumo::test::TlsStart::Implicit)));
        // The authority is given, so what is refused is the certificate itself and not an unknown
        // authority.
        const Outcome outcome = RunDriver({"-v", "--cafile", certificates_->CaFile(), "ls", Url("ftps", "")});
        EXPECT_EQ(outcome.status, kExitTls);
        EXPECT_THAT(outcome.err, HasSubstr("lumoftp-cli: the server's certificate was refused: "));
        // -v shows each line sent, so its absence proves that no command went out, and with that
        // no login either.
        EXPECT_THAT(outcome.err, Not(HasSubstr("\n> ")));
        EXPECT_EQ(outcome.out, "");
    }
}

// Each test of CliTlsTest runs once per server, so the texts it expects must hold for both.
INSTANTIATE_TEST_SUITE_P(Servers, CliTlsTest, lumo::test::BothServers(), lumo::test::ServerKindNamer());

} // namespace
} // namespace lumo::cli
