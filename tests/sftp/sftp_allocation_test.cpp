// The engine's data path allocates nothing per block: a download or upload eight times as large makes no
// more allocations than a small one. Counted through operator new on the test's own thread
// (tests/support/counted_allocations.h), which is our code's; libssh allocates with malloc and is not ours.
#include "tests/sftp/sftp_session.h"
#include "tests/sftp/sshd_test.h"
#include "tests/support/counted_allocations.h"
#include "tests/support/test_files.h"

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
// Slack for what does not depend on the size (a tick of the time-out watch in a slow run). One allocation
// per block of 32 KiB would add almost a thousand.
constexpr long kSlack = 16;

using SftpAllocationTest = SshdTest<PlainSshd>;

TEST_F(SftpAllocationTest, NoAllocationPerBlock) {
    ASSERT_TRUE(mainThreadCounted && AllocationsCountedOnThisThread());
    SftpSession session(Server());
    ASSERT_TRUE(session.LogIn()) << session.Transcript();
    for (const std::int64_t size : {kSmall, kLarge}) {
        const std::string name = "alloc-" + std::to_string(size);
        ASSERT_TRUE(MakeSparseFile(Server().RootDir() + "/" + name, size, {{size - 3, "end"}}));
        ASSERT_TRUE(MakeSparseFile(session.Scratch().Join(name + "-up"), size, {{size - 3, "end"}}));
    }
    const auto transfer = [&](bool download, std::int64_t size) {
        const std::string name = "alloc-" + std::to_string(size);
        session->SetRemoteFile(download ? name : name + "-copy");
        session->SetLocalFile(session.Scratch().Join(download ? name : name + "-up").string());
        session.infos.reserve(session.infos.size() + 16);
        const long before = CountedAllocations();
        if (download)
            session->RetrieveFile(false);
        else
            session->StoreFile(false);
        EXPECT_TRUE(session.AwaitCompletion());
        const long made = CountedAllocations() - before;
        EXPECT_TRUE(session->Success()) << session.Transcript();
        EXPECT_EQ(session->BytesTransferred(), size);
        return made;
    };
    for (const bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        transfer(download, kSmall); // warms every buffer once
        const long small = transfer(download, kSmall);
        const long large = transfer(download, kLarge);
        EXPECT_LE(large, small + kSlack) << "small " << small << ", large " << large;
    }
}

} // namespace
} // namespace lumo::test
