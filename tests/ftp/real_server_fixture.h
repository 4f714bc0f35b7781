// The servers the engine is proven against, and a test base that gives each test its own directory on
// the server and a local scratch directory. One server of each kind is started per test process and
// shared by the tests in it; their directories keep them apart.
#pragma once

#include "tests/ftp/engine_session.h"
#include "tests/support/real_ftp_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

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

// A server of this kind, not yet started.
std::unique_ptr<RealFtpServer> NewServer(ServerKind kind);

// Started on first use and kept for the rest of the process; nullptr (with the reason) if it would not start.
RealFtpServer* SharedServer(ServerKind kind, std::string* error);

class RealServerTestBase : public testing::Test {
protected:
    // For SetUp: starts (or reuses) the server and makes the test's directories. Fails the test if it cannot.
    void UseServer(ServerKind kind);

    ServerKind Kind() const { return kind_; }
    RealFtpServer& Server() const { return *server_; }
    // A name inside the test's directory on the server, as a path on this machine's disk.
    std::string DiskPath(const std::string& name) const;
    // The test's directory as the server names it (absolute, for CWD).
    std::string RemoteDir() const;
    std::string LocalPath(const std::string& name) const;

    // Anonymous login that starts in RemoteDir(). Fails the test (non-fatally) if the login does not succeed.
    bool LoginToTestDir(EngineSession& session);

private:
    ServerKind kind_ = ServerKind::PyFtpd;
    RealFtpServer* server_ = nullptr;
    std::string testDirName_;
    TempDir local_;
};

class RealServerTest : public RealServerTestBase, public testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(UseServer(GetParam())); }
};

} // namespace lumo::test
