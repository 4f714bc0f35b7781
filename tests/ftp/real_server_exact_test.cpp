// Machine-readable listings, kept times and checksums against the real servers: pyftpdlib lists with MLSD
// and keeps times with MFMT and MLST; vsftpd offers none of them, so it lists with LIST, gives a download's
// time by MDTM and keeps no upload's time. Neither offers a checksum.
#include "ftp/machine_listing.h"
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr std::int64_t kOldTime = 1262304000;  // 2010-01-01 00:00:00 UTC
constexpr std::int64_t kOlderTime = 883656000; // 1998-01-01 12:00:00 UTC

class ExactTest : public RealServerSetupTest {
protected:
    bool Offers() const { return Kind() == ServerKind::PyFtpd; }
    void LogIn(EngineSession& session) {
        session.Ftp().SetMachineListings(true);
        session.Ftp().SetKeepTimes(true);
        session.Ftp().SetVerifyChecksums(true);
        ASSERT_TRUE(LoginToTestDir(session));
    }
    static void Run(EngineSession& session, EngineEvent completion, void (TLumoFtp::*request)(bool)) {
        session.Clear();
        (session.Ftp().*request)(false);
        ASSERT_TRUE(session.WaitFor(completion)) << session.Dump();
        session.Settle();
        EXPECT_EQ(session.SuccessAt(completion), true) << session.Dump();
        EXPECT_THAT(session.Errors(), IsEmpty()) << session.Dump();
    }
};

// Every entry of an MLSD listing has its year and time, whatever its age; LIST gives the same names.
TEST_P(ExactTest, ListsWithMlsdWhereOffered) {
    ASSERT_TRUE(WriteWholeFile(DiskPath("a file.txt"), "0123456789"));
    ASSERT_TRUE(WriteWholeFile(DiskPath("semi;colon"), "x"));
    ASSERT_TRUE(WriteWholeFile(DiskPath("caf\xc3\xa9"), "x"));
    ASSERT_EQ(::mkdir(DiskPath("sub dir").c_str(), 0755), 0);
    ASSERT_TRUE(SetModificationTime(DiskPath("a file.txt"), kOlderTime));
    EngineSession session;
    ASSERT_NO_FATAL_FAILURE(LogIn(session));
    session.Clear();
    session.Ftp().ListDirectory();
    ASSERT_TRUE(session.WaitFor(EngineEvent::ListingDone)) << session.Dump();
    const TLumoFtp& ftp = session.Ftp();
    EXPECT_EQ(ftp.ListingMachineReadable(), Offers());
    EXPECT_THAT(ftp.ListingFiles(), UnorderedElementsAre("a file.txt", "semi;colon", "caf\xc3\xa9"));
    EXPECT_THAT(ftp.ListingDirectories(), UnorderedElementsAre("sub dir"));
    if (!Offers())
        return;
    MachineEntry entry;
    TListingEntry shown;
    std::vector<std::string> times;
    for (const std::string& line : ftp.ListingLines()) {
        ASSERT_TRUE(ParseMachineListingLine(line, entry)) << line;
        ASSERT_TRUE(ShownMachineEntry(entry, ShownZone::Utc, shown)) << line;
        EXPECT_EQ(shown.DateText.size(), 16u) << line;
        times.push_back(shown.EntryName + " " + shown.DateText);
    }
    EXPECT_THAT(times, Contains("a file.txt 1998-01-01 12:00"));
}

// Uploaded with its time kept and downloaded again, a file keeps its modification time to the second
// where the server keeps times (MFMT, then MLST); on vsftpd the upload gets the server's time, with a note,
// and the download takes that time by MDTM.
TEST_P(ExactTest, TimesAreKeptBothWays) {
    ASSERT_TRUE(WriteWholeFile(LocalPath("up.bin"), PatternBytes(70000, 2)));
    ASSERT_TRUE(SetModificationTime(LocalPath("up.bin"), kOldTime));
    EngineSession session;
    ASSERT_NO_FATAL_FAILURE(LogIn(session));
    session.Ftp().SetLocalFile(LocalPath("up.bin"));
    session.Ftp().SetRemoteFile("kept.bin");
    ASSERT_NO_FATAL_FAILURE(Run(session, EngineEvent::FileStored, &TLumoFtp::StoreFile));
    if (Offers()) {
        EXPECT_EQ(ModificationTime(DiskPath("kept.bin")), kOldTime);
    } else {
        EXPECT_NE(ModificationTime(DiskPath("kept.bin")), kOldTime);
        EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiNote),
                    Contains("The server offers no MFMT: kept.bin keeps the time of its upload"));
    }
    const std::int64_t remoteTime = ModificationTime(DiskPath("kept.bin"));
    session.Ftp().SetLocalFile(LocalPath("down.bin"));
    ASSERT_NO_FATAL_FAILURE(Run(session, EngineEvent::FileReceived, &TLumoFtp::RetrieveFile));
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("down.bin")), PatternBytes(70000, 2)));
    EXPECT_EQ(ModificationTime(LocalPath("down.bin")), remoteTime);
    EXPECT_THAT(session.Sent(), Contains(Offers() ? "MLST kept.bin\r\n" : "MDTM kept.bin\r\n"));
}

// Neither server offers a checksum: each transfer says it was not verified, and succeeds.
TEST_P(ExactTest, TransfersNotVerifiedWhereNoChecksumIsOffered) {
    ASSERT_TRUE(WriteWholeFile(LocalPath("up.bin"), "checked"));
    EngineSession session;
    ASSERT_NO_FATAL_FAILURE(LogIn(session));
    session.Ftp().SetLocalFile(LocalPath("up.bin"));
    session.Ftp().SetRemoteFile("c.bin");
    ASSERT_NO_FATAL_FAILURE(Run(session, EngineEvent::FileStored, &TLumoFtp::StoreFile));
    const std::string note =
        "Not verified: the server offers no checksum (HASH, XSHA256, XSHA1, XMD5 or XCRC) for c.bin";
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiNote), Contains(note));
    session.Ftp().SetLocalFile(LocalPath("down.bin"));
    ASSERT_NO_FATAL_FAILURE(Run(session, EngineEvent::FileReceived, &TLumoFtp::RetrieveFile));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiNote), Contains(note));
}

INSTANTIATE_TEST_SUITE_P(Servers, ExactTest, BothModes(), SetupNamer());

} // namespace
} // namespace lumo::test
