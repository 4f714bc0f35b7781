// The transfer queue with a real engine against pyftpdlib and vsftpd: trees both ways byte for byte, Stop
// in the middle of a set and the resume that follows, an existing directory, and a link loop on the server.
#include "tests/ftp/real_server_fixture.h"
#include "tests/session/headless_transfer_window.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Tests run once per server. The remote side is reached in two ways: through the window as a
// client, and through DiskPath straight on the server's disk, which lets a test prepare and
// compare files without the code under test.
class TransferQueueServerTest : public RealServerTest {
protected:
    // An ASSERT in a helper returns from the helper alone: the test is marked as failed but runs
    // on to its next line.
    void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
    void Write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(WriteWholeFile(path, bytes)) << path;
    }

    // For sets that ran to their end without an error. It looks at both halves: the window has to
    // be free again with its progress dialog closed, and the queue must hold neither files nor
    // directories.
    void ExpectSetEndedCleanly(const HeadlessTransferWindow& window) {
        EXPECT_THAT(window.Errors(), IsEmpty());
        EXPECT_FALSE(window.PaneBusy());
        EXPECT_FALSE(window.ProgressOpen());
        EXPECT_THAT(window.Queue().Files(), IsEmpty());
        EXPECT_THAT(window.Queue().Directories(), IsEmpty());
    }
};

TEST_P(TransferQueueServerTest, TreeGoesUpAndComesBackByteForByte) {
    const std::string src = LocalPath("src");
    MakeDir(src);
    // The six files to be sent all differ in size, so contents that end up under another name
    // cannot compare equal.
    Write(src + "/a.bin", PatternBytes(100000, 1));
    Write(src + "/empty.bin", "");
    MakeDir(src + "/D");
    Write(src + "/D/b.bin", PatternBytes(5000, 2));
    Write(src + "/D/.dot", PatternBytes(10, 3));
    MakeDir(src + "/D/S");
    Write(src + "/D/S/c.bin", PatternBytes(70000, 4));
    MakeDir(src + "/D/S/T");
    Write(src + "/D/S/T/d.bin", "d");
    MakeDir(src + "/D/.git");
    Write(src + "/D/.git/x", "not sent");
    // The link leads from src/D back to src, so following it would send src/D/up/D/up and so on
    // without end.
    ASSERT_EQ(::symlink("..", (src + "/D/up").c_str()), 0);
    MakeDir(src + "/E");

    HeadlessTransferWindow window;
    ASSERT_TRUE(window.LoginTo(Server(), RemoteDir()));
    // Names are relative to src, and the flag tells a directory from a file. E is empty, so it can
    // reach the server only if directories are made for their own sake and not just for the files
    // in them.
    window.Queue().StartUpload(src, {{"a.bin", false}, {"empty.bin", false}, {"D", true}, {"E", true}});
    ASSERT_TRUE(window.WaitForSetEnd());
    ExpectSetEndedCleanly(window);
    for (const char* name : {"a.bin", "empty.bin", "D/b.bin", "D/.dot", "D/S/c.bin", "D/S/T/d.bin"})
        EXPECT_EQ(CompareFiles(src + "/" + name, DiskPath(name)), "") << name;
    EXPECT_TRUE(IsDirectory(DiskPath("E")));
    // -1 is what FileSize is expected to give for a path that does not exist.
    EXPECT_EQ(FileSize(DiskPath("D/.git")), -1) << "a dot directory is not sent";
    EXPECT_EQ(FileSize(DiskPath("D/up")), -1) << "a link to a directory is not followed";
    EXPECT_EQ(window.LogLines().front(), "Starting transfer of a.bin");
    // The two leading spaces mark the first file sent from a directory of the tree, here .dot in
    // D; a.bin, the first file of the set itself, has none.
    EXPECT_THAT(window.LogLines(), Contains("  Starting transfer of .dot"));
    EXPECT_THAT(window.LogLines(),
                Contains("Skipped " + src + "/D/up: links to directories are not followed"));

    // The download is picked by name from what the pane lists, so the directory is shown again
    // before the selection is made.
    ASSERT_TRUE(window.ShowDirectory(RemoteDir()));
    const std::string dst = LocalPath("dst");
    MakeDir(dst);
    const std::vector<TransferItem> selection = window.Select({"a.bin", "empty.bin", "D", "E"});
    // A name missing from the pane would shorten the selection; stopping here keeps that apart
    // from a failed transfer.
    ASSERT_EQ(selection.size(), 4u);
    window.Queue().StartDownload(selection, dst);
    ASSERT_TRUE(window.WaitForSetEnd());
    ExpectSetEndedCleanly(window);
    for (const char* name : {"a.bin", "empty.bin", "D/b.bin", "D/S/c.bin", "D/S/T/d.bin"})
        EXPECT_EQ(CompareFiles(src + "/" + name, dst + "/" + name), "") << name;
    // vsftpd leaves names beginning with "." out of its listings; what is listed comes back.
    if (Kind() == ServerKind::PyFtpd) {
        EXPECT_EQ(CompareFiles(src + "/D/.dot", dst + "/D/.dot"), "");
    }
    EXPECT_TRUE(IsDirectory(dst + "/E"));
    // The window keeps its questions over both sets, so this covers the upload too: neither target
    // held a file of the same name.
    EXPECT_THAT(window.Questions(), IsEmpty());
}

