// Listings from real servers, in active and passive mode over IPv4 and IPv6 and over TLS: the raw lines, the
// names the parser sorts into files and directories, and the order of the events that end a listing.
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/test_files.h"

#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Fills the test's directory straight on the server's disk, lists it through the engine and
// compares the parsed names, the raw lines and the events with what was put there. List clears the
// record first, so the checks see one listing and not the login before it. It returns early if the
// listing does not end, so its callers wrap it in ASSERT_NO_FATAL_FAILURE before they read the
// results. The results are read from the engine, which keeps those of the latest listing.
class ListingTest : public RealServerSetupTest {
protected:
    void List(EngineSession& session) {
        session.Clear();
        session.Ftp().ListDirectory();
        ASSERT_TRUE(session.WaitFor(EngineEvent::ListingDone)) << session.Dump();
        session.Settle();
    }
};

TEST_P(ListingTest, FilesAndDirectoriesAreSortedOut) {
    ASSERT_TRUE(WriteWholeFile(DiskPath("a file.txt"), "0123456789"));
    // Two spaces in a row must survive. A parser that split the line at white space and joined it
    // again with single spaces would give another name.
    ASSERT_TRUE(WriteWholeFile(DiskPath("second  file.bin"), PatternBytes(5000, 1)));
    ASSERT_TRUE(WriteWholeFile(DiskPath("plain"), ""));
    ASSERT_EQ(mkdir(DiskPath("sub dir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(DiskPath("other").c_str(), 0755), 0);
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(List(session));
    const TLumoFtp& ftp = session.Ftp();

    // Compared without regard to order, since the order of the entries is the server's choice.
    EXPECT_THAT(ftp.ListingFiles(), UnorderedElementsAre("a file.txt", "second  file.bin", "plain"));
    EXPECT_THAT(ftp.ListingDirectories(), UnorderedElementsAre("sub dir", "other"));
    ASSERT_THAT(ftp.ListingLines(), SizeIs(5));
    EXPECT_THAT(ftp.ListingLines(), Contains(EndsWith(" a file.txt")));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiListingLine),
                ElementsAre(ftp.ListingLines()[0], ftp.ListingLines()[1], ftp.ListingLines()[2],
                            ftp.ListingLines()[3], ftp.ListingLines()[4]));
    // The listing asks PWD first, and the engine then holds the current directory as its initial
    // directory.
    EXPECT_EQ(ftp.InitialDirectory(), RemoteDir());
    EXPECT_FALSE(ftp.ReceivingListing());
    EXPECT_GT(ftp.BytesTransferred(), 0);

    // The data half and the reply half both ended before the one ready notification.
    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::ListingDone))
        << session.Dump();
    EXPECT_EQ(session.SuccessAt(EngineEvent::ListingDone), true);
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiListingReady), ElementsAre("Listing ready"));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiTransferDone), ElementsAre("Transfer done"));
    EXPECT_LT(session.IndexOf(FtpInfo::ftpiListingReady), session.IndexOf(FtpInfo::ftpiTransferDone));
    EXPECT_LT(session.IndexOf(FtpInfo::ftpiTransferDone), session.IndexOf(EngineEvent::Ready));
    // The complete list of commands for one listing, in order; an extra or missing command fails
    // here. Only the third depends on the setup.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent),
                ElementsAre("PWD\r\n", "TYPE A\r\n", DataPortCommand(Setup()), "LIST\r\n"));
    EXPECT_THAT(session.Errors(), IsEmpty());
}

TEST_P(ListingTest, EmptyDirectoryGivesEmptyLists) {
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(List(session));
    EXPECT_THAT(session.Ftp().ListingLines(), IsEmpty());
    EXPECT_THAT(session.Ftp().ListingFiles(), IsEmpty());
    EXPECT_THAT(session.Ftp().ListingDirectories(), IsEmpty());
    // An empty directory is a normal result, with the same closing events as a full one.
    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::ListingDone));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiListingReady), ElementsAre("Listing ready"));
}

TEST_P(ListingTest, SecondListingReplacesTheFirst) {
    ASSERT_TRUE(WriteWholeFile(DiskPath("first.txt"), "1"));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(List(session));
    // Fatal, because the second half proves nothing unless the first listing really held the file.
    ASSERT_THAT(session.Ftp().ListingFiles(), ElementsAre("first.txt"));

    // The directory is changed on disk while the session stays open. If the second listing were
    // added to the first, first.txt would still be there and the raw lines would number two.
    ASSERT_EQ(std::remove(DiskPath("first.txt").c_str()), 0);
    ASSERT_EQ(mkdir(DiskPath("later").c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(List(session));
    EXPECT_THAT(session.Ftp().ListingFiles(), IsEmpty());
    EXPECT_THAT(session.Ftp().ListingDirectories(), ElementsAre("later"));
    EXPECT_THAT(session.Ftp().ListingLines(), SizeIs(1));
}

// The three instantiations share one suite and differ in their prefix, which keeps their test
// names apart. Eight plain setups, four with required TLS and four with implicit TLS make 16 runs
// of each test.
INSTANTIATE_TEST_SUITE_P(Servers, ListingTest, AllSetups(), SetupNamer());
INSTANTIATE_TEST_SUITE_P(Tls, ListingTest, TlsSetups(), SetupNamer());
INSTANTIATE_TEST_SUITE_P(ImplicitTls, ListingTest, ImplicitTlsSetups(), SetupNamer());

} // namespace
} // namespace lumo::test
