// Runs against the real Secret Service of a private session (tools/with-test-keyring.sh).
#include "await_answer.h"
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
using test::ForgetIfUnused;
using test::ForgetPassword;
using test::ReadPassword;
using test::WritePassword;

// SavePassword stays as NewServerEntry sets it. The tests that file a list count on it being on,
// and clear it where they need it off.
ServerEntry Entry(const std::string& name, const std::string& server, const std::string& user = "alice") {
    ServerEntry entry = NewServerEntry();
    entry.Name = name;
    entry.Server = server;
    entry.User = user;
    return entry;
}

// Each test files its passwords under a service of its own, and every store of the test reports a keyring
// failure as a test failure.
class PasswordStoreKeyringTest : public testing::Test {
protected:
    std::unique_ptr<PasswordStore> NewStore() {
        auto store = std::make_unique<PasswordStore>(Service());
        store->OnKeyringUnavailable = [](const std::string& reason) {
            ADD_FAILURE() << "keyring: " << reason;
        };
        return store;
    }
    // A store as the next run of the program sees it: nothing remembered in memory.
    std::optional<std::string> ReadInNextRun(const ServerEntry& entry) {
        // Uses the same service name as the test's other stores, so it looks among the same
        // keyring items.
        auto store = NewStore();
        return ReadPassword(*store, entry);
    }
    // The running test's name keeps the tests apart: "nothing saved" holds only as long as no
    // other test writes under that service. current_test_info() is null outside a running test, so
    // stores can be made only from within one.
    static std::string Service() {
        return std::string("lumoftp-test-") + testing::UnitTest::GetInstance()->current_test_info()->name();
    }
};

// The counter is an int because an unsigned char could never exceed 0xFF and the loop would not
// end. The first byte is NUL, so a password handled as a C string anywhere on the way would come
// back empty.
std::string EveryByte() {
    std::string bytes;
    for (int c = 0; c <= 0xFF; ++c)
        bytes += static_cast<char>(c);
    return bytes;
}

TEST_F(PasswordStoreKeyringTest, PasswordIsThereInTheNextRun) {
    auto store = NewStore();
    const ServerEntry work = Entry("Work", "192.0.2.7");
    // The semicolon separates fields in the server list's file, so a password with one shows that
    // the keyring path does not cut it there.
    ASSERT_TRUE(WritePassword(*store, work, "s3cret;pass"));
    EXPECT_TRUE(store->KeyringReachable());
    EXPECT_EQ(ReadInNextRun(work), "s3cret;pass");
}

// The program waits for this before it ends: a password written just before is in the keyring then.
TEST_F(PasswordStoreKeyringTest, IdleComesOnceEveryRequestHasBeenAnswered) {
    auto store = NewStore();
    const ServerEntry work = Entry("Work", "192.0.2.7");
    bool written = false;
    // Not waited for on purpose: the request must still be open when WhenIdle is called.
    store->Write(work, "late", [&](bool) { written = true; });
    // Passes on the value that "written" has at the moment the store turns idle. Idle coming too
    // early would answer false, which the check below tells apart from no answer.
    const std::optional<bool> idle = test::AwaitAnswer<bool>(
        [&](std::function<void(bool)> answer) { store->WhenIdle([&written, answer] { answer(written); }); });
    ASSERT_TRUE(idle);
    EXPECT_TRUE(*idle) << "not before the write was answered";
    store.reset(); // the program ends
    EXPECT_EQ(ReadInNextRun(work), "late");
    // A store without open requests must answer as well, or a program that saved nothing would
    // wait in vain at its end.
    auto quiet = NewStore();
    EXPECT_TRUE(test::AwaitAnswer<bool>([&](std::function<void(bool)> answer) {
        quiet->WhenIdle([answer] { answer(true); });
    })) << "with nothing out it comes at once";
}

