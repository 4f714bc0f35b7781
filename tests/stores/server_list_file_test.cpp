/*
 * Saves and loads server lists on a real disk and checks both the entries that come back and the
 * exact bytes in the file. The tests share a fixture whose temporary directory plays a writable
 * program directory, so a save and the load after it meet in the same ftplist.TXT. The failure
 * cases put a directory where the file belongs, lower the process's file size limit, or aim at
 * /proc, and then look at the reported error and, after the cut-off write, at what is left in the
 * directory.
 */
#include "stores/server_list_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace lumo {
namespace {

namespace fs = std::filesystem;

class ServerListFileTest : public testing::Test {
protected:
    // With the flag true, reads and writes both go to dir_ itself. The "user" directory is never
    // created here.
    ServerListLocation Location() const { return ServerListLocation(dir_.Path(), dir_.Join("user"), true); }
    fs::path File() const { return dir_.Join("ftplist.TXT"); }

    // Returns bare names, so a leftover temporary file would show up beside ftplist.TXT. Directory
    // order is unspecified, so comparing the result with a fixed vector works only while one name
    // is expected.
    std::vector<fs::path> FilesInDirectory() const {
        std::vector<fs::path> names;
        for (const auto& item : fs::directory_iterator(dir_.Path()))
            names.push_back(item.path().filename());
        return names;
    }

