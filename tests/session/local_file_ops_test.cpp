/*
 * Runs the local rename, delete, remove-directory and make-directory calls against real entries in
 * a scratch directory, with most of the weight on what they must refuse. The file tests set up
 * entries through the fixture's plain POSIX helpers, make the call, then read the disk back
 * through the same helpers, so the result is judged by what is on disk and not just by the
 * returned outcome. Refusals are compared as errno values, and the entries involved are then
 * checked to be untouched. Names stay byte arrays throughout, apart from text as typed by a user,
 * which starts as a QString.
 */
#include "session/local_file_ops.h"
#include "tests/support/temp_dir.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {
namespace {

// Names that break code which trims, splits at separators, or decodes and re-encodes.
const QByteArray kAwkwardNames[] = {
    " leading space", "trailing space ", "semi;colon",
    "per%25cent",     "hash#tag",        "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5",
    "latin1 caf\xe9", "new\nline",
};

// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch
// directory and may reuse names such as "file" or "link".
class LocalFileOpsTest : public testing::Test {
protected:
    QByteArray Dir() const { return QByteArray::fromStdString(scratch_.Path()); }
    // Uses JoinNativePath, which is itself under test, so a fault in the join shows up in the file
    // tests as well.
    QByteArray Path(const QByteArray& name) const { return JoinNativePath(Dir(), name); }

