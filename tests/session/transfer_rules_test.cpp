// The rules the transfer queue builds on: bases, name parts, which names may be joined, the log lines,
// and what a local directory holds.
#include "session/transfer_local_disk.h"
#include "session/transfer_log_lines.h"
#include "session/transfer_paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <cerrno>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::test {
namespace {

using ::testing::ElementsAre;

// One row serves both RemoteBase and LocalBase, because the test expects the same base from each
// of them for the same directory.
struct BaseCase {
    const char* directory;
    const char* base;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. PrintToString adds quotes, which keeps the row with the empty directory visible
// in a failure message.
void PrintTo(const BaseCase& row, std::ostream* out) {
    *out << testing::PrintToString(std::string(row.directory));
}

class RemoteBaseTest : public testing::TestWithParam<BaseCase> {};

TEST_P(RemoteBaseTest, EndsWithOneSlash) {
    EXPECT_EQ(RemoteBase(GetParam().directory), GetParam().base);
    EXPECT_EQ(LocalBase(GetParam().directory), GetParam().base);
}

// The empty directory counts as the root and gives "/". "/pub" gains a slash, while "/" and
// "/pub/" already end in one and must not get a second, so a name can be appended directly to any
// of these results.
INSTANTIATE_TEST_SUITE_P(Rows, RemoteBaseTest,
                         testing::Values(BaseCase{"", "/"}, BaseCase{"/", "/"}, BaseCase{"/pub", "/pub/"},
                                         BaseCase{"/pub/", "/pub/"}, BaseCase{"/a b/c", "/a b/c/"}));

TEST(NamePartTest, IsTheTextAfterTheLastSlash) {
    EXPECT_EQ(NamePart("/home/u/a.txt"), "a.txt");
    EXPECT_EQ(NamePart("a.txt"), "a.txt");
    // A path that ends in a slash has an empty name part, and the empty name is one that
    // StaysInDirectory refuses below.
    EXPECT_EQ(NamePart("/pub/"), "");
    EXPECT_EQ(NamePart("/saved under another name"), "saved under another name");
}

// The name is a std::string rather than a const char* because one row contains a NUL byte, which a
// C string could not carry.
struct NameCase {
    std::string name;
    bool staysInside;
};

void PrintTo(const NameCase& row, std::ostream* out) {
    *out << testing::PrintToString(row.name);
}

class StaysInDirectoryTest : public testing::TestWithParam<NameCase> {};

TEST_P(StaysInDirectoryTest, RefusesWhatWouldLeaveTheDirectory) {
    EXPECT_EQ(StaysInDirectory(GetParam().name), GetParam().staysInside);
}

// Dots are refused only when they are the whole name, so "..a" and "a.." pass while "." and ".."
// do not. A slash is refused at any position, but a backslash is an ordinary character. The last
// row passes its length of 3 explicitly: built from the bare literal, the string would stop at the
// NUL and become "a", an acceptable name.
INSTANTIATE_TEST_SUITE_P(Rows, StaysInDirectoryTest,
                         testing::Values(NameCase{"a.txt", true}, NameCase{".profile", true},
                                         NameCase{"..a", true}, NameCase{"a..", true},
                                         NameCase{" a b ", true}, NameCase{"a\\b", true}, NameCase{"", false},
                                         NameCase{".", false}, NameCase{"..", false}, NameCase{"a/b", false},
                                         NameCase{"/", false}, NameCase{"../x", false}, NameCase{"x/", false},
                                         NameCase{std::string("a\0b", 3), false}));

TEST(ListedNameTest, DotEntriesAndLinks) {
    EXPECT_TRUE(IsDotEntry("."));
    EXPECT_TRUE(IsDotEntry(".."));
    EXPECT_FALSE(IsDotEntry("..."));
    EXPECT_FALSE(IsDotEntry(".a"));
    // The arrow marks a link only with a space on each side, so "a->b" remains a plain name.
    EXPECT_TRUE(IsListedLink("bin -> usr/bin"));
    EXPECT_TRUE(IsListedLink("loop -> ."));
    EXPECT_FALSE(IsListedLink("a->b"));
    EXPECT_FALSE(IsListedLink("bin"));
}

struct DoneLineCase {
    std::int64_t bytes;
    std::int64_t milliseconds;
    const char* line;
};

void PrintTo(const DoneLineCase& row, std::ostream* out) {
    *out << row.bytes << " bytes in " << row.milliseconds << " ms";
}

class UploadDoneLineTest : public testing::TestWithParam<DoneLineCase> {};

TEST_P(UploadDoneLineTest, SecondsWithThreeDigitsAndBytesPerMillisecond) {
    EXPECT_EQ(UploadDoneLine(GetParam().bytes, GetParam().milliseconds), GetParam().line);
}

// The rate is bytes divided by milliseconds, rounded down, so K means 1000 bytes here: 3000 / 2005
// is 1.49 and prints as 1K. Milliseconds are padded to three digits, so 7 ms reads 0.007. The last
// two rows need 64-bit arithmetic: 3 << 40 bytes over 3000000000 ms is 1099.5, printed as 1099K.
INSTANTIATE_TEST_SUITE_P(
    Rows, UploadDoneLineTest,
    testing::Values(DoneLineCase{3000, 1500, "3000 bytes transferred in 1.500 seconds (2K per second)"},
                    DoneLineCase{3000, 2005, "3000 bytes transferred in 2.005 seconds (1K per second)"},
                    DoneLineCase{10, 7, "10 bytes transferred in 0.007 seconds (1K per second)"},
                    DoneLineCase{0, 1, "0 bytes transferred in 0.001 seconds (0K per second)"},
                    DoneLineCase{1, 1000000, "1 bytes transferred in 1000.000 seconds (0K per second)"},
                    DoneLineCase{5000000000LL, 1000,
                                 "5000000000 bytes transferred in 1.000 seconds (5000000K per second)"},
                    DoneLineCase{
                        3LL << 40, 3000000000LL,
                        "3298534883328 bytes transferred in 3000000.000 seconds (1099K per second)"}));

// The suffix goes after the whole name and replaces no extension, so "a.iso" keeps its ".iso".
TEST(PartNameTest, IsTheNameWithPart) {
    EXPECT_EQ(PartName("a.iso"), "a.iso.part");
    EXPECT_EQ(PartName(".hidden"), ".hidden.part");
}

TEST(StartLineTest, NamesTheLocalFileWithOrWithoutTheIndent) {
    EXPECT_EQ(StartLine("/home/u/a.txt", false), "Starting transfer of a.txt");
    EXPECT_EQ(StartLine("/home/u/a.txt", true), "  Starting transfer of a.txt");
}

class LocalDiskTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its directory.
        ASSERT_TRUE(dir_.Create("lumo-disk-", &error)) << error;
    }
    std::string Path(const std::string& name) const { return dir_.Path() + "/" + name; }

