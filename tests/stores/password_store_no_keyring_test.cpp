// Runs with a session bus address that leads nowhere: no keyring can be reached.
#include "password_answers.h"
#include "stores/password_store.h"
#include "stores/server_list_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using test::FilePasswordsOf;
using test::ReadPassword;
using test::WritePassword;

// Starts from the defaults of a new entry, so name and server are the only differences, and two
// calls with the same arguments describe the same server.
ServerEntry Entry(const std::string& name, const std::string& server) {
    ServerEntry entry = NewServerEntry();
    entry.Name = name;
    entry.Server = server;
    return entry;
}

// Every place a plain-text fallback could write to is inside the scratch directory.
class PasswordStoreWithoutKeyringTest : public testing::Test {
protected:
    // The members, store_ among them, are built before this runs, so these variables only affect
    // what the store looks up afterwards. The final 1 replaces values inherited from the
    // environment; without it a real session bus could be reached.
    void SetUp() override {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumoftp-no-bus", 1);
        ::setenv("HOME", home_.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", home_.Join("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", home_.Join("data").c_str(), 1);
        store_.OnKeyringUnavailable = [this](const std::string& reason) {
            ++reports_;
            reason_ = reason;
        };
    }

    test::TempDir home_{"lumoftp-test."};
    PasswordStore store_{"lumoftp-test-no-keyring"};
    int reports_ = 0;
    std::string reason_;
};

TEST_F(PasswordStoreWithoutKeyringTest, PasswordsAreKeptForThisRunOnlyAndReportedOnce) {
    const ServerEntry work = Entry("Work", "192.0.2.7");
    const ServerEntry home = Entry("Home", "198.51.100.3");

    // False means that the password did not reach a keyring. It is still held by store_, as the
    // reads below show.
    EXPECT_FALSE(WritePassword(store_, work, "run-only-1"));
    EXPECT_FALSE(WritePassword(store_, home, "run-only-2"));
    EXPECT_EQ(ReadPassword(store_, work), "run-only-1");
    EXPECT_EQ(ReadPassword(store_, home), "run-only-2");
    EXPECT_EQ(ReadPassword(store_, Entry("Other", "203.0.113.9")), std::nullopt);

    // Two writes and three reads have failed to reach a keyring by now, yet the handler ran once.
    EXPECT_EQ(reports_, 1);
    EXPECT_FALSE(reason_.empty());
    EXPECT_FALSE(store_.KeyringReachable());

    // A second store with the same name stands for the next start of the program. It finds
    // nothing, so the passwords lived in the first object alone.
    PasswordStore nextRun("lumoftp-test-no-keyring");
    EXPECT_EQ(ReadPassword(nextRun, work), std::nullopt);
    for (const char* password : {"run-only-1", "run-only-2"})
        EXPECT_EQ(test::FilesContaining(home_.Path(), password), std::vector<fs::path>{}) << password;
}

TEST_F(PasswordStoreWithoutKeyringTest, ReadWithoutKeyringIsReportedOnce) {
    EXPECT_EQ(ReadPassword(store_, Entry("Work", "192.0.2.7")), std::nullopt);
    EXPECT_EQ(ReadPassword(store_, Entry("Work", "192.0.2.7")), std::nullopt);
    EXPECT_EQ(reports_, 1);
}

TEST_F(PasswordStoreWithoutKeyringTest, SavingAnOldFileNeverPutsAPasswordInAFile) {
    const ServerListLocation location(home_.Path(), home_.Join("user"), true);
    ASSERT_TRUE(test::WriteWholeFile(
        home_.Join("ftplist.TXT"),
        "Name=Saved;Server=192.0.2.7;Port=21;Password=old-pw-1;User=u;Anonymous=0;SavePassword=1;\r\n"));
    ServerList list = LoadServerList(location).entries;
    ASSERT_EQ(list.size(), 1u);

    // This has to come before the save: once the list is written, no file holds the password, and
    // the store is the one place left to read it from.
    EXPECT_FALSE(FilePasswordsOf(store_, list)) << "kept for this run only";
    ASSERT_TRUE(SaveServerList(list, location).ok);

    EXPECT_EQ(reports_, 1);
    EXPECT_EQ(ReadPassword(store_, list[0]), "old-pw-1");
    // The search covers the whole scratch directory, so the list written above with the password
    // in it counts too.
    EXPECT_EQ(test::FilesContaining(home_.Path(), "old-pw-1"), std::vector<fs::path>{});
}

} // namespace
} // namespace lumo
