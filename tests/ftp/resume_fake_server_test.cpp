// Resumed downloads and uploads against the scripted server: where they continue, and what the sizes
// decide before anything moves.
#include "tests/ftp/transfer_fake_server.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <filesystem>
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
    ResumedDownloadStart("213 13\r\n", 0)
        .ConnectData()
        .SendData("tiny and more")
        .CloseData()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_EQ(ReadWholeFile(Local("a.bin")), "tiny and more");
}

// The bytes the server sends again must be those the local file ends with. Where they differ (the server
// did not continue where asked, or the remote file has changed since the partial copy was taken) the
// download stops at once, and the local file stays exactly as it was: no byte changed, no longer. So it
// goes whether or not the server knows SIZE.
struct DifferingOverlapCase {
    std::string id;
    std::string sizeReply;
    std::uint32_t remoteSeed; // the remote file's bytes; the local file holds the beginning of seed 1
    bool restIgnored;         // the server sends from the start
};

class ResumedDownloadWhoseOverlapDiffers : public Resumes,
                                           public ::testing::WithParamInterface<DifferingOverlapCase> {};

TEST_P(ResumedDownloadWhoseOverlapDiffers, StopsAndLeavesTheLocalFileAlone) {
    const std::string held = PatternBytes(20000, 1).substr(0, 10000);
    const std::string remote = PatternBytes(20000, GetParam().remoteSeed);
    ASSERT_TRUE(WriteWholeFile(Local("a.bin"), held));
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(Local("a.bin"));
    ResumedDownloadStart(GetParam().sizeReply, 4816)
        .ConnectData()
        .SendData(GetParam().restIgnored ? remote : remote.substr(4816))
        .Expect("ABOR")
        .CloseData()
        .Reply("426 Transfer aborted\r\n")
        .Reply("226 Abort successful\r\n")
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    LogIn();
    Download("a.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_TRUE(
        log.Has("info ftpiCommandFailed Not resumed: the remote file's bytes before 10000 differ from "
                "the local file's (the server did not continue where asked, or the remote file has "
                "changed); the local file was left as it was"))
        << Dump();
    EXPECT_TRUE(ftp.NotResumed());
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), held));
    EXPECT_EQ(std::filesystem::last_write_time(Local("a.bin")), written);
    ftp.SendCommand("NOOP"); // the answers to the download and to ABOR are not taken for its own
    ASSERT_TRUE(server.WaitDone(5000)) << Dump();
    EXPECT_THAT(server.Failures(), IsEmpty());
    EXPECT_TRUE(ftp.FtpConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ResumedDownloadWhoseOverlapDiffers,
    ::testing::Values(DifferingOverlapCase{"RestIgnored", "213 20000\r\n", 1, true},
                      DifferingOverlapCase{"RestIgnoredWithoutSize", kSizeUnknown, 1, true},
                      DifferingOverlapCase{"RemoteChanged", "213 20000\r\n", 2, false},
                      DifferingOverlapCase{"RemoteChangedWithoutSize", kSizeUnknown, 2, false}),
    [](const auto& row) { return row.param.id; });

// A remote file that ends inside the bytes the local file holds already is not its continuation either.
TEST_F(Resumes, ResumedDownloadOfARemoteFileThatEndsBeforeTheLocalOneWritesNothing) {
    const std::string held = PatternBytes(20000, 1).substr(0, 10000);
    ASSERT_TRUE(WriteWholeFile(Local("a.bin"), held));
    ResumedDownloadStart(kSizeUnknown, 4816)
        .ConnectData()
        .SendData(held.substr(4816, 2000))
        .CloseData()
        .Reply("226 ok\r\n")
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    LogIn();
    Download("a.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_TRUE(log.Has("info ftpiCommandFailed Not resumed: the remote file ends at 6816 bytes, before the "
                        "local file's end at 10000 bytes"))
        << Dump();
    EXPECT_TRUE(ftp.NotResumed());
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), held));
    ftp.SendCommand("NOOP");
    ASSERT_TRUE(server.WaitDone(5000)) << Dump();
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// The size of the remote file decides before anything moves, in both directions: a copy as long as its
// source needs nothing more; a longer one is not the other file's beginning, stays as it is, and the
// resume fails.
struct WholeCopyCase {
    std::string id;
    bool upload;
    std::size_t local; // bytes
    std::string sizeReply;
    std::string note; // empty: the resume succeeds, moving nothing
};

class ResumeOntoAWholeCopy : public Resumes, public ::testing::WithParamInterface<WholeCopyCase> {};

TEST_P(ResumeOntoAWholeCopy, MovesNothing) {
    const std::string content = PatternBytes(20001, 1).substr(0, GetParam().local);
    ASSERT_TRUE(WriteWholeFile(Local("held.bin"), content));
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply(GetParam().sizeReply)
        .Expect("NOOP")
        .Reply("200 ok\r\n")
        .WaitForClientClose();
    LogIn();
    if (GetParam().upload)
        Upload("held.bin", true);
    else
        Download("held.bin", true);
    const bool refused = !GetParam().note.empty();
    ASSERT_TRUE(log.WaitFor(std::string("done ") + (GetParam().upload ? "OnFileStored" : "OnFileReceived") +
                            (refused ? " success=0" : " success=1")))
        << Dump();
    if (refused) {
        EXPECT_TRUE(log.Has("info ftpiCommandFailed " + GetParam().note)) << Dump();
    }
    EXPECT_EQ(ftp.NotResumed(), refused);
    EXPECT_EQ(ftp.BytesTransferred(), 0);
    EXPECT_FALSE(ftp.Busy());
    ftp.SendCommand("NOOP"); // nothing else went out before it
    ASSERT_TRUE(PumpUntil([&] { return server.Commands().size() >= 6; }, 3000)) << Dump();
    EXPECT_THAT(server.Failures(), IsEmpty());
    EXPECT_EQ(server.DataConnectionsMade(), 0);
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("held.bin")), content));
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ResumeOntoAWholeCopy,
    ::testing::Values(
        WholeCopyCase{"DownloadAsLong", false, 20000, "213 20000\r\n", ""},
        WholeCopyCase{
            "DownloadLonger", false, 20001, "213 20000\r\n",
            "Not resumed: the local file (20001 bytes) is longer than the remote file (20000 bytes)"},
        WholeCopyCase{"DownloadEmptyRemote", false, 1, "213 0\r\n",
                      "Not resumed: the local file (1 bytes) is longer than the remote file (0 bytes)"},
        WholeCopyCase{"UploadAsLong", true, 10000, "213 10000\r\n", ""},
        WholeCopyCase{
            "UploadLonger", true, 10000, "213 10001\r\n",
            "Not resumed: the remote file (10001 bytes) is longer than the local file (10000 bytes)"}),
    [](const auto& row) { return row.param.id; });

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
                                           ResumedUploadCase{"None", "550 No file\r\n", 0}),
                         [](const auto& row) { return row.param.id; });

} // namespace
} // namespace lumo::test
