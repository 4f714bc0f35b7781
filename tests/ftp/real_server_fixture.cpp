#include "tests/ftp/real_server_fixture.h"

#include "tests/support/pyftpd_server.h"
#include "tests/support/vsftpd_server.h"

#include <cctype>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace lumo::test {

namespace {

struct StartedServer {
    std::unique_ptr<RealFtpServer> server;
    std::string error;
};

// Suite, test and parameter names made safe for a directory name (no "/", no blank).
std::string CurrentTestDirName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '_';
    }
    return name;
}

} // namespace

std::unique_ptr<RealFtpServer> NewServer(ServerKind kind) {
    if (kind == ServerKind::PyFtpd)
        return std::make_unique<PyFtpdServer>();
    return std::make_unique<VsftpdServer>();
}

std::string ServerKindName(ServerKind kind) {
    return kind == ServerKind::PyFtpd ? "pyftpdlib" : "vsftpd";
}

bool AnnouncesDownloadSize(ServerKind kind) {
    return kind == ServerKind::Vsftpd;
}

RealFtpServer* SharedServer(ServerKind kind, std::string* error) {
    static std::map<ServerKind, StartedServer> servers;
    auto [entry, fresh] = servers.try_emplace(kind);
    if (fresh) {
        entry->second.server = NewServer(kind);
        if (!entry->second.server->Start(&entry->second.error))
            entry->second.server.reset();
    }
    *error = entry->second.error;
    return entry->second.server.get();
}

void RealServerTestBase::UseServer(ServerKind kind) {
    kind_ = kind;
    std::string error;
    server_ = SharedServer(kind, &error);
    ASSERT_NE(server_, nullptr) << error;
    testDirName_ = CurrentTestDirName();
    const std::string dir = server_->RootDir() + "/" + testDirName_;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0) << dir;
    ASSERT_TRUE(local_.Create("lumo-local-", &error)) << error;
}

std::string RealServerTestBase::DiskPath(const std::string& name) const {
    return server_->RootDir() + "/" + testDirName_ + "/" + name;
}

std::string RealServerTestBase::RemoteDir() const {
    const std::string login = server_->LoginDirectory();
    return (login == "/" ? std::string() : login) + "/" + testDirName_;
}

std::string RealServerTestBase::LocalPath(const std::string& name) const {
    return local_.Path() + "/" + name;
}

bool RealServerTestBase::LoginToTestDir(EngineSession& session) {
    session.Ftp().SetInitialDirectory(RemoteDir());
    const bool loggedIn = session.LoginTo(*server_);
    EXPECT_TRUE(loggedIn) << session.Dump();
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiCommandFailed), 0) << session.Dump();
    return loggedIn;
}

} // namespace lumo::test