    test::TempDir dir_{"lumoftp-test."};
};

// The description holds a semicolon and a CRLF, the same characters that end a field and a line in
// the file, so each round trip with this entry also exercises their escaping.
ServerEntry Entry(const std::string& name, const std::string& password = "") {
    ServerEntry entry = NewServerEntry();
    entry.Name = name;
    entry.Server = "192.0.2.7";
    entry.Port = 2121;
    entry.User = "guest";
    entry.Account = "acct";
    entry.Description = "Mirror; of the\r\narchive";
    entry.LocalDir = "/home/u";
    entry.InitialDir = "/pub";
    entry.ModifiedDate = "2024-05-01";
    entry.Password = password;
    return entry;
}

TEST_F(ServerListFileTest, MissingFileIsAnEmptyList) {
    const ServerListLoad load = LoadServerList(Location());
    EXPECT_TRUE(load.ok);
    EXPECT_TRUE(load.entries.empty());
}

TEST_F(ServerListFileTest, SavedListReadsBackWithoutPasswords) {
    // Two entries share the name "Work" and one has an empty name: the list must keep both, in
    // order, without merging or dropping them.
    ServerList list{Entry("Work", "secret-one"), Entry("Home", "secret-two"), Entry("Work"), Entry("")};
    list[1].Anonymous = true;
    list[2].SavePassword = false;
    list[2].Passive = false;
    list[3].Security = ServerSecurity::TlsRequired;

    ASSERT_TRUE(SaveServerList(list, Location()).ok);
    const ServerListLoad load = LoadServerList(Location());

    ASSERT_TRUE(load.ok);
    // Passwords are not written, so they are cleared from the expected list before comparing;
    // every other field must match.
    for (ServerEntry& entry : list)
        entry.Password.clear();
    EXPECT_EQ(load.entries, list);
    const std::string bytes = test::ReadWholeFile(File()).value_or("");
    // Both passwords start with "secret", so one search covers them both.
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
}

TEST_F(ServerListFileTest, FileHoldsTheExampleLine) {
    // Built without NewServerEntry, so only the fields set here have values. Account, Description
    // and the other empty texts leave no key in the line, while Anonymous, Security and Passive
    // are written even as 0.
    ServerEntry entry;
    entry.Name = "Archive";
    entry.Server = "192.0.2.7";
    entry.Port = 21;
    entry.User = "guest";
    entry.InitialDir = "/pub";
    entry.SavePassword = true;
    ASSERT_TRUE(SaveServerList({entry}, Location()).ok);
    EXPECT_EQ(test::ReadWholeFile(File()),
              "Name=Archive;Server=192.0.2.7;Port=21;User=guest;InitialDir=/pub;Anonymous=0;SavePassword=1;"
              "Security=0;Passive=0;\r\n");
}

// An old file's entries keep connecting as they did (plain, active), and say so once the list is saved.
TEST_F(ServerListFileTest, OldFileWithPasswordsIsRewrittenWithoutThem) {
    // The line has no Security or Passive key, which makes the load fall back to None and false.
    // Password is still understood on reading, though a save drops it.
    ASSERT_TRUE(test::WriteWholeFile(
        File(), "Name=Old;Server=s;Port=21;Password=hunter2;User=u;Anonymous=0;SavePassword=1;\r\n"));
    const ServerListLoad load = LoadServerList(Location());
    ASSERT_TRUE(load.ok);
    ASSERT_EQ(load.entries.size(), 1u);
    EXPECT_EQ(load.entries[0].Password, "hunter2");
    EXPECT_EQ(load.entries[0].Security, ServerSecurity::None);
    EXPECT_FALSE(load.entries[0].Passive);

    ASSERT_TRUE(SaveServerList(load.entries, Location()).ok);
    // EMail was not in the old line: the load fills it in when the key is absent, and the save
    // then writes it out.
    EXPECT_EQ(test::ReadWholeFile(File()), "Name=Old;Server=s;Port=21;User=u;Anonymous=0;SavePassword=1;"
                                           "EMail=anonymous@example.com;Security=0;Passive=0;\r\n");
}

TEST_F(ServerListFileTest, UnreadableFileIsReported) {
    // A directory in the file's place fails to read for root too, which removing read permission
    // would not ensure.
    fs::create_directory(File()); // exists, but reading it fails
    const ServerListLoad load = LoadServerList(Location());
    EXPECT_FALSE(load.ok);
    EXPECT_NE(load.error.find(File().string()), std::string::npos) << load.error;
}

// A write that fails half way (here: the file size limit, as a full disk would) leaves the old file whole.
TEST_F(ServerListFileTest, FailedWriteKeepsTheOldFile) {
    ASSERT_TRUE(SaveServerList({Entry("Before")}, Location()).ok);
    const std::optional<std::string> before = test::ReadWholeFile(File());
    // Each line takes well over 60 bytes, so 100 entries need more than 6000 and must run into the
    // 1024-byte limit set below.
    ServerList longList(100, Entry("After"));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit returns an
    // error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops; the hard limit stays, so the process may raise the soft one again
    // without privileges.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit covers every file this process writes, so it and the signal handler are put back
    // before any result is checked.
    const ServerListSave save = SaveServerList(longList, Location());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(save.ok);
    EXPECT_FALSE(save.error.empty());
    EXPECT_EQ(test::ReadWholeFile(File()), before);
    EXPECT_EQ(FilesInDirectory(), std::vector<fs::path>{"ftplist.TXT"}) << "the unfinished file is gone";
}

TEST_F(ServerListFileTest, WriteWhereNoFileCanBeMadeFails) {
    // /proc refuses new files even to root. It is given as both directories, so no other place
    // remains to save to.
    const ServerListSave save = SaveServerList({Entry("x")}, ServerListLocation("/proc", "/proc", true));
    EXPECT_FALSE(save.ok);
    EXPECT_NE(save.error.find("/proc/ftplist.TXT"), std::string::npos) << save.error;
}

TEST_F(ServerListFileTest, ReplacedFileKeepsItsPermissions) {
    ASSERT_TRUE(SaveServerList({Entry("a")}, Location()).ok);
    // A newly made file is 0600. Group read is then added by hand, giving 0640, and the second
    // save must carry that mode over to the replacement instead of going back to 0600.
    EXPECT_EQ(fs::status(File()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(SaveServerList({Entry("b")}, Location()).ok);
    EXPECT_EQ(fs::status(File()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(LoadServerList(Location()).entries.at(0).Name, "b");
}

} // namespace
} // namespace lumo