TEST_P(TransferQueueServerTest, StopEndsTheSecondOfThreeAndResumeCompletesIt) {
    // 64 MiB leaves a wide gap after the stop point at 1 MiB, so the Stop can take effect before
    // the file is complete.
    constexpr std::int64_t kLarge = 64LL * 1024 * 1024;
    Write(DiskPath("one.bin"), PatternBytes(20000, 5));
    // The marks lie at the start, at 32 MiB and in the last three bytes. With nothing but zeros
    // between them, a resume that went on from the wrong offset would show at a mark or in the
    // length.
    ASSERT_TRUE(MakeSparseFile(DiskPath("two.bin"), kLarge,
                               {{0, "start"}, {kLarge / 2, "middle"}, {kLarge - 3, "end"}}));
    Write(DiskPath("three.bin"), PatternBytes(30000, 6));

    HeadlessTransferWindow window;
    ASSERT_TRUE(window.LoginTo(Server(), RemoteDir()));
    // Set before the start, because the set runs inside WaitForSetEnd. one.bin and three.bin have
    // 20000 and 30000 bytes, far below 1 MiB, so the stop point can only fall within two.bin,
    // whatever its place in the set.
    window.StopAfter(1024 * 1024);
    window.Queue().StartDownload(window.Select({"one.bin", "two.bin", "three.bin"}), LocalPath(""));
    ASSERT_TRUE(window.WaitForSetEnd());
    EXPECT_THAT(window.Errors(), IsEmpty());
    EXPECT_EQ(CompareFiles(DiskPath("one.bin"), LocalPath("one.bin")), "");
    EXPECT_EQ(CompareFiles(DiskPath("three.bin"), LocalPath("three.bin")), "")
        << "the set goes on after Stop";
    // two.bin had no local copy, so it was written under its own name and not to a part; the rest
    // of the test resumes that very file.
    const std::int64_t partial = FileSize(LocalPath("two.bin"));
    EXPECT_GT(partial, 0) << "what arrived stays";
    EXPECT_LT(partial, kLarge) << "Stop did not end the download";

    window.AnswerNext(TOverwriteChoice::ocResume);
    window.Queue().StartDownload(window.Select({"two.bin"}), LocalPath(""));
    ASSERT_TRUE(window.WaitForSetEnd());
    // One question over both sets: the first set found no local copies and asked nothing.
    EXPECT_THAT(window.Questions(), ElementsAre(LocalPath("two.bin")));
    EXPECT_THAT(window.Errors(), IsEmpty());
    EXPECT_EQ(CompareFiles(DiskPath("two.bin"), LocalPath("two.bin")), "");
}

