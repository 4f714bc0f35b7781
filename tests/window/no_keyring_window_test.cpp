// The window when no keyring can be reached (a session bus address that leads nowhere): it says so, in a
// message and in the log, and says where a saved password went.
#include "tests/support/event_loop_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/window/window_fixture.h"

#include <QPushButton>
#include <cstdlib>
#include <gmock/gmock.h>

namespace lumo::test {
namespace {

class NoKeyringWindowTest : public WindowTest {
protected:
    void SetUp() override {
        // Before anything reaches the bus; every place a plain-text fallback could write lies in scratch.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumoftp-no-bus", 1);
        ::setenv("HOME", home_.Path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", home_.Join("data").c_str(), 1);
        WindowTest::SetUp();
    }

    TempDir home_{"lumoftp-window-test."};
};

TEST_F(NoKeyringWindowTest, ARefusedKeyringIsSaidAndThePasswordKeptForThisRun) {
    OpenWindow();
    ServerEntry entry = AliceEntry("Alice typed", true);
    entry.Password = "secret";
    questions_.entryAnswers.push_back(entry);
    Control<QPushButton>("Button1")->click();
    ASSERT_TRUE(WaitForLog("  The keyring did not take the password of Alice typed: it is kept until the "
                           "program ends"));
    ASSERT_EQ(questions_.messages.size(), 1u);
    EXPECT_THAT(questions_.messages[0].text.toStdString(),
                testing::StartsWith("The keyring cannot be reached ("));
    EXPECT_EQ(questions_.messages[0].icon, MessageIcon::Warning);
    EXPECT_THAT(StdLinesOf(LogLines()),
                testing::Contains(testing::StartsWith("  The keyring cannot be reached (")));

    // For this run the password still serves.
    DoubleClickRemote("Alice typed");
    ASSERT_TRUE(WaitLoggedIn());
    EXPECT_THAT(questions_.textAsked, testing::IsEmpty());
    EXPECT_EQ(questions_.messages.size(), 1u) << "said once";
}

} // namespace
} // namespace lumo::test