    TempDir dir_;
};

// Names sort by byte value: "." comes before capitals and capitals before small letters, which
// puts ".a" first, "C" before "b" and "toC" before "tob". Links are followed to find the kind, so
// "tob" counts as a File, and a link that leads nowhere is Other, like the pipe.
TEST_F(LocalDiskTest, ReadsEntriesSortedWithTheirKinds) {
    ASSERT_TRUE(WriteWholeFile(Path("b"), "b"));
    ASSERT_TRUE(WriteWholeFile(Path(".a"), "a"));
    ASSERT_EQ(::mkdir(Path("C").c_str(), 0755), 0);
    // A relative link target is resolved from the directory that holds the link, so this works
    // whatever the working directory of the test is.
    ASSERT_EQ(::symlink("C", Path("toC").c_str()), 0);
    ASSERT_EQ(::symlink("b", Path("tob").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    std::vector<LocalEntry> entries;
    ASSERT_TRUE(ReadLocalDirectory(dir_.Path(), &entries));
    // ElementsAre checks the order and the number of elements, so this also proves that "." and
    // ".." are left out.
    EXPECT_THAT(entries,
                ElementsAre(LocalEntry{".a", LocalEntryKind::File},
                            LocalEntry{"C", LocalEntryKind::Directory}, LocalEntry{"b", LocalEntryKind::File},
                            LocalEntry{"dangling", LocalEntryKind::Other},
                            LocalEntry{"pipe", LocalEntryKind::Other},
                            LocalEntry{"toC", LocalEntryKind::LinkToDirectory},
                            LocalEntry{"tob", LocalEntryKind::File}));
    EXPECT_FALSE(ReadLocalDirectory(Path("missing"), &entries));
}

// A directory and a missing path both give false, so a caller cannot tell the two apart from this
// result alone.
TEST_F(LocalDiskTest, ExistenceMeansSomethingOtherThanADirectory) {
    ASSERT_TRUE(WriteWholeFile(Path("f"), "f"));
    ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
    EXPECT_TRUE(LocalFileExists(Path("f")));
    EXPECT_FALSE(LocalFileExists(Path("d")));
    EXPECT_FALSE(LocalFileExists(Path("missing")));
}

// A folder of a download is entered name by name: a missing directory is made, an existing one entered,
// and a link or a file in the place of one is never entered.
TEST_F(LocalDiskTest, FolderEntersOrMakesDirectoriesButNeverALink) {
    ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("dl").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("dl/old").c_str(), 0755), 0);
    // The link leads to a directory that exists, so the refusal below can only come from its being
    // a link and not from a missing target.
    ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("dl/link").c_str()), 0);
    ASSERT_TRUE(WriteWholeFile(Path("dl/file"), "f"));
    int error = 0;
    const LocalFolder folder = LocalFolder::Open(Path("dl"), &error);
    ASSERT_TRUE(folder.IsOpen()) << error;
    // PathOf only joins the text; nothing called "x" exists in the folder.
    EXPECT_EQ(folder.PathOf("x"), Path("dl/x"));

    const LocalFolder made = folder.EnterOrMake("new", &error);
    EXPECT_TRUE(made.IsOpen());
    EXPECT_EQ(made.Path(), Path("dl/new"));
    EXPECT_TRUE(IsDirectory(Path("dl/new")));
    EXPECT_TRUE(folder.EnterOrMake("old", &error).IsOpen());
    // A link to a directory fails with the same ENOTDIR as a plain file, so the error code does
    // not tell which of them was in the way.
    EXPECT_FALSE(folder.EnterOrMake("link", &error).IsOpen());
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_FALSE(folder.EnterOrMake("file", &error).IsOpen());
    EXPECT_EQ(error, ENOTDIR);
    // Unlike EnterOrMake, Open does not create a missing directory but reports ENOENT.
    EXPECT_FALSE(LocalFolder::Open(Path("missing"), &error).IsOpen());
    EXPECT_EQ(error, ENOENT);
}