    // O_EXCL makes a second write to the same name fail, so a test cannot overwrite by mistake a
    // file whose survival it goes on to check. A failed ASSERT leaves only this helper; the test
    // body carries on.
    void WriteFile(const QByteArray& name, const std::string& bytes) const {
        const int fd = ::open(Path(name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name.constData();
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    // One read of at most 4096 bytes, which is plenty for the short contents used here; a longer
    // file would come back cut. A file that cannot be opened gives a marker text, so it is not
    // mistaken for an empty one.
    std::string ReadFile(const QByteArray& name) const {
        // Plain POSIX: a name that is not UTF-8 does not survive a trip through QString.
        const int fd = ::open(Path(name).constData(), O_RDONLY);
        if (fd < 0) {
            return "<missing>";
        }
        std::string bytes(4096, '\0');
        const ssize_t got = ::read(fd, bytes.data(), bytes.size());
        ::close(fd);
        // read returns -1 on failure, which as a size would be enormous, so anything not above
        // zero becomes an empty string.
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }
    // lstat looks at the entry itself, so a link counts as existing even when its target is gone.
    bool Exists(const QByteArray& name) const {
        struct stat status {};
        return ::lstat(Path(name).constData(), &status) == 0;
    }
    // A link to a directory is not a directory here, again because lstat does not follow it.
    bool IsDirectory(const QByteArray& name) const {
        struct stat status {};
        return ::lstat(Path(name).constData(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    void MakeDir(const QByteArray& name) const { ASSERT_EQ(::mkdir(Path(name).constData(), 0755), 0); }
    void Symlink(const QByteArray& target, const QByteArray& name) const {
        ASSERT_EQ(::symlink(target.constData(), Path(name).constData()), 0);
    }

    // Removed as bytes: a name that is not UTF-8 goes too.
    test::TempDir scratch_{"local_file_ops_test-"};
};

TEST_F(LocalFileOpsTest, JoinsWithOneSlash) {
    EXPECT_EQ(JoinNativePath("/", "a"), "/a");
    EXPECT_EQ(JoinNativePath("/home/u", "a b"), "/home/u/a b");
    EXPECT_EQ(JoinNativePath("/home/u/", "a"), "/home/u/a");
}

// Only the slash separates, so a colon or backslash stays in the name, and so does a trailing
// space. Text that ends in a slash leaves an empty name, which the rename refuses with EINVAL.
TEST_F(LocalFileOpsTest, NamePartKeepsTheTextAfterTheLastSlashAsTyped) {
    EXPECT_EQ(NamePartOfEntered(QStringLiteral("../../elsewhere/new name ")), "new name ");
    EXPECT_EQ(NamePartOfEntered(QString::fromUtf8(" été")), " \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(NamePartOfEntered(QStringLiteral("a:b\\c")), "a:b\\c");
    EXPECT_EQ(NamePartOfEntered(QStringLiteral("dir/")), "");
}

TEST_F(LocalFileOpsTest, RenameMovesAFileToAFreeName) {
    WriteFile("old", "content");
    const LocalOutcome outcome = RenameInDirectory(Dir(), "old", "new");
    ASSERT_TRUE(outcome.Ok()) << outcome.ErrorText().toStdString();
    EXPECT_FALSE(Exists("old"));
    EXPECT_EQ(ReadFile("new"), "content");
}

// A plain rename(2) would silently replace the target, so EEXIST has to come from a stricter way
// of renaming.
TEST_F(LocalFileOpsTest, RenameNeverReplacesAnExistingFile) {
    WriteFile("mine", "the file being renamed");
    WriteFile("theirs", "a file that must survive");
    const LocalOutcome outcome = RenameInDirectory(Dir(), "mine", "theirs");
    EXPECT_EQ(outcome.error, EEXIST);
    EXPECT_FALSE(outcome.ErrorText().isEmpty());
    EXPECT_EQ(ReadFile("mine"), "the file being renamed");
    EXPECT_EQ(ReadFile("theirs"), "a file that must survive");
}

// rename(2) also lets a directory take the place of an empty one, which is why the target is left
// empty: a full one would be refused by the system anyway.
TEST_F(LocalFileOpsTest, RenameNeverReplacesAnEmptyDirectory) {
    MakeDir("source");
    MakeDir("target");
    WriteFile("source/inner", "x");
    EXPECT_EQ(RenameInDirectory(Dir(), "source", "target").error, EEXIST);
    EXPECT_EQ(ReadFile("source/inner"), "x");
    EXPECT_TRUE(IsDirectory("target"));
}

TEST_F(LocalFileOpsTest, RenameOfADirectoryKeepsItsContent) {
    MakeDir("before");
    WriteFile("before/inner", "x");
    ASSERT_TRUE(RenameInDirectory(Dir(), "before", "after").Ok());
    EXPECT_EQ(ReadFile("after/inner"), "x");
}

TEST_F(LocalFileOpsTest, RenameToAnEmptyNameIsRefused) {
    WriteFile("kept", "x");
    EXPECT_EQ(RenameInDirectory(Dir(), "kept", "").error, EINVAL);
    EXPECT_EQ(ReadFile("kept"), "x");
}

TEST_F(LocalFileOpsTest, RenameOfAMissingEntryReportsIt) {
    EXPECT_EQ(RenameInDirectory(Dir(), "absent", "other").error, ENOENT);
}

// There and back puts each awkward name once in the place of the target and once in that of the
// source.
TEST_F(LocalFileOpsTest, AwkwardNamesRenameBothWays) {
    for (const QByteArray& name : kAwkwardNames) {
        SCOPED_TRACE(name.toStdString());
        WriteFile(name, "x");
        const QByteArray renamed = name + " 2";
        ASSERT_TRUE(RenameInDirectory(Dir(), name, renamed).Ok());
        EXPECT_EQ(ReadFile(renamed), "x");
        ASSERT_TRUE(RenameInDirectory(Dir(), renamed, name).Ok());
        EXPECT_EQ(ReadFile(name), "x");
    }
}

TEST_F(LocalFileOpsTest, FallbackRenamesAFileAndADirectory) {
    WriteFile("file", "f");
    MakeDir("dir");
    WriteFile("dir/inner", "i");
    ASSERT_TRUE(RenameWithoutNoReplaceFlag(Path("file"), Path("file2")).Ok());
    ASSERT_TRUE(RenameWithoutNoReplaceFlag(Path("dir"), Path("dir2")).Ok());
    EXPECT_FALSE(Exists("file"));
    EXPECT_FALSE(Exists("dir"));
    EXPECT_EQ(ReadFile("file2"), "f");
    EXPECT_EQ(ReadFile("dir2/inner"), "i");
}

// Plain rename(2) would replace the target in the first two pairings and fail with EISDIR and
// ENOTDIR in the last two. Expecting EEXIST four times means a taken name gives one answer
// whatever its kind.
TEST_F(LocalFileOpsTest, FallbackNeverReplacesAnything) {
    WriteFile("file", "mine");
    WriteFile("taken", "theirs");
    MakeDir("dir");
    MakeDir("emptydir");
    EXPECT_EQ(RenameWithoutNoReplaceFlag(Path("file"), Path("taken")).error, EEXIST);
    EXPECT_EQ(RenameWithoutNoReplaceFlag(Path("dir"), Path("emptydir")).error, EEXIST);
    EXPECT_EQ(RenameWithoutNoReplaceFlag(Path("file"), Path("emptydir")).error, EEXIST);
    EXPECT_EQ(RenameWithoutNoReplaceFlag(Path("dir"), Path("taken")).error, EEXIST);
    EXPECT_EQ(ReadFile("file"), "mine");
    EXPECT_EQ(ReadFile("taken"), "theirs");
    EXPECT_TRUE(IsDirectory("dir"));
    EXPECT_TRUE(IsDirectory("emptydir"));
}

TEST_F(LocalFileOpsTest, DeleteRemovesAFile) {
    for (const QByteArray& name : kAwkwardNames) {
        SCOPED_TRACE(name.toStdString());
        WriteFile(name, "x");
        ASSERT_TRUE(DeleteLocalFile(Path(name)).Ok());
        EXPECT_FALSE(Exists(name));
    }
}

TEST_F(LocalFileOpsTest, DeleteRefusesADirectory) {
    MakeDir("dir");
    EXPECT_EQ(DeleteLocalFile(Path("dir")).error, EISDIR);
    EXPECT_TRUE(IsDirectory("dir"));
}

TEST_F(LocalFileOpsTest, DeleteOfALinkRemovesTheLinkNeverItsTarget) {
    WriteFile("target", "precious");
    MakeDir("targetdir");
    WriteFile("targetdir/inner", "precious too");
    // Relative targets are resolved from the directory that holds the link, so both links point at
    // entries inside the scratch directory.
    Symlink("target", "link");
    Symlink("targetdir", "dirlink");
    ASSERT_TRUE(DeleteLocalFile(Path("link")).Ok());
    ASSERT_TRUE(DeleteLocalFile(Path("dirlink")).Ok());
    EXPECT_FALSE(Exists("link"));
    EXPECT_FALSE(Exists("dirlink"));
    EXPECT_EQ(ReadFile("target"), "precious");
    EXPECT_EQ(ReadFile("targetdir/inner"), "precious too");
}

TEST_F(LocalFileOpsTest, RemoveDirectoryRemovesAnEmptyOne) {
    MakeDir(" spaced ;%# dir ");
    ASSERT_TRUE(RemoveLocalDirectory(Path(" spaced ;%# dir ")).Ok());
    EXPECT_FALSE(Exists(" spaced ;%# dir "));
}

// The content is checked after the refusal because a removal that worked through the entries first
// would have lost the file by then.
TEST_F(LocalFileOpsTest, RemoveDirectoryNeverRemovesContent) {
    MakeDir("full");
    MakeDir("full/sub");
    WriteFile("full/file", "x");
    EXPECT_EQ(RemoveLocalDirectory(Path("full")).error, ENOTEMPTY);
    EXPECT_EQ(ReadFile("full/file"), "x");
    EXPECT_TRUE(IsDirectory("full/sub"));
}

TEST_F(LocalFileOpsTest, RemoveDirectoryRefusesALinkToADirectory) {
    MakeDir("real");
    Symlink("real", "link");
    EXPECT_EQ(RemoveLocalDirectory(Path("link")).error, ENOTDIR);
    EXPECT_TRUE(IsDirectory("real"));
    EXPECT_TRUE(Exists("link"));
}

// The second call on the same name must report EEXIST and not count as success, and a missing
// parent is reported as ENOENT, not created on the way.
TEST_F(LocalFileOpsTest, MakeDirectoryReportsTheSystemError) {
    ASSERT_TRUE(MakeLocalDirectory(Path("new \xc3\xa9")).Ok());
    EXPECT_TRUE(IsDirectory("new \xc3\xa9"));
    EXPECT_EQ(MakeLocalDirectory(Path("new \xc3\xa9")).error, EEXIST);
    EXPECT_EQ(MakeLocalDirectory(Path("missing/child")).error, ENOENT);
}

} // namespace
} // namespace lumo