TEST_F(PasswordStoreKeyringTest, AnyBytesComeBackTheSame) {
    auto store = NewStore();
    const ServerEntry work = Entry("Work", "192.0.2.7");
    ASSERT_TRUE(WritePassword(*store, work, EveryByte()));
    EXPECT_EQ(ReadInNextRun(work), EveryByte());
}

TEST_F(PasswordStoreKeyringTest, NothingSavedReadsAsNone) {
    auto store = NewStore();
    EXPECT_EQ(ReadPassword(*store, Entry("Work", "192.0.2.7")), std::nullopt);
}

// The entries differ in server or user but share a name, so filing by name would let the last
// write overwrite the others.
TEST_F(PasswordStoreKeyringTest, SameNameOnOtherServersKeepsItsOwnPassword) {
    auto store = NewStore();
    const ServerEntry first = Entry("Work", "192.0.2.7");
    const ServerEntry second = Entry("Work", "198.51.100.3");
    const ServerEntry otherUser = Entry("Work", "192.0.2.7", "bob");
    ASSERT_TRUE(WritePassword(*store, first, "first"));
    ASSERT_TRUE(WritePassword(*store, second, "second"));
    ASSERT_TRUE(WritePassword(*store, otherUser, "bobs"));
    EXPECT_EQ(ReadInNextRun(first), "first");
    EXPECT_EQ(ReadInNextRun(second), "second");
    EXPECT_EQ(ReadInNextRun(otherUser), "bobs");
}

TEST_F(PasswordStoreKeyringTest, RenamedEntryKeepsItsPasswordButAnotherServerGetsNone) {
    auto store = NewStore();
    ServerEntry entry = Entry("Work", "192.0.2.7");
    ASSERT_TRUE(WritePassword(*store, entry, "mine"));

    entry.Name = "Office";
    EXPECT_EQ(ReadInNextRun(entry), "mine");
    entry.Server = "203.0.113.9";
    EXPECT_EQ(ReadInNextRun(entry), std::nullopt);
    // The first store wrote the password and may still remember it. Asking it too shows that its
    // memory goes by account and does not hand the old password to another server.
    EXPECT_EQ(ReadPassword(*store, entry), std::nullopt);
}

TEST_F(PasswordStoreKeyringTest, ForgottenPasswordIsGone) {
    auto store = NewStore();
    const ServerEntry entry = Entry("Work", "192.0.2.7");
    ASSERT_TRUE(WritePassword(*store, entry, "mine"));
    ASSERT_TRUE(ForgetPassword(*store, entry));
    // Read from the same store and then from a new one: the password has to leave both the memory
    // and the keyring.
    EXPECT_EQ(ReadPassword(*store, entry), std::nullopt);
    EXPECT_EQ(ReadInNextRun(entry), std::nullopt);
    EXPECT_TRUE(ForgetPassword(*store, entry)) << "forgetting nothing is no failure";
}

