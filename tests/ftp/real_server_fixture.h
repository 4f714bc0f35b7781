// The servers the engine is proven against, and a test base that gives each test its own directory on
// the server and a local scratch directory. One server of each kind is started per test process and
// shared by the tests in it; their directories keep them apart.
#pragma once

#include "tests/ftp/engine_session.h"
#include "tests/support/ftp_server_options.h"
#include "tests/support/real_ftp_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumo::test {

enum class ServerKind { PyFtpd, Vsftpd };

std::string ServerKindName(ServerKind kind);
inline void PrintTo(ServerKind kind, std::ostream* out) {
    *out << ServerKindName(kind);
}
inline auto BothServers() {
    return testing::Values(ServerKind::PyFtpd, ServerKind::Vsftpd);
}

struct ServerKindNamer {
    std::string operator()(const testing::TestParamInfo<ServerKind>& info) const {
        return ServerKindName(info.param);
    }
};

// vsftpd names the size in its reply to RETR ("(123 bytes)"); pyftpdlib does not.
bool AnnouncesDownloadSize(ServerKind kind);

// How the engine reaches the server: its data connections, and the address family of the control connection
// (127.0.0.1 or ::1).
enum class DataMode { Active, Passive };
enum class IpFamily { V4, V6 };
// Whether the server speaks TLS: with Required it refuses logins and data connections in clear, its
// certificate is signed by the test authority (SharedCertificates), and the engine asks for TLS; with
// Implicit the same from the first byte (implicit TLS on both sides).
enum class ServerTls { None, Required, Implicit };

struct ServerSetup {
    ServerKind kind = ServerKind::PyFtpd;
    DataMode mode = DataMode::Active;
    IpFamily family = IpFamily::V4;
    ServerTls tls = ServerTls::None;
};

// "vsftpd_passive_ipv6", "pyftpdlib_active_ipv4_tls""
std::string SetupName(const ServerSetup& setup);
inline void PrintTo(const ServerSetup& setup, std::ostream* out) {
    *out << SetupName(setup);
}
struct SetupNamer {
    std::string operator()(const testing::TestParamInfo<ServerSetup>& info) const {
        return SetupName(info.param);
    }
};
// Both servers, both modes, both families.
std::vector<ServerSetup> AllSetupsList();
inline auto AllSetups() {
    return testing::ValuesIn(AllSetupsList());
}
// Both servers, both modes, over IPv4, with TLS required.
std::vector<ServerSetup> TlsSetupsList();
inline auto TlsSetups() {
    return testing::ValuesIn(TlsSetupsList());
}
// The same with implicit TLS.
std::vector<ServerSetup> ImplicitTlsSetupsList();
inline auto ImplicitTlsSetups() {
    return testing::ValuesIn(ImplicitTlsSetupsList());
}
// Both servers, both modes, over IPv4.
inline auto BothModes() {
    return testing::Values(ServerSetup{ServerKind::PyFtpd, DataMode::Active},
                           ServerSetup{ServerKind::PyFtpd, DataMode::Passive},
                           ServerSetup{ServerKind::Vsftpd, DataMode::Active},
                           ServerSetup{ServerKind::Vsftpd, DataMode::Passive});
}

// What the engine sends to set up a data connection in this setup: PORT (EPRT over IPv6) or EPSV.
testing::Matcher<std::string> DataPortCommand(const ServerSetup& setup);

// The test authority and the server certificates, made on first use and kept for the rest of the process;
// nullptr (with the reason) if the openssl command failed.
const TestCertificates* SharedCertificates(std::string* error);

// A server of this kind, not yet started; with TLS, nullptr (with the reason) when the certificates fail.
std::unique_ptr<RealFtpServer> NewServer(ServerKind kind, IpFamily family = IpFamily::V4,
                                         ServerTls tls = ServerTls::None, std::string* error = nullptr);

// Started on first use and kept for the rest of the process; nullptr (with the reason) if it would not start.
RealFtpServer* SharedServer(ServerKind kind, std::string* error);
RealFtpServer* SharedServer(ServerKind kind, IpFamily family, std::string* error);
RealFtpServer* SharedServer(ServerKind kind, IpFamily family, ServerTls tls, std::string* error);
// The same for a chosen certificate (none: in clear) started as `start` says, on `address`.
RealFtpServer* SharedTlsServer(ServerKind kind, std::optional<ServerCertificate> certificate, TlsStart start,
                               const std::string& address, std::string* error);

class RealServerTestBase : public testing::Test {
protected:
    // For SetUp: starts (or reuses) the server and makes the test's directories. Fails the test if it cannot;
    // skips it over IPv6 where ::1 does not exist.
    void UseServer(ServerKind kind);
    void UseServer(const ServerSetup& setup);

    ServerKind Kind() const { return setup_.kind; }
    const ServerSetup& Setup() const { return setup_; }
    RealFtpServer& Server() const { return *server_; }
    // A name inside the test's directory on the server, as a path on this machine's disk.
    std::string DiskPath(const std::string& name) const;
    // The test's directory as the server names it (absolute, for CWD).
    std::string RemoteDir() const;
    std::string LocalPath(const std::string& name) const;

    // Anonymous login that starts in RemoteDir(), in the setup's mode and with its TLS. Fails the test
    // (non-fatally) if the login does not succeed.
    bool LoginToTestDir(EngineSession& session);

private:
    ServerSetup setup_;
    RealFtpServer* server_ = nullptr;
    std::string testDirName_;
    TempDir local_;
};

class RealServerTest : public RealServerTestBase, public testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(UseServer(GetParam())); }
};

// The same across the setups of AllSetups() or BothModes().
class RealServerSetupTest : public RealServerTestBase, public testing::WithParamInterface<ServerSetup> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(UseServer(GetParam())); }
};

} // namespace lumo::test
