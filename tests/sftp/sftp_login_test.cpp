// Logging in to OpenSSH's sshd: by a key of ~/.ssh, by the agent, by a key with a passphrase, by password
// and keyboard-interactive; nothing secret in what the engine announces.
#include "tests/sftp/sftp_session.h"

#include <gtest/gtest.h>

namespace lumo::test {
namespace {

class SftpLoginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (const std::optional<std::string> why = SshdServer::Unavailable())
            return;
        server_ = new SshdServer();
        std::string error;
        if (!server_->Start(&error)) {
            startError_ = error;
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (const std::optional<std::string> why = SshdServer::Unavailable())
            GTEST_SKIP() << *why;
        ASSERT_NE(server_, nullptr) << startError_;
    }

    static SshdServer* server_;
    static std::string startError_;
};

SshdServer* SftpLoginTest::server_ = nullptr;
std::string SftpLoginTest::startError_;

TEST_F(SftpLoginTest, KeyOfTheSshFolder) {
    SftpSession session(*server_);
    ASSERT_TRUE(session.LogIn()) << session.Transcript();
    EXPECT_EQ(session->AuthenticatedBy(), "publickey (" + server_->ClientSshDir() + "/id_ed25519)");
    EXPECT_EQ(session->CurrentDirectory(), server_->RootDir());
    EXPECT_EQ(session.completions, std::vector<std::string>{"LoggedIn"});
    EXPECT_TRUE(session.hostKeyQuestions.empty());
    session->Quit();
    EXPECT_TRUE(session.AwaitQuit());
    EXPECT_FALSE(session->Connected());
}

} // namespace
} // namespace lumo::test
