// The engine's data path allocates nothing per block: a download or upload eight times as large makes no
// more allocations than a small one (the commands, replies and the local file's one buffer cost the same).
// Counted with a replaced global operator new, on the test's own thread; the servers are processes of
// their own.
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/test_files.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {
std::atomic<long> allocations{0};
thread_local bool countedThread = false;
const bool mainThreadCounted = [] {
    countedThread = true; // static initialisation runs on the main thread
    return true;
}();
} // namespace

void* operator new(std::size_t size) {
    if (countedThread)
        ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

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
        const long before = allocations;
        session.Ftp().RetrieveFile(false);
        EXPECT_TRUE(session.WaitFor(EngineEvent::FileReceived)) << session.Dump();
        const long made = allocations - before;
        EXPECT_EQ(session.SuccessAt(EngineEvent::FileReceived), true) << session.Dump();
        return made;
    }
    long Upload(EngineSession& session, const std::string& name) {
        session.Ftp().SetRemoteFile(name);
        session.Ftp().SetLocalFile(LocalPath(name));
        session.Clear();
        const long before = allocations;
        session.Ftp().StoreFile(false);
        EXPECT_TRUE(session.WaitFor(EngineEvent::FileStored)) << session.Dump();
        const long made = allocations - before;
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
    EXPECT_LT(large - small, kSlack) << small << " allocations for " << kSmall << " bytes, " << large
                                     << " for " << kLarge;
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferAllocation, BothModes(), SetupNamer());

} // namespace
} // namespace lumo::test