TEST_P(TransferQueueServerTest, UploadIntoAnExistingDirectoryAsksAboutItsOwnFiles) {
    ASSERT_TRUE(::mkdir(DiskPath("D").c_str(), 0755) == 0);
    Write(DiskPath("D/f1"), "old f1");
    // A decoy: D itself has no f2. If the queue looked for existing targets in the listing of the
    // starting directory, it would ask about D/f2 without need.
    Write(DiskPath("f2"), "a file of the same name where the set begins");
    const std::string src = LocalPath("src");
    MakeDir(src);
    MakeDir(src + "/D");
    Write(src + "/D/f1", PatternBytes(3000, 7));
    Write(src + "/D/f2", PatternBytes(4000, 8));

    HeadlessTransferWindow window;
    ASSERT_TRUE(window.LoginTo(Server(), RemoteDir()));
    // One answer is enough, since f1 is the one file that D already holds on the server.
    window.AnswerNext(TOverwriteChoice::ocOverwrite);
    window.Queue().StartUpload(src, {{"D", true}});
    ASSERT_TRUE(window.WaitForSetEnd());
    ExpectSetEndedCleanly(window);
    EXPECT_THAT(window.Questions(), ElementsAre(RemoteDir() + "/D/f1"));
    EXPECT_EQ(CompareFiles(src + "/D/f1", DiskPath("D/f1")), "");
    EXPECT_EQ(CompareFiles(src + "/D/f2", DiskPath("D/f2")), "");
    EXPECT_EQ(ReadWholeFile(DiskPath("f2")), "a file of the same name where the set begins");
}

TEST_P(TransferQueueServerTest, ALinkLoopOnTheServerIsNotFollowed) {
    ASSERT_TRUE(::mkdir(DiskPath("T").c_str(), 0755) == 0);
    Write(DiskPath("T/f"), PatternBytes(1000, 9));
    // The link points to its own directory, so T/loop/loop/f names T/f again at any depth. S
    // beside it is a real directory and has to be fetched all the same.
    ASSERT_EQ(::symlink(".", DiskPath("T/loop").c_str()), 0);
    ASSERT_TRUE(::mkdir(DiskPath("T/S").c_str(), 0755) == 0);
    Write(DiskPath("T/S/g"), PatternBytes(2000, 10));

    HeadlessTransferWindow window;
    ASSERT_TRUE(window.LoginTo(Server(), RemoteDir()));
    window.Queue().StartDownload(window.Select({"T"}), LocalPath(""));
    ASSERT_TRUE(window.WaitForSetEnd());
    ExpectSetEndedCleanly(window);
    EXPECT_EQ(CompareFiles(DiskPath("T/f"), LocalPath("T/f")), "");
    EXPECT_EQ(CompareFiles(DiskPath("T/S/g"), LocalPath("T/S/g")), "");
    EXPECT_EQ(FileSize(LocalPath("T/loop")), -1);
    EXPECT_THAT(window.LogLines(),
                Contains("Skipped " + RemoteDir() + "/T/loop -> .: links on the server are not followed"));
}

