// The program started with an ftp:// address: the window logs in to it, through a saved server of that host
// when there is one, against the real pyftpdlib of the fixtures.
#include "tests/window/window_fixture.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>

namespace lumo::test {
namespace {

using testing::Contains;
using testing::IsEmpty;
using testing::Not;

class ConnectToUrlTest : public WindowTest {
protected:
    QString Address(const std::string& login, const std::string& path) const {
        return QString::fromStdString("ftp://" + login + "127.0.0.1:" + std::to_string(Server().Port()) +
                                      path);
    }
};

TEST_F(ConnectToUrlTest, UnsavedServerLogsInAnonymouslyIntoTheAddressFolder) {
    std::filesystem::create_directories(Server().RootDir() + "/url folder");
    std::ofstream(Server().RootDir() + "/url folder/inside.txt") << "inside";
    WriteServerList({});
    OpenWindow();
    window_->ConnectToUrl(Address("", "/url%20folder"));
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), Contains("inside.txt"));
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("USER anonymous"));
    EXPECT_THAT(questions_.textAsked, IsEmpty());
    EXPECT_THAT(questions_.messages, IsEmpty());
}

TEST_F(ConnectToUrlTest, SavedServerOfTheHostGoesFirst) {
    // The saved entry names the user and the folder; the address gives only the server.
    std::filesystem::create_directories(Server().RootDir() + "/alice's");
    std::ofstream(Server().RootDir() + "/alice's/saved.txt") << "saved";
    ServerEntry entry = AliceEntry("Alice here", false);
    entry.InitialDir = "alice's";
    ServerEntry elsewhere = AnonymousEntry("Elsewhere");
    elsewhere.Port = Server().Port() + 1; // the same host on another port does not fit
    WriteServerList({elsewhere, entry});
    OpenWindow();
    questions_.textAnswers.push_back({true, "secret"});
    window_->ConnectToUrl(Address("", "/"));
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("  Connecting to the saved server Alice here"));
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("USER alice"));
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), Contains("saved.txt"));
    EXPECT_EQ(questions_.textAsked.size(), 1U); // the saved entry keeps no password
}

TEST_F(ConnectToUrlTest, PasswordInTheAddressIsNotAsked) {
    WriteServerList({AliceEntry("Alice here", false)});
    OpenWindow();
    window_->ConnectToUrl(Address("alice:secret@", ""));
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("USER alice"));
    EXPECT_THAT(questions_.textAsked, IsEmpty());
}

TEST_F(ConnectToUrlTest, WhatIsNoAddressIsSaidAndNothingConnects) {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    window_->ConnectToUrl("/home/someone/notes.txt");
    ASSERT_TRUE(WaitAnswered());
    ASSERT_EQ(questions_.messages.size(), 1U);
    EXPECT_EQ(questions_.messages[0].icon, MessageIcon::Error);
    EXPECT_THAT(questions_.messages[0].text.toStdString(), testing::HasSubstr("not an ftp:// or ftpes://"));
    EXPECT_EQ(window_->Session(), SessionState::NotConnected);
    EXPECT_TRUE(window_->ServerListMode());
    EXPECT_THAT(StdLinesOf(LogLines()), Not(Contains("USER anonymous")));
}

} // namespace
} // namespace lumo::test
