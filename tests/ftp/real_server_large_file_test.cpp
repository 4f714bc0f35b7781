// A file over 2 GiB, transferred and resumed in active and passive mode: sizes, offsets and counters must
// be 64-bit all the way.
// The files are sparse, so they cost little disk but every byte still crosses the data connection.
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Moves a file of 2 GiB plus 1 MiB through the engine in both directions, whole and resumed, and
// compares the two copies at the end. Markers places recognisable text at the offsets where a
// truncated or shifted position would show, and Transfer runs one request and checks how it ended.
// The resumed tests first give the receiving side a copy cut at kHeld, so the restart offset
// itself lies beyond 2 GiB.
constexpr std::int64_t kTwoGiB = 2LL * 1024 * 1024 * 1024;
// 2147483648 + 1048576 = 2148532224, more than the 2147483647 a signed 32-bit integer can hold.
constexpr std::int64_t kSize = kTwoGiB + 1024 * 1024;
// Where a resumed transfer finds the other side's copy cut: past the 32-bit limit.
constexpr std::int64_t kHeld = kTwoGiB + 512 * 1024;
// Four minutes for one transfer, as more than 2 GiB has to pass through the connection.
constexpr int kTransferWaitMs = 240000;

// Returns the markers that fit whole into a file of this size, so a cut copy and the full file
// carry the same text up to the cut. For kHeld these are the first three.
std::vector<SparseMarker> Markers(std::int64_t size) {
    // "across 2 GiB" is 12 bytes long and starts 5 before the boundary, so 7 of them lie beyond
    // it. "last byte" is 9 bytes long and ends exactly at kSize.
    const std::vector<SparseMarker> all = {{0, "first bytes"},
                                           {kTwoGiB - 5, "across 2 GiB"},
                                           {kHeld - 100, "before the cut"},
                                           {kHeld + 100, "after the cut"},
                                           {kSize - 9, "last byte"}};
    std::vector<SparseMarker> inside;
    for (const SparseMarker& m : all) {
        // The end may equal the size: the last marker ends at kSize and belongs in the full file.
        if (m.offset + static_cast<std::int64_t>(m.bytes.size()) <= size)
            inside.push_back(m);
    }
    return inside;
}

class LargeFileTest : public RealServerSetupTest {
protected:
    // Uses the name large.bin on both sides. Its ASSERT leaves only this helper, so callers wrap
    // it in ASSERT_NO_FATAL_FAILURE to stop before they compare files.
    void Transfer(EngineSession& session, bool upload, bool resume) {
        session.Ftp().SetRemoteFile("large.bin");
        session.Ftp().SetLocalFile(LocalPath("large.bin"));
        session.Clear();
        upload ? session.Ftp().StoreFile(resume) : session.Ftp().RetrieveFile(resume);
        const EngineEvent completion = upload ? EngineEvent::FileStored : EngineEvent::FileReceived;
        ASSERT_TRUE(session.WaitFor(completion, kTransferWaitMs)) << session.Dump();
        session.Settle();
        EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, completion)) << session.Dump();
        EXPECT_EQ(session.SuccessAt(completion), true);
        EXPECT_THAT(session.Errors(), IsEmpty());
    }
};

TEST_P(LargeFileTest, DownloadOverTwoGiB) {
    ASSERT_TRUE(MakeSparseFile(DiskPath("large.bin"), kSize, Markers(kSize)));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Transfer(session, false, false));
    EXPECT_EQ(session.Ftp().BytesTransferred(), kSize);
    EXPECT_EQ(FileSize(LocalPath("large.bin")), kSize);
    if (AnnouncesDownloadSize(Kind())) {
        EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiTransferSize), ElementsAre(std::to_string(kSize)));
    }
    EXPECT_EQ(CompareFiles(DiskPath("large.bin"), LocalPath("large.bin")), "");
}

TEST_P(LargeFileTest, UploadOverTwoGiB) {
    ASSERT_TRUE(MakeSparseFile(LocalPath("large.bin"), kSize, Markers(kSize)));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Transfer(session, true, false));
    EXPECT_EQ(session.Ftp().BytesTransferred(), kSize);
    // Checked on both servers, unlike in the download, because here the size comes from the
    // engine's own local file and not from a server's reply.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiTransferSize), ElementsAre(std::to_string(kSize)));
    EXPECT_EQ(FileSize(DiskPath("large.bin")), kSize);
    EXPECT_EQ(CompareFiles(LocalPath("large.bin"), DiskPath("large.bin")), "");
}

TEST_P(LargeFileTest, ResumedDownloadPastTwoGiB) {
    ASSERT_TRUE(MakeSparseFile(DiskPath("large.bin"), kSize, Markers(kSize)));
    ASSERT_TRUE(MakeSparseFile(LocalPath("large.bin"), kHeld, Markers(kHeld)));
    // A resumed download steps back from the end of the local copy and fetches the overlap again.
    // The offset stays past 2 GiB only while kResumeOverlap is below 512 KiB.
    const std::int64_t offset = kHeld - TLumoFtp::kResumeOverlap;
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Transfer(session, false, true));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("REST " + std::to_string(offset) + "\r\n"));
    // Counts what this transfer moved, not the size of the file: the missing 524288 bytes plus the
    // overlap.
    EXPECT_EQ(session.Ftp().BytesTransferred(), kSize - offset);
    EXPECT_EQ(CompareFiles(DiskPath("large.bin"), LocalPath("large.bin")), "");
}

TEST_P(LargeFileTest, ResumedUploadPastTwoGiB) {
    ASSERT_TRUE(MakeSparseFile(LocalPath("large.bin"), kSize, Markers(kSize)));
    ASSERT_TRUE(MakeSparseFile(DiskPath("large.bin"), kHeld, Markers(kHeld)));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Transfer(session, true, true));
    // A resumed upload restarts exactly where the server's copy ends, at 2148007936, with no
    // overlap.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("REST " + std::to_string(kHeld) + "\r\n"));
    EXPECT_EQ(session.Ftp().BytesTransferred(), kSize - kHeld);
    // The size reported is that of the whole file, although only kSize - kHeld = 524288 bytes are
    // sent.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiTransferSize), ElementsAre(std::to_string(kSize)));
    EXPECT_EQ(CompareFiles(LocalPath("large.bin"), DiskPath("large.bin")), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, LargeFileTest, BothModes(), SetupNamer());

} // namespace
} // namespace lumo::test
