// Saved passwords through the real window against the real Secret Service of the test session
// (tools/with-test-keyring.sh), across a restart of the program: a window and a password store that go,
// and new ones that remember nothing in memory.
#include "stores/server_list_file.h"
#include "tests/support/event_loop_wait.h"
#include "tests/window/window_fixture.h"

#include <QPushButton>
#include <gmock/gmock.h>

namespace lumo::test {
namespace {

using testing::Contains;
using testing::IsEmpty;

class SavedPasswordTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        passwords_ = NewStore();
    }
    // Each test files its passwords under a service of its own, so that none finds another's.
    static std::unique_ptr<PasswordStore> NewStore() {
        return std::make_unique<PasswordStore>(std::string("lumoftp-window-") +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The program ends (once the keyring has answered, as the program's main waits) and starts again.
    void Restart() {
        window_.reset();
        bool idle = false;
        passwords_->WhenIdle([&] { idle = true; });
        ASSERT_TRUE(PumpUntil([&] { return idle; }, kWaitMs));
        passwords_ = NewStore();
        OpenWindow();
    }
    void Connect(const QString& entry) {
        DoubleClickRemote(entry);
        ASSERT_TRUE(WaitLoggedIn());
        Control<QPushButton>("Button11")->click();
        ASSERT_TRUE(PumpUntil([&] { return window_->ServerListMode(); }, kWaitMs));
    }
};

TEST_F(SavedPasswordTest, APasswordTypedForAnEntryThatSavesItIsNotAskedAfterARestart) {
    WriteServerList({AliceEntry("Alice saves", true)});
    OpenWindow();
    questions_.textAnswers.push_back({true, "secret"});
    ASSERT_NO_FATAL_FAILURE(Connect("Alice saves"));
    ASSERT_EQ(questions_.textAsked.size(), 1u);
    EXPECT_EQ(questions_.textAsked[0].caption, "Enter password");
    EXPECT_TRUE(questions_.textAsked[0].password);
    EXPECT_TRUE(questions_.textAsked[0].prompt.contains("saved")) << "the question says it will be kept";
    ASSERT_TRUE(WaitForLog("  The password for alice on 127.0.0.1 is saved in the keyring"));

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(Connect("Alice saves"));
    EXPECT_EQ(questions_.textAsked.size(), 1u) << "not asked again";
    for (const QString& line : LogLines())
        EXPECT_FALSE(line.contains("secret")) << line.toStdString();
}

TEST_F(SavedPasswordTest, AWrongPasswordIsNotSaved) {
    WriteServerList({AliceEntry("Alice saves", true)});
    OpenWindow();
    questions_.textAnswers = {{true, "wrong"}, {true, "secret"}};
    DoubleClickRemote("Alice saves");
    ASSERT_TRUE(PumpUntil([&] { return !questions_.messages.empty(); }, kWaitMs));
    EXPECT_EQ(questions_.messages[0].text, "Access denied. Check your user ID and password.");
    ASSERT_TRUE(PumpUntil([&] { return window_->Session() == SessionState::NotConnected; }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(Connect("Alice saves"));
    EXPECT_EQ(questions_.textAsked.size(), 2u) << "asked again: nothing was saved";
}

TEST_F(SavedPasswordTest, APasswordGivenInThePropertiesIsThereAfterARestartAndTheLogSaysWhere) {
    OpenWindow();
    ServerEntry entry = AliceEntry("Alice typed", true);
    entry.Password = "secret";
    questions_.entryAnswers.push_back(entry);
    Control<QPushButton>("Button1")->click();
    ASSERT_TRUE(WaitForLog("  Saved in the keyring: the password of Alice typed"));
    const ServerListLoad saved = LoadServerList(ServerListLocation(listDir_.Path(), listDir_.Path(), true));
    ASSERT_TRUE(saved.ok);
    ASSERT_EQ(saved.entries.size(), 1u);
    EXPECT_TRUE(saved.entries[0].Password.empty()) << "never in the list file";

    ASSERT_NO_FATAL_FAILURE(Restart());
    ASSERT_NO_FATAL_FAILURE(Connect("Alice typed"));
    EXPECT_THAT(questions_.textAsked, IsEmpty());
}

} // namespace
} // namespace lumo::test
