// Resumed downloads and uploads against the scripted server: where they continue, and what the sizes
// decide before anything moves.
#include "tests/ftp/transfer_fake_server.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>

namespace lumo::test {
namespace {

using ::testing::IsEmpty;

class Resumes : public TransferFakeServerSession {};

TEST_F(Resumes, ResumedDownloadFetchesTheLastBlocksAgain) {
    const std::string content = PatternBytes(20000, 1);
    ASSERT_TRUE(WriteWholeFile(Local("a.bin"), content.substr(0, 10000)));
    const std::int64_t offset = 10000 - 5184;
    ResumedDownloadStart("213 20000\r\n", offset)
        .ConnectData()
        .SendData(content.substr(static_cast<std::size_t>(offset)))
        .CloseData()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST_F(Resumes, ResumedDownloadOfASmallFileStartsAtZero) {
    ASSERT_TRUE(WriteWholeFile(Local("a.bin"), "tiny"));
    ResumedDownloadStart("213 5\r\n", 0)
        .ConnectData()
        .SendData("whole")
        .CloseData()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_EQ(ReadWholeFile(Local("a.bin")), "whole");
}

// The size of the remote file decides before anything moves: a local copy as long needs nothing more, a
// longer one is not the remote file's beginning and stays as it is.
struct HeldCopyCase {
    std::string id;
    std::size_t held;
    std::string sizeReply;
    std::string end;
    std::string note; // empty: none
};

class ResumedDownloadOfAWholeCopy : public Resumes, public ::testing::WithParamInterface<HeldCopyCase> {};

TEST_P(ResumedDownloadOfAWholeCopy, MovesNothing) {
    const std::string content = PatternBytes(20001, 1).substr(0, GetParam().held);
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply(GetParam().sizeReply)
        .Expect("NOOP")
        .Reply("200 ok\r\n")
        .WaitForClientClose();
    ASSERT_TRUE(WriteWholeFile(Local("held.bin"), content));
    LogIn();
    Download("held.bin", true);
    ASSERT_TRUE(log.WaitFor(GetParam().end)) << Dump();
    if (!GetParam().note.empty()) {
        EXPECT_TRUE(log.Has("info ftpiCommandFailed " + GetParam().note)) << Dump();
    }
    EXPECT_EQ(ftp.BytesTransferred(), 0);
    EXPECT_FALSE(ftp.Busy());
    ftp.SendCommand("NOOP"); // nothing else went out before it
    ASSERT_TRUE(PumpUntil([&] { return server.Commands().size() >= 6; }, 3000)) << Dump();
    EXPECT_THAT(server.Failures(), IsEmpty());
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("held.bin")), content));
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ResumedDownloadOfAWholeCopy,
    ::testing::Values(HeldCopyCase{"AsLong", 20000, "213 20000\r\n", "done OnFileReceived success=1", ""},
                      HeldCopyCase{"Longer", 20001, "213 20000\r\n", "done OnFileReceived success=0",
                                   "Not resumed: the local file (20001 bytes) is longer than the remote file "
                                   "(20000 bytes)"},
                      HeldCopyCase{
                          "EmptyRemote", 1, "213 0\r\n", "done OnFileReceived success=0",
                          "Not resumed: the local file (1 bytes) is longer than the remote file (0 bytes)"}),
    [](const auto& info) { return info.param.id; });

TEST_F(Resumes, ResumedDownloadWithoutAnAnswerToSizeResumesAsAsked) {
    const std::string content = PatternBytes(20000, 1);
    ASSERT_TRUE(WriteWholeFile(Local("a.bin"), content.substr(0, 10000)));
    ResumedDownloadStart("502 SIZE not implemented\r\n", 4816)
        .ConnectData()
        .SendData(content.substr(4816))
        .CloseData()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content));
}

// A resumed download that ends short of the remote file's size did not succeed.
TEST_F(Resumes, ResumedDownloadThatEndsShortOfTheRemoteSizeFails) {
    const std::string content = PatternBytes(20000, 1);
    ASSERT_TRUE(WriteWholeFile(Local("a.bin"), content.substr(0, 10000)));
    ResumedDownloadStart("213 20000\r\n", 4816)
        .ConnectData()
        .SendData(content.substr(4816, 10000))
        .CloseData()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_TRUE(log.Has("error 28 the local file ends at 14816 bytes where the remote file has 20000"));
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content.substr(0, 14816)));
}

// With nothing to resume, a resumed download is a download from the start, into a file it makes.
TEST_F(Resumes, ResumedDownloadWithoutALocalFileStartsFromZero) {
    DownloadStart("150 ok\r\n")
        .ConnectData()
        .SendData("whole")
        .CloseData()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Download("new.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_EQ(ReadWholeFile(Local("new.bin")), "whole");
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A resumed upload continues the remote copy where it ends, from the same offset in the local file.
struct ResumedUploadCase {
    std::string id;
    std::string sizeReply;
    std::size_t offset;
};

class ResumedUpload : public Resumes, public ::testing::WithParamInterface<ResumedUploadCase> {};

TEST_P(ResumedUpload, ContinuesWhereTheRemoteCopyEnds) {
    const std::string content = PatternBytes(10000, 1);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), content));
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply(GetParam().sizeReply)
        .AcceptPort()
        .Expect("REST " + std::to_string(GetParam().offset))
        .Reply("350 ok\r\n")
        .Expect("STOR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .ReceiveDataUntilClose()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Upload("up.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content.substr(GetParam().offset)));
    EXPECT_EQ(ftp.BytesTransferred(), static_cast<std::int64_t>(content.size() - GetParam().offset));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(RemoteCopies, ResumedUpload,
                         ::testing::Values(ResumedUploadCase{"Part", "213 6000\r\n", 6000},
                                           ResumedUploadCase{"None", "550 No file\r\n", 0},
                                           ResumedUploadCase{"Whole", "213 10000\r\n", 10000}),
                         [](const auto& info) { return info.param.id; });

} // namespace
} // namespace lumo::test
