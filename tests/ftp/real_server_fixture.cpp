/*
 * Starts real FTP servers on demand and gives each test a directory of its own on one of them.
 * Servers live in function-local maps, one per combination of settings, so tests with equal
 * settings share a process and are kept apart only by their directories. A failed start is
 * remembered with its message and is not tried again. UseServer has to succeed before the path
 * helpers or LoginToTestDir are called, since they read the server, setup and directory name it
 * stores.
 */
#include "tests/ftp/real_server_fixture.h"

#include "tests/support/ipv6_loopback.h"
#include "tests/support/pyftpd_server.h"
#include "tests/support/vsftpd_server.h"

#include <cctype>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <tuple>

namespace lumo::test {

namespace {

// A null server with a message is a remembered failure: later tests with the same settings get
// that message at once.
struct StartedServer {
    std::unique_ptr<RealFtpServer> server;
    std::string error;
};

// Suite, test and parameter names made safe for a directory name (no "/", no blank).
std::string CurrentTestDirName() {
    // There is a current test only while one runs, so this must be called from a test body or its
    // SetUp.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // For example, suite "Servers/AcceptedCommandTest" with test
    // "ServerCarriesItOut/MakeDirectory_vsftpd" gives
    // "Servers_AcceptedCommandTest.ServerCarriesItOut_MakeDirectory_vsftpd".
    for (char& c : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '_';
    }
    return name;
}

std::string TlsSuffix(ServerTls tls) {
    switch (tls) {
    case ServerTls::None:
        break;
    case ServerTls::Required:
        return "_tls";
    case ServerTls::Implicit:
        return "_implicit_tls";
    }
    return "";
}

// Both servers, both modes, over IPv4, with this TLS.
std::vector<ServerSetup> SetupsWith(ServerTls tls) {
    std::vector<ServerSetup> setups;
    for (const ServerKind kind : {ServerKind::PyFtpd, ServerKind::Vsftpd}) {
        for (const DataMode mode : {DataMode::Active, DataMode::Passive})
            setups.push_back({kind, mode, IpFamily::V4, tls});
    }
    return setups;
}

} // namespace

// Makes the certificates on the first call and hands out the same set afterwards, or null if that
// one attempt failed. The error pointer is written on every call and must not be null; the caller
// does not own the result.
const TestCertificates* SharedCertificates(std::string* error) {
    // Static and declared before the certificates, because their initializer writes to it and
    // later calls must still report the same reason.
    static std::string failure;
    static const std::unique_ptr<TestCertificates> certificates = [] {
        auto made = std::make_unique<TestCertificates>();
        if (!made->Create(&failure))
            made.reset();
        return made;
    }();
    *error = failure;
    return certificates.get();
}

// Returns a server that is not started yet and belongs to the caller. Null means that TLS was
// asked for and the certificates could not be made; only then is the error written, and it may be
// null here.
std::unique_ptr<RealFtpServer> NewServer(ServerKind kind, IpFamily family, ServerTls tls,
                                         std::string* error) {
    FtpServerOptions options;
    options.address = family == IpFamily::V6 ? "::1" : "127.0.0.1";
    if (tls != ServerTls::None) {
        // A local string, because SharedCertificates always writes through its pointer while this
        // function's own may be null.
        std::string reason;
        const TestCertificates* certificates = SharedCertificates(&reason);
        if (!certificates) {
            if (error)
                *error = reason;
            return nullptr;
        }
        options.tls = TlsWith(*certificates, ServerCertificate::SignedByAuthority,
                              tls == ServerTls::Implicit ? TlsStart::Implicit : TlsStart::Required);
    }
    if (kind == ServerKind::PyFtpd)
        return std::make_unique<PyFtpdServer>(options);
    return std::make_unique<VsftpdServer>(options);
}

std::string ServerKindName(ServerKind kind) {
    return kind == ServerKind::PyFtpd ? "pyftpdlib" : "vsftpd";
}

std::string SetupName(const ServerSetup& setup) {
    return ServerKindName(setup.kind) + (setup.mode == DataMode::Passive ? "_passive" : "_active") +
           (setup.family == IpFamily::V6 ? "_ipv6" : "_ipv4") + TlsSuffix(setup.tls);
}

std::vector<ServerSetup> TlsSetupsList() {
    return SetupsWith(ServerTls::Required);
}

std::vector<ServerSetup> ImplicitTlsSetupsList() {
    return SetupsWith(ServerTls::Implicit);
}

// Two servers, two address families and two modes make eight setups.
std::vector<ServerSetup> AllSetupsList() {
    std::vector<ServerSetup> setups;
    for (const ServerKind kind : {ServerKind::PyFtpd, ServerKind::Vsftpd}) {
        for (const IpFamily family : {IpFamily::V4, IpFamily::V6}) {
            for (const DataMode mode : {DataMode::Active, DataMode::Passive})
                setups.push_back({kind, mode, family});
        }
    }
    return setups;
}

// EPSV is matched whole as it carries no argument. The active commands are matched up to the
// address, since the port differs each time: port 50000 would be sent as "PORT 127,0,0,1,195,80",
// because 195 * 256 + 80 = 50000.
testing::Matcher<std::string> DataPortCommand(const ServerSetup& setup) {
    if (setup.mode == DataMode::Passive)
        return testing::Eq("EPSV\r\n");
    if (setup.family == IpFamily::V6)
        return testing::StartsWith("EPRT |2|::1|");
    return testing::StartsWith("PORT 127,0,0,1,");
}

bool AnnouncesDownloadSize(ServerKind kind) {
    return kind == ServerKind::Vsftpd;
}

RealFtpServer* SharedServer(ServerKind kind, std::string* error) {
    return SharedServer(kind, IpFamily::V4, error);
}

RealFtpServer* SharedServer(ServerKind kind, IpFamily family, std::string* error) {
    return SharedServer(kind, family, ServerTls::None, error);
}

// The map keeps ownership, so the pointer stays valid for later tests and must not be deleted. The
// error is overwritten on each call and is empty after a good start.
RealFtpServer* SharedServer(ServerKind kind, IpFamily family, ServerTls tls, std::string* error) {
    static std::map<std::tuple<ServerKind, IpFamily, ServerTls>, StartedServer> servers;
    // Inserts an empty entry and tells whether it is new, so a start is attempted once per key
    // even if it fails.
    auto [entry, fresh] = servers.try_emplace({kind, family, tls});
    if (fresh) {
        entry->second.server = NewServer(kind, family, tls, &entry->second.error);
        // A server that did not start is dropped, so callers see null together with the reason.
        if (entry->second.server && !entry->second.server->Start(&entry->second.error))
            entry->second.server.reset();
    }
    *error = entry->second.error;
    return entry->second.server.get();
}

// Has its own map, so a server here is never the one SharedServer returns, even for matching
// settings. Without a certificate the server runs without TLS, though the start mode still counts
// in the key.
RealFtpServer* SharedTlsServer(ServerKind kind, std::optional<ServerCertificate> certificate, TlsStart start,
                               const std::string& address, std::string* error) {
    static std::map<std::tuple<ServerKind, std::optional<ServerCertificate>, TlsStart, std::string>,
                    StartedServer>
        servers;
    auto [entry, fresh] = servers.try_emplace({kind, certificate, start, address});
    if (fresh) {
        FtpServerOptions options;
        options.address = address;
        const TestCertificates* certificates =
            certificate ? SharedCertificates(&entry->second.error) : nullptr;
        if (certificates)
            options.tls = TlsWith(*certificates, *certificate, start);
        // The certificates are null both when none were wanted and when making them failed. Only
        // the first case may go on; in the second the entry keeps its error and no server.
        if (!certificate || certificates) {
            if (kind == ServerKind::PyFtpd)
                entry->second.server = std::make_unique<PyFtpdServer>(options);
            else
                entry->second.server = std::make_unique<VsftpdServer>(options);
            if (!entry->second.server->Start(&entry->second.error))
                entry->second.server.reset();
        }
    }
    *error = entry->second.error;
    return entry->second.server.get();
}

void RealServerTestBase::UseServer(ServerKind kind) {
    UseServer(ServerSetup{kind, DataMode::Active, IpFamily::V4});
}

void RealServerTestBase::UseServer(const ServerSetup& setup) {
    setup_ = setup;
    // The skip returns from this function only, leaving no server set; a derived SetUp that goes
    // on to use paths has to check IsSkipped first.
    if (setup.family == IpFamily::V6 && !Ipv6LoopbackAvailable())
        GTEST_SKIP() << kNoIpv6Loopback;
    std::string error;
    server_ = SharedServer(setup.kind, setup.family, setup.tls, &error);
    ASSERT_NE(server_, nullptr) << error;
    testDirName_ = CurrentTestDirName();
    const std::string dir = server_->RootDir() + "/" + testDirName_;
    // mkdir fails on an existing directory, so a test never starts among files left under the same
    // name.
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    ASSERT_TRUE(local_.Create("lumo-local-", &error)) << error;
}

std::string RealServerTestBase::DiskPath(const std::string& name) const {
    return server_->RootDir() + "/" + testDirName_ + "/" + name;
}

std::string RealServerTestBase::RemoteDir() const {
    const std::string login = server_->LoginDirectory();
    // A login directory of "/" is dropped to avoid a double slash: "/" gives "/T" and "/home/u"
    // gives "/home/u/T" for a test directory T.
    return (login == "/" ? std::string() : login) + "/" + testDirName_;
}

std::string RealServerTestBase::LocalPath(const std::string& name) const {
    return local_.Path() + "/" + name;
}

// Directory, mode and security are all set before the login, which uses them. A refused command
// during login, such as the change to the test's directory, fails the test even when the login
// itself succeeds.
bool RealServerTestBase::LoginToTestDir(EngineSession& session) {
    session.Ftp().SetInitialDirectory(RemoteDir());
    session.Ftp().SetPassive(setup_.mode == DataMode::Passive);
    if (setup_.tls != ServerTls::None) {
        std::string error;
        const TestCertificates* certificates = SharedCertificates(&error);
        // Not an ASSERT, which needs a function returning void; the explicit return below stops
        // the login instead.
        EXPECT_NE(certificates, nullptr) << error;
        if (!certificates)
            return false;
        session.Ftp().SetSecurity(setup_.tls == ServerTls::Implicit ? FtpSecurity::ImplicitTls
                                                                    : FtpSecurity::TlsRequired);
        // The server's certificate is signed by this test authority, so the engine needs its file
        // to verify the connection.
        session.Ftp().SetCaFile(certificates->CaFile());
    }
    const bool loggedIn = session.LoginTo(*server_);
    EXPECT_TRUE(loggedIn) << session.Dump();
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiCommandFailed), 0) << session.Dump();
    return loggedIn;
}

} // namespace lumo::test