// The whole path of an old file: its passwords are used, go to the keyring at the next save, and never
// reach the new file or any other file.
TEST_F(PasswordStoreKeyringTest, PasswordsOfAnOldFileMoveToTheKeyringAndNeverToAFile) {
    test::TempDir dir{"lumoftp-test."};
    const ServerListLocation location(dir.Path(), dir.Join("user"), true);
    // The two entries differ in SavePassword: the first password is to move to the keyring, the
    // second is to vanish.
    ASSERT_TRUE(test::WriteWholeFile(
        dir.Join("ftplist.TXT"),
        "Name=Saved;Server=192.0.2.7;Port=21;Password=kept-pw-1;User=u;Anonymous=0;SavePassword=1;\r\n"
        "Name=Unsaved;Server=192.0.2.8;Port=21;Password=dropped-pw-2;User=u;Anonymous=0;"
        "SavePassword=0;\r\n"));
    ServerListLoad load = LoadServerList(location);
    ASSERT_TRUE(load.ok);
    ServerList& list = load.entries;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Password, "kept-pw-1");

    auto store = NewStore();
    // Filing comes before saving. The new file holds no passwords, so saving first would leave
    // none on disk if the keyring then failed.
    ASSERT_TRUE(FilePasswordsOf(*store, list));
    ASSERT_TRUE(SaveServerList(list, location).ok);

    // Filing leaves the password in the entry in memory, so the running program can still connect
    // with it.
    EXPECT_EQ(list[0].Password, "kept-pw-1");
    EXPECT_EQ(list[1].Password, "") << "a password that is not saved is not kept either";
    EXPECT_EQ(ReadInNextRun(list[0]), "kept-pw-1");
    EXPECT_EQ(ReadInNextRun(list[1]), std::nullopt);
    // Searches every file under the directory, so a copy of the old file left beside the new one
    // would be found too.
    for (const char* password : {"kept-pw-1", "dropped-pw-2"}) {
        EXPECT_EQ(test::FilesContaining(dir.Path(), password), std::vector<fs::path>{}) << password;
        // The variable may be unset, in which case getenv gives null and there is no such folder
        // to search.
        if (const char* config = std::getenv("XDG_CONFIG_HOME")) {
            EXPECT_EQ(test::FilesContaining(config, password), std::vector<fs::path>{}) << password;
        }
    }
    const ServerListLoad reread = LoadServerList(location);
    EXPECT_EQ(reread.entries.at(0).Password, "");
}

TEST_F(PasswordStoreKeyringTest, TurningSavePasswordOffForgetsIt) {
    auto store = NewStore();
    ServerList list{Entry("Work", "192.0.2.7")};
    list[0].Password = "mine";
    ASSERT_TRUE(FilePasswordsOf(*store, list));
    // Makes sure the password really was in the keyring, or its absence at the end would prove
    // nothing.
    ASSERT_EQ(ReadInNextRun(list[0]), "mine");

    list[0].SavePassword = false;
    ASSERT_TRUE(FilePasswordsOf(*store, list));
    EXPECT_EQ(list[0].Password, "");
    EXPECT_EQ(ReadInNextRun(list[0]), std::nullopt);
}

// Both entries lead to one keyring item. Switching saving off in the first must not delete the
// item while the second still uses it; the second entry itself never held the password in memory.
TEST_F(PasswordStoreKeyringTest, AccountStillSavedByAnotherEntryKeepsItsPassword) {
    auto store = NewStore();
    ServerList list{Entry("Work", "192.0.2.7"), Entry("Work again", "192.0.2.7")};
    list[0].Password = "shared";
    ASSERT_TRUE(FilePasswordsOf(*store, list));

    list[0].SavePassword = false;
    ASSERT_TRUE(FilePasswordsOf(*store, list));
    EXPECT_EQ(ReadInNextRun(list[1]), "shared");
}

TEST_F(PasswordStoreKeyringTest, RemovedEntryForgetsItsPasswordUnlessTheAccountIsStillSaved) {
    auto store = NewStore();
    const ServerEntry removed = Entry("Old", "192.0.2.7");
    const ServerEntry sameAccount = Entry("Same", "192.0.2.7");
    ASSERT_TRUE(WritePassword(*store, removed, "pw"));

    // The list holds the entries left after the removal. Keeping the password because another
    // entry uses it counts as success, so the answer is true here as well.
    EXPECT_TRUE(ForgetIfUnused(*store, {sameAccount}, removed));
    EXPECT_EQ(ReadInNextRun(removed), "pw");

    // An entry of the same account that does not save its password is no reason to keep it, and
    // neither is a saving entry of another account.
    ServerEntry notSaving = sameAccount;
    notSaving.SavePassword = false;
    EXPECT_TRUE(ForgetIfUnused(*store, {notSaving, Entry("Other", "198.51.100.3")}, removed));
    EXPECT_EQ(ReadInNextRun(removed), std::nullopt);
}

} // namespace
} // namespace lumo