// Links already in the local folder are never written through: a link in place of an incoming file is
// replaced itself once the user says so, a dangling one too, and a link in place of an incoming directory
// is never entered.
TEST_P(TransferQueueServerTest, ADownloadNeverWritesThroughALocalLink) {
    Write(DiskPath("link.txt"), PatternBytes(3000, 11));
    Write(DiskPath("dangling.txt"), PatternBytes(2000, 12));
    ASSERT_TRUE(::mkdir(DiskPath("sub").c_str(), 0755) == 0);
    Write(DiskPath("sub/f"), PatternBytes(1000, 13));
    // The download goes to a folder of its own, so that the targets of the links lie outside it
    // and any write through a link shows there.
    const std::string dst = LocalPath("dst");
    MakeDir(dst);
    Write(LocalPath("outside.txt"), "not to be touched");
    MakeDir(LocalPath("elsewhere"));
    ASSERT_EQ(::symlink(LocalPath("outside.txt").c_str(), (dst + "/link.txt").c_str()), 0);
    // missing.txt is never made. Opening this link for writing in the usual way would create it,
    // which is checked at the end.
    ASSERT_EQ(::symlink(LocalPath("missing.txt").c_str(), (dst + "/dangling.txt").c_str()), 0);
    ASSERT_EQ(::symlink(LocalPath("elsewhere").c_str(), (dst + "/sub").c_str()), 0);

    HeadlessTransferWindow window;
    ASSERT_TRUE(window.LoginTo(Server(), RemoteDir()));
    // Two answers for three names: the link in place of sub is skipped without a question, as
    // there is no answer that would let the queue enter it.
    window.AnswerNext(TOverwriteChoice::ocOverwrite);
    window.AnswerNext(TOverwriteChoice::ocOverwrite);
    window.Queue().StartDownload(window.Select({"link.txt", "dangling.txt", "sub"}), dst);
    ASSERT_TRUE(window.WaitForSetEnd());
    ExpectSetEndedCleanly(window);
    // The checks below index both conflicts, so a wrong count has to end the test here.
    ASSERT_EQ(window.Conflicts().size(), 2u);
    for (const TransferConflict& conflict : window.Conflicts()) {
        EXPECT_TRUE(conflict.isLink) << conflict.path;
        EXPECT_FALSE(conflict.ResumeOffered()) << conflict.path;
    }
    EXPECT_EQ(window.Conflicts()[0].linkTarget, LocalPath("missing.txt"))
        << "the pane lists dangling.txt first";
    EXPECT_EQ(window.Conflicts()[1].linkTarget, LocalPath("outside.txt"));
    EXPECT_EQ(CompareFiles(DiskPath("link.txt"), dst + "/link.txt"), "");
    EXPECT_EQ(CompareFiles(DiskPath("dangling.txt"), dst + "/dangling.txt"), "");
    // The three link targets are looked at from outside dst: one file unchanged, one file still
    // missing, one directory still empty of f.
    EXPECT_EQ(ReadWholeFile(LocalPath("outside.txt")), "not to be touched");
    EXPECT_EQ(FileSize(LocalPath("missing.txt")), -1);
    EXPECT_EQ(FileSize(LocalPath("elsewhere/f")), -1);
    EXPECT_THAT(window.LogLines(), Contains("Skipped " + dst + "/sub: it is a link to " +
                                            LocalPath("elsewhere") + ", and links are not followed"));
}

// Overwrite writes a part beside the old file: a Stop leaves the old file as it was and the part beside it,
// which the next download of the file offers to resume; once whole, it takes the old file's place.
TEST_P(TransferQueueServerTest, AStoppedOverwriteKeepsTheOldFileAndItsPartIsResumed) {
    constexpr std::int64_t kLarge = 64LL * 1024 * 1024;
    ASSERT_TRUE(MakeSparseFile(DiskPath("big.bin"), kLarge,
                               {{0, "start"}, {kLarge / 2, "middle"}, {kLarge - 3, "end"}}));
    // The old copy has 100000 bytes and the stop comes after 1 MiB, so a download that wrote into
    // big.bin itself would have changed all of it by then.
    const std::string old = PatternBytes(100000, 14);
    Write(LocalPath("big.bin"), old);

    HeadlessTransferWindow window;
    ASSERT_TRUE(window.LoginTo(Server(), RemoteDir()));
    window.AnswerNext(TOverwriteChoice::ocOverwrite);
    window.StopAfter(1024 * 1024);
    window.Queue().StartDownload(window.Select({"big.bin"}), LocalPath(""));
    ASSERT_TRUE(window.WaitForSetEnd());
    EXPECT_THAT(window.Errors(), IsEmpty());
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("big.bin")), old));
    // The part is larger than nothing and smaller than the whole, which shows that the Stop came
    // in the middle and that what had arrived was kept.
    const std::int64_t partial = FileSize(LocalPath("big.bin.part"));
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, kLarge);
    EXPECT_THAT(window.LogLines(),
                Contains(LocalPath("big.bin") + " was left as it was; what arrived is kept in " +
                         LocalPath("big.bin.part") + " for a Resume"));

    window.AnswerNext(TOverwriteChoice::ocResume);
    window.Queue().StartDownload(window.Select({"big.bin"}), LocalPath(""));
    ASSERT_TRUE(window.WaitForSetEnd());
    EXPECT_THAT(window.Errors(), IsEmpty());
    ASSERT_EQ(window.Conflicts().size(), 2u);
    // The window keeps its conflicts over both sets: entry 0 is the question answered with
    // Overwrite, entry 1 the one answered with Resume, which now names the part.
    EXPECT_EQ(window.Conflicts()[1].partPath, LocalPath("big.bin.part"));
    EXPECT_EQ(CompareFiles(DiskPath("big.bin"), LocalPath("big.bin")), "");
    // The part has become big.bin, so nothing is left under its name.
    EXPECT_EQ(FileSize(LocalPath("big.bin.part")), -1);
}

