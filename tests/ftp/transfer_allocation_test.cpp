// The engine's data path allocates nothing per block: a download or upload eight times as large makes no
// more allocations than a small one (the commands, replies and the local file's one buffer cost the same).
// Counted on the test's own thread (tests/support/counted_allocations.h); the servers are processes of
// their own.
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/counted_allocations.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

namespace {
const bool mainThreadCounted = [] {
    lumo::test::CountAllocationsOnThisThread(); // static initialisation runs on the main thread
    return true;
}();
} // namespace

namespace lumo::test {
namespace {

constexpr std::int64_t kSmall = 4LL << 20;
constexpr std::int64_t kLarge = 8 * kSmall;
// Slack for what does not depend on the size (a tick of the reply watch in a slow run). One allocation per
// call of 256 KiB would add more than a hundred.
constexpr long kSlack = 16;

class TransferAllocation : public RealServerSetupTest {
protected:
    // Allocations from the request to its completion event.
    long Download(EngineSession& session, const std::string& name) {
        session.Ftp().SetRemoteFile(name);
        session.Ftp().SetLocalFile(LocalPath(name));
        session.Clear();
        const long before = CountedAllocations();
        session.Ftp().RetrieveFile(false);
        EXPECT_TRUE(session.WaitFor(EngineEvent::FileReceived)) << session.Dump();
        const long made = CountedAllocations() - before;
        EXPECT_EQ(session.SuccessAt(EngineEvent::FileReceived), true) << session.Dump();
        return made;
    }
    long Upload(EngineSession& session, const std::string& name) {
        session.Ftp().SetRemoteFile(name);
        session.Ftp().SetLocalFile(LocalPath(name));
        session.Clear();
        const long before = CountedAllocations();
        session.Ftp().StoreFile(false);
        EXPECT_TRUE(session.WaitFor(EngineEvent::FileStored)) << session.Dump();
        const long made = CountedAllocations() - before;
        EXPECT_EQ(session.SuccessAt(EngineEvent::FileStored), true) << session.Dump();
        return made;
    }
};

TEST_P(TransferAllocation, DownloadsAllocateNothingPerBlock) {
    ASSERT_TRUE(MakeSparseFile(DiskPath("small.bin"), kSmall, {{0, "start"}, {kSmall - 3, "end"}}));
    ASSERT_TRUE(MakeSparseFile(DiskPath("large.bin"), kLarge, {{0, "start"}, {kLarge - 3, "end"}}));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    Download(session, "small.bin"); // the first transfer makes what every later one reuses
    const long small = Download(session, "small.bin");
    const long large = Download(session, "large.bin");
    EXPECT_EQ(session.Ftp().BytesTransferred(), kLarge);
    EXPECT_GT(small, 0) << "the count sees the commands and replies, or it counts nothing";
    EXPECT_LT(large - small, kSlack) << small << " allocations for " << kSmall << " bytes, " << large
                                     << " for " << kLarge;
}

TEST_P(TransferAllocation, UploadsAllocateNothingPerBlock) {
    ASSERT_TRUE(MakeSparseFile(LocalPath("small.bin"), kSmall, {{0, "start"}, {kSmall - 3, "end"}}));
    ASSERT_TRUE(MakeSparseFile(LocalPath("large.bin"), kLarge, {{0, "start"}, {kLarge - 3, "end"}}));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    Upload(session, "small.bin");
    const long small = Upload(session, "small.bin");
    const long large = Upload(session, "large.bin");
    EXPECT_EQ(session.Ftp().BytesTransferred(), kLarge);
    EXPECT_GT(small, 0) << "the count sees the commands and replies, or it counts nothing";
    EXPECT_LT(large - small, kSlack) << small << " allocations for " << kSmall << " bytes, " << large
                                     << " for " << kLarge;
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferAllocation, BothModes(), SetupNamer());

} // namespace
} // namespace lumo::test