// Look describes the entry itself, whereas ReadLocalDirectory describes what a link leads to. The
// same dangling link is Other there, but here it still yields its stored target.
TEST_F(LocalDiskTest, FolderLooksAtLinksAsThemselves) {
    ASSERT_TRUE(WriteWholeFile(Path("f"), "f"));
    ASSERT_EQ(::mkdir(Path("d").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/etc/passwd", Path("l").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    int error = 0;
    const LocalFolder folder = LocalFolder::Open(dir_.Path(), &error);
    ASSERT_TRUE(folder.IsOpen()) << error;
    EXPECT_EQ(folder.Look("f").kind, LocalTarget::Kind::File);
    EXPECT_EQ(folder.Look("d").kind, LocalTarget::Kind::Directory);
    EXPECT_EQ(folder.Look("missing").kind, LocalTarget::Kind::None);
    EXPECT_EQ(folder.Look("pipe").kind, LocalTarget::Kind::Other);
    const LocalTarget link = folder.Look("l");
    EXPECT_EQ(link.kind, LocalTarget::Kind::Link);
    EXPECT_EQ(link.linkTarget, "/etc/passwd");
    EXPECT_EQ(folder.Look("dangling").linkTarget, "nowhere");
}

// A rename puts the new file in the place of a link, never behind it; a removal takes the link itself.
TEST_F(LocalDiskTest, FolderRenamesAndRemovesLinksThemselves) {
    ASSERT_TRUE(WriteWholeFile(Path("outside"), "kept"));
    ASSERT_TRUE(WriteWholeFile(Path("new.part"), "new"));
    ASSERT_EQ(::symlink(Path("outside").c_str(), Path("l").c_str()), 0);
    ASSERT_EQ(::symlink(Path("outside").c_str(), Path("m").c_str()), 0);
    int error = 0;
    const LocalFolder folder = LocalFolder::Open(dir_.Path(), &error);
    ASSERT_TRUE(folder.IsOpen()) << error;
    // Rename and Remove return 0 or an errno value directly, instead of filling an error argument
    // as Open does.
    EXPECT_EQ(folder.Rename("new.part", "l"), 0);
    EXPECT_EQ(folder.Look("l").kind, LocalTarget::Kind::File);
    // Reading through a surviving link could show "new" as well, so this check needs the kind test
    // before it and the look at "outside" at the end.
    EXPECT_EQ(ReadWholeFile(Path("l")), "new");
    EXPECT_EQ(folder.Remove("m"), 0);
    EXPECT_EQ(folder.Look("m").kind, LocalTarget::Kind::None);
    EXPECT_EQ(folder.Remove("m"), 0) << "a missing entry counts as removed";
    // Both links pointed at this file, so its unchanged content covers the rename over "l" and the
    // removal of "m" together.
    EXPECT_EQ(ReadWholeFile(Path("outside")), "kept");
    // A missing source is an error for Rename, although Remove accepts a missing entry.
    EXPECT_EQ(folder.Rename("missing", "l"), ENOENT);
}

} // namespace
} // namespace lumo::test
