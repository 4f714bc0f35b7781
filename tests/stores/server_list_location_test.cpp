/*
 * Checks which ftplist.TXT is read and which is written, given a program directory, a user
 * directory and whether the first is writable. One table drives the choice itself, another the
 * user directory derived from HOME and XDG_CONFIG_HOME, and single tests cover the write probe and
 * the program's own directory. The last two tests run real saves and loads through a location,
 * showing that reading moves to the user's file once a save has created it.
 */
#include "stores/server_list_file.h"
#include "stores/server_list_location.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

namespace lumo {
namespace {

namespace fs = std::filesystem;

enum class Where { Program, User };

// One row: the state of the disk and the two files expected from it. The name becomes part of the
// test's name, so it must be unique and made of letters and digits.
struct LocationCase {
    const char* name;
    bool programDirectoryWritable;
    bool programFileExists;
    bool userFileExists;
    Where read;
    Where write;
};

class ServerListLocationTest : public testing::TestWithParam<LocationCase> {
protected:
    fs::path ProgramDirectory() const { return dir_.Join("bin"); }
    fs::path UserDirectory() const { return dir_.Join("config") / "lumoftp"; }
    // The file name is the same in both directories; only the directory tells the two apart.
    fs::path FileIn(Where where) const {
        return (where == Where::Program ? ProgramDirectory() : UserDirectory()) / "ftplist.TXT";
    }

    test::TempDir dir_{"lumoftp-test."};
};

// Both directories are made in every case, so the outcome depends only on the flag and on which
// files exist.
TEST_P(ServerListLocationTest, ChoosesTheFile) {
    const LocationCase& c = GetParam();
    fs::create_directories(ProgramDirectory());
    fs::create_directories(UserDirectory());
    if (c.programFileExists) {
        ASSERT_TRUE(test::WriteWholeFile(FileIn(Where::Program), "Name=program;\r\n"));
    }
    if (c.userFileExists) {
        ASSERT_TRUE(test::WriteWholeFile(FileIn(Where::User), "Name=user;\r\n"));
    }

    // Writability is passed in as a plain flag and the directory's permissions stay as they are,
    // so the read-only rows give the same result when run as root.
    const ServerListLocation location(ProgramDirectory(), UserDirectory(), c.programDirectoryWritable);

    EXPECT_EQ(location.FileToRead(), FileIn(c.read));
    EXPECT_EQ(location.FileToWrite(), FileIn(c.write));
}

// A writable program directory wins for both reading and writing, even when only the user's file
// exists. Otherwise writes go to the user's directory, and reads do too unless the program's file
// is the only one: with false, true, false the program's file is read and the user's is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerListLocationTest,
    testing::Values(
        LocationCase{"WritableProgramDirectory", true, true, false, Where::Program, Where::Program},
        LocationCase{"WritableEvenWithAUserFile", true, false, true, Where::Program, Where::Program},
        LocationCase{"ReadOnlyWithUserFile", false, true, true, Where::User, Where::User},
        LocationCase{"ReadOnlyOnlyProgramFile", false, true, false, Where::Program, Where::User},
        LocationCase{"ReadOnlyNoFileYet", false, false, false, Where::User, Where::User}),
    [](const testing::TestParamInfo<LocationCase>& row) { return std::string(row.param.name); });

// Covers a directory that accepts files, one that does not exist, and /proc, which exists but
// takes no new files.
TEST(CanCreateFilesIn, TellsWhereFilesCanBeMade) {
    test::TempDir dir{"lumoftp-test."};
    EXPECT_TRUE(CanCreateFilesIn(dir.Path()));
    EXPECT_TRUE(fs::is_empty(dir.Path())) << "the probe is removed again";
    EXPECT_FALSE(CanCreateFilesIn(dir.Join("missing")));
    EXPECT_FALSE(CanCreateFilesIn("/proc"));
}

TEST(ProgramDirectory, IsTheDirectoryOfTheRunningExecutable) {
    // Looks for the test binary by name, so renaming the server_store_test target means changing
    // this line as well.
    EXPECT_TRUE(fs::exists(ProgramDirectory() / "server_store_test"));
}

using test::ScopedEnvironment;

// A null xdgConfigHome stands for an unset variable, kept apart from one that is set but empty.
struct ConfigCase {
    const char* name;
    const char* xdgConfigHome;
    const char* expected;
};

class UserConfigDirectoryTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(UserConfigDirectoryTest, FollowsTheXdgRules) {
    // HOME is fixed so that the fallback paths in the table do not depend on who runs the tests.
    const ScopedEnvironment home("HOME", "/home/someone");
    const ScopedEnvironment config("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
    EXPECT_EQ(UserConfigDirectory(), fs::path(GetParam().expected));
}

// Only an absolute XDG_CONFIG_HOME is used. Unset, empty and relative values all fall back to
// .config under HOME, and lumoftp is appended either way.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserConfigDirectoryTest,
    testing::Values(ConfigCase{"Set", "/xdg/config", "/xdg/config/lumoftp"},
                    ConfigCase{"Unset", nullptr, "/home/someone/.config/lumoftp"},
                    ConfigCase{"Empty", "", "/home/someone/.config/lumoftp"},
                    ConfigCase{"RelativeIsIgnored", "relative/config", "/home/someone/.config/lumoftp"}),
    [](const testing::TestParamInfo<ConfigCase>& row) { return std::string(row.param.name); });

// A program directory where no file can be made: the list is saved to and read from the user's directory,
// which is made when first needed.
TEST(ServerListFallback, UnwritableProgramDirectoryUsesTheUserDirectory) {
    test::TempDir dir{"lumoftp-test."};
    // Neither config nor lumoftp exists yet, so the save has to create two levels.
    const fs::path userDirectory = dir.Join("config") / "lumoftp";
    // The flag comes from the real probe, which ties CanCreateFilesIn to the choice of file.
    const ServerListLocation location("/proc", userDirectory, CanCreateFilesIn("/proc"));
    ServerEntry entry = NewServerEntry();
    entry.Name = "Kept";

    const ServerListSave save = SaveServerList({entry}, location);

    ASSERT_TRUE(save.ok) << save.error;
    EXPECT_TRUE(fs::exists(userDirectory / "ftplist.TXT"));
    const ServerListLoad load = LoadServerList(location);
    ASSERT_TRUE(load.ok);
    EXPECT_EQ(load.entries, ServerList{entry});
}

// A list beside a read-only program is read until the first save, which goes to the user's directory.
TEST(ServerListFallback, ListBesideTheProgramIsReadUntilTheFirstSave) {
    test::TempDir dir{"lumoftp-test."};
    const fs::path programDirectory = dir.Join("bin");
    fs::create_directories(programDirectory);
    ASSERT_TRUE(test::WriteWholeFile(programDirectory / "ftplist.TXT", "Name=Shipped;\r\n"));
    // One location serves both loads. Its read choice follows the files present at the time of the
    // call, so it changes after the save without building a new location.
    const ServerListLocation location(programDirectory, dir.Join("user"), false);

    ServerList list = LoadServerList(location).entries;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Name, "Shipped");
    list[0].Name = "Changed";
    ASSERT_TRUE(SaveServerList(list, location).ok);

    // The shipped file must stay byte for byte as it was, with the change visible only through the
    // user's copy.
    EXPECT_EQ(test::ReadWholeFile(programDirectory / "ftplist.TXT"), "Name=Shipped;\r\n");
    EXPECT_EQ(LoadServerList(location).entries.at(0).Name, "Changed");
}

} // namespace
} // namespace lumo
