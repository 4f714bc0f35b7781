// Aborting a large download or upload on a real server, in active and passive mode over IPv4 and IPv6 and
// over TLS, then using the same session: the abort's replies must all be consumed, so a listing and a
// download that follow are whole and exact.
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
using ::testing::UnorderedElementsAre;

constexpr std::int64_t kLarge = 64LL * 1024 * 1024;
constexpr std::int64_t kAbortAfter = 1024 * 1024;
constexpr std::int64_t kSmall = 10000;

class AbortTest : public RealServerSetupTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RealServerSetupTest::SetUp());
        if (IsSkipped())
            return;
        ASSERT_TRUE(WriteWholeFile(DiskPath("small.bin"), PatternBytes(kSmall, 9)));
    }

    static std::vector<SparseMarker> Markers() {
        return {{0, "start"}, {kLarge / 2, "middle"}, {kLarge - 3, "end"}};
    }

    // After the abort: the transfer has ended quietly and the session does what it did before.
    void ExpectSessionGoesOn(EngineSession& session, const std::string& largeName) {
        EXPECT_THAT(session.Errors(), IsEmpty()) << session.Dump();
        EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("ABOR\r\n"));
        EXPECT_TRUE(session.Ftp().FtpConnected());
        EXPECT_FALSE(session.Ftp().Busy());

        session.Clear();
        session.Ftp().ListDirectory();
        ASSERT_TRUE(session.WaitFor(EngineEvent::ListingDone)) << session.Dump();
        session.Settle();
        EXPECT_THAT(session.Errors(), IsEmpty()) << session.Dump();
        EXPECT_EQ(session.SuccessAt(EngineEvent::ListingDone), true);
        EXPECT_THAT(session.Ftp().ListingFiles(), UnorderedElementsAre("small.bin", largeName));
        EXPECT_EQ(session.Ftp().InitialDirectory(), RemoteDir());

        session.Ftp().SetRemoteFile("small.bin");
        session.Ftp().SetLocalFile(LocalPath("small.bin"));
        session.Clear();
        session.Ftp().RetrieveFile(false);
        ASSERT_TRUE(session.WaitFor(EngineEvent::FileReceived)) << session.Dump();
        session.Settle();
        EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::FileReceived));
        EXPECT_EQ(session.SuccessAt(EngineEvent::FileReceived), true) << session.Dump();
        EXPECT_EQ(session.Ftp().BytesTransferred(), kSmall);
        EXPECT_EQ(CompareFiles(DiskPath("small.bin"), LocalPath("small.bin")), "");
    }
};

TEST_P(AbortTest, AbortedDownloadLeavesTheSessionUsable) {
    ASSERT_TRUE(MakeSparseFile(DiskPath("large.bin"), kLarge, Markers()));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    session.Ftp().SetRemoteFile("large.bin");
    session.Ftp().SetLocalFile(LocalPath("large.bin"));
    session.Clear();
    session.AbortAfter(kAbortAfter);
    session.Ftp().RetrieveFile(false);
    ASSERT_TRUE(session.WaitFor(EngineEvent::FileReceived)) << session.Dump();
    session.Settle();

    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::FileReceived))
        << session.Dump();
    EXPECT_GE(session.Ftp().BytesTransferred(), kAbortAfter);
    EXPECT_LT(session.Ftp().BytesTransferred(), kLarge) << "the abort did not stop the download\n"
                                                        << session.Dump();
    ExpectSessionGoesOn(session, "large.bin");
}

TEST_P(AbortTest, AbortedUploadLeavesTheSessionUsable) {
    ASSERT_TRUE(MakeSparseFile(LocalPath("large up.bin"), kLarge, Markers()));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    session.Ftp().SetRemoteFile("large up.bin");
    session.Ftp().SetLocalFile(LocalPath("large up.bin"));
    session.Clear();
    session.AbortAfter(kAbortAfter);
    session.Ftp().StoreFile(false);
    ASSERT_TRUE(session.WaitFor(EngineEvent::FileStored)) << session.Dump();
    session.Settle();

    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::FileStored))
        << session.Dump();
    EXPECT_EQ(session.SuccessAt(EngineEvent::FileStored), false) << "an aborted upload is not a stored file";
    EXPECT_LT(session.Ftp().BytesTransferred(), kLarge) << "the abort did not stop the upload";
    EXPECT_LT(FileSize(DiskPath("large up.bin")), kLarge);
    ExpectSessionGoesOn(session, "large up.bin");
}

// The abort comes from the fifth progress report, while the reports of the first large send still run:
// the upload stops there, with nothing sent after the call that was under way.
TEST_P(AbortTest, AbortInsideOneLargeSendStopsTheUploadThere) {
    constexpr int kReportsBeforeAbort = 5;
    constexpr std::int64_t kAbortAt = kReportsBeforeAbort * TLumoFtp::kDataBlock;
    ASSERT_TRUE(MakeSparseFile(LocalPath("large up.bin"), kLarge, Markers()));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    session.Ftp().SetRemoteFile("large up.bin");
    session.Ftp().SetLocalFile(LocalPath("large up.bin"));
    session.Clear();
    session.AbortAfter(kAbortAt);
    session.Ftp().StoreFile(false);
    ASSERT_TRUE(session.WaitFor(EngineEvent::FileStored)) << session.Dump();
    session.Settle();

    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::FileStored))
        << session.Dump();
    EXPECT_EQ(session.SuccessAt(EngineEvent::FileStored), false);
    EXPECT_EQ(session.ProgressReports(), kReportsBeforeAbort) << "progress went on after the abort";
    // Counted: every byte handed over, which is at most the rest of the call that was under way.
    const std::int64_t sent = session.Ftp().BytesTransferred();
    EXPECT_GE(sent, kAbortAt);
    EXPECT_LE(sent, kAbortAt + static_cast<std::int64_t>(TLumoFtp::kDataCall));
    EXPECT_LE(FileSize(DiskPath("large up.bin")), sent);
    ExpectSessionGoesOn(session, "large up.bin");
}

INSTANTIATE_TEST_SUITE_P(Servers, AbortTest, AllSetups(), SetupNamer());
INSTANTIATE_TEST_SUITE_P(Tls, AbortTest, TlsSetups(), SetupNamer());
INSTANTIATE_TEST_SUITE_P(ImplicitTls, AbortTest, ImplicitTlsSetups(), SetupNamer());

} // namespace
} // namespace lumo::test