// A Resume of a copy that is not the remote file's beginning is refused, leaves the copy as it was, and is
// asked about again without Resume; Overwrite then replaces it.
TEST_P(TransferQueueServerTest, ARefusedResumeOffersOverwrite) {
    // The local copy is shorter than the remote file, 12000 against 30000 bytes, so its length
    // alone would allow a resume. The contents differ, and that is what the refusal has to rest
    // on.
    Write(DiskPath("v.bin"), PatternBytes(30000, 15));
    const std::string other = PatternBytes(12000, 16);
    Write(LocalPath("v.bin"), other);

    HeadlessTransferWindow window;
    ASSERT_TRUE(window.LoginTo(Server(), RemoteDir()));
    window.AnswerNext(TOverwriteChoice::ocResume);
    // The refusal brings a second question about the same file, and this answers it.
    window.AnswerNext(TOverwriteChoice::ocSkip);
    window.Queue().StartDownload(window.Select({"v.bin"}), LocalPath(""));
    ASSERT_TRUE(window.WaitForSetEnd());
    ASSERT_EQ(window.Conflicts().size(), 2u);
    EXPECT_TRUE(window.Conflicts()[1].resumeRefused);
    EXPECT_FALSE(window.Conflicts()[1].ResumeOffered());
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("v.bin")), other));
    EXPECT_THAT(window.LogLines(),
                Contains(testing::StartsWith("Not resumed: the remote file's bytes before 12000")));

    // The refusal is not carried into a new set: v.bin still differs, so the first question takes
    // Resume once more, is refused once more, and the second one takes Overwrite.
    window.AnswerNext(TOverwriteChoice::ocResume);
    window.AnswerNext(TOverwriteChoice::ocOverwrite);
    window.Queue().StartDownload(window.Select({"v.bin"}), LocalPath(""));
    ASSERT_TRUE(window.WaitForSetEnd());
    EXPECT_EQ(CompareFiles(DiskPath("v.bin"), LocalPath("v.bin")), "");
}

// A resumed upload onto a remote file longer than the local one sends nothing and leaves it as it was; the
// question comes again without Resume.
TEST_P(TransferQueueServerTest, AResumedUploadOntoALongerRemoteFileLeavesItAlone) {
    const std::string remote = PatternBytes(30000, 17);
    Write(DiskPath("u.bin"), remote);
    // The local file is exactly the first 10000 bytes of the remote one. The contents agree as far
    // as they go, so the lengths alone decide.
    Write(LocalPath("u.bin"), remote.substr(0, 10000));

    HeadlessTransferWindow window;
    ASSERT_TRUE(window.LoginTo(Server(), RemoteDir()));
    window.AnswerNext(TOverwriteChoice::ocResume);
    // Answers the second question, the one without Resume, in a way that leaves the remote file
    // untouched.
    window.AnswerNext(TOverwriteChoice::ocSkip);
    window.Queue().StartUpload(LocalPath(""), {{"u.bin", false}});
    ASSERT_TRUE(window.WaitForSetEnd());
    EXPECT_TRUE(SameBytes(ReadWholeFile(DiskPath("u.bin")), remote));
    EXPECT_THAT(
        window.LogLines(),
        Contains("Not resumed: the remote file (30000 bytes) is longer than the local file (10000 bytes)"));
    ASSERT_EQ(window.Conflicts().size(), 2u);
    EXPECT_TRUE(window.Conflicts()[1].resumeRefused);
}

// Each test above runs against both servers, and the namer puts the kind of server into the test's
// name.
INSTANTIATE_TEST_SUITE_P(Servers, TransferQueueServerTest, BothServers(), ServerKindNamer());

} // namespace
} // namespace lumo::test
