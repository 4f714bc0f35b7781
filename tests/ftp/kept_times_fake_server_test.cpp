// Times kept against the scripted server: a download takes the remote file's time from MLST (which
// replaces SIZE) or else from MDTM after the transfer; an upload gives its time with MFMT where offered.
// A time that cannot be kept is a note, never a failure, and without KeepTimes nothing of it is asked.
#include "ftp/machine_listing.h"
#include "tests/ftp/transfer_fake_server.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>

namespace lumo::test {
namespace {

using ::testing::IsEmpty;

// Runs downloads and uploads against a scripted control connection and checks the modification
// time left on the local file, the bytes moved and the notes in the log. The tests queue the
// expected conversation first, built from a login, RetrHello() and StoreUp(), and then log in and
// start the transfer, because the server works through that queue as commands arrive. Completion
// is awaited through the log before files are inspected. A closing NOOP, where a test has one,
// sits right behind the last permitted command, so an extra time command would meet it in the
// script.
constexpr UtcSeconds kRemoteTime = 1797839533; // 2026-12-21 07:52:13 UTC
constexpr UtcSeconds kLocalTime = 1262304000;  // 2010-01-01 00:00:00 UTC
// The leading space is how a feature stands in a reply to FEAT. The line brings its own CRLF, so
// further features can be joined on by plain concatenation.
const std::string kMlstFeature = " MLST type*;size*;modify*;\r\n";
// size=5 is the length of the "hello" that RetrHello() sends, and modify is kRemoteTime written as
// YYYYMMDDHHMMSS in UTC.
const std::string kMlstReply =
    "250-Listing remote.bin\r\n type=file;size=5;modify=20261221075213; /pub/remote.bin\r\n250 End\r\n";

// Both settings are on before a test body runs, so a test that wants the plain behaviour must
// switch them off itself before it logs in.
class KeptTimes : public TransferFakeServerSession {
protected:
    void SetUp() override {
        ftp.SetKeepTimes(true);
        ftp.SetMachineListings(true);
    }
    // Starts at the PORT exchange and leaves TYPE and MLST to the caller. It hands back the script
    // it was given, so the caller can append what must follow the 226.
    FakeFtpServer& RetrHello(FakeFtpServer& script) {
        return script.AcceptPort()
            .Expect("RETR remote.bin")
            .Reply("150 ok\r\n")
            .ConnectData()
            .SendData("hello")
            .CloseData()
            .Reply("226 Done\r\n");
    }
    FakeFtpServer& StoreUp(FakeFtpServer& script) {
        return script.Expect("TYPE I")
            .Reply("200 ok\r\n")
            .AcceptPort()
            .Expect("STOR remote.bin")
            .Reply("150 ok\r\n")
            .ConnectData()
            .ReceiveDataUntilClose()
            .Reply("226 Stored\r\n");
    }
};

TEST_F(KeptTimes, DownloadTakesTheTimeFromMlstInPlaceOfSize) {
    RetrHello(LoginOffering(kMlstFeature)
                  .Expect("TYPE I")
                  .Reply("200 ok\r\n")
                  .Expect("MLST remote.bin")
                  .Reply(kMlstReply))
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    LogIn();
    Download("down.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_EQ(ModificationTime(Local("down.bin")), kRemoteTime);
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("down.bin")), "hello"));
    ftp.SendCommand("NOOP"); // nothing came between: no SIZE, no MDTM
    EXPECT_TRUE(server.WaitDone(5000));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// MLST's size holds the download to it as SIZE's does.
TEST_F(KeptTimes, MlstSizeIsTheSizeTheDownloadMustHave) {
    // MLST announces 6 bytes while RetrHello() sends the 5 of "hello". The 226 alone does not make
    // the download a success: the size on disk is held against the announced one and the
    // difference ends it with error 28.
    RetrHello(LoginOffering(kMlstFeature)
                  .Expect("TYPE I")
                  .Reply("200 ok\r\n")
                  .Expect("MLST remote.bin")
                  .Reply("250-Listing\r\n type=file;size=6;modify=20261221075213; remote.bin\r\n250 End\r\n"))
        .WaitForClientClose();
    LogIn();
    Download("down.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_TRUE(log.Has("error 28 the local file ends at 5 bytes where the remote file has 6")) << Dump();
    // A download that failed its size check must not carry the server's time.
    EXPECT_NE(ModificationTime(Local("down.bin")), kRemoteTime);
}

// vsftpd's case: no MLST, so SIZE before and MDTM after; a refused or unreadable MDTM leaves the time of
// the download, with a note.
struct MdtmCase {
    std::string id;
    std::string answer;
    std::int64_t expectedTime; // -1: the time of the download
};

class KeptTimesByMdtm : public KeptTimes, public ::testing::WithParamInterface<MdtmCase> {};

TEST_P(KeptTimesByMdtm, AfterTheDownload) {
    server.AcceptLogin();
    // The reply gives the 5 bytes of "hello", so the size agrees and the cases differ in the MDTM
    // answer alone.
    DownloadPort(TTransferType::BinaryTransfer, "213 5\r\n");
    server.Expect("RETR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .SendData("hello")
        .CloseData()
        .Reply("226 Done\r\n")
        .Expect("MDTM remote.bin")
        .Reply(GetParam().answer)
        .WaitForClientClose();
    // An older file with the 2010 time is already there. The cases without a usable answer can
    // then tell a fresh download from a leftover: the contents must turn from "old" to "hello" and
    // the time must move off kLocalTime.
    ASSERT_TRUE(WriteWholeFile(Local("down.bin"), "old"));
    ASSERT_TRUE(SetModificationTime(Local("down.bin"), kLocalTime));
    LogIn();
    Download("down.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("down.bin")), "hello"));
    if (GetParam().expectedTime >= 0) {
        EXPECT_EQ(ModificationTime(Local("down.bin")), GetParam().expectedTime);
    } else {
        EXPECT_NE(ModificationTime(Local("down.bin")), kLocalTime);
        // The note quotes the reply without its CRLF, hence the two characters cut: "213
        // yesterday\r\n" has 15, of which 13 are left.
        EXPECT_TRUE(log.Has("info ftpiNote The local file " + Local("down.bin") +
                            " keeps the time of its download: the server answered MDTM with: " +
                            GetParam().answer.substr(0, GetParam().answer.size() - 2)))
            << Dump();
    }
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// The Fraction row expects the same time as the Time row: the .250 is dropped and the whole second
// kept.
INSTANTIATE_TEST_SUITE_P(Answers, KeptTimesByMdtm,
                         ::testing::Values(MdtmCase{"Time", "213 20261221075213\r\n", kRemoteTime},
                                           MdtmCase{"Fraction", "213 20261221075213.250\r\n", kRemoteTime},
                                           MdtmCase{"Refused",
                                                    "550 Could not get file modification time.\r\n", -1},
                                           MdtmCase{"Unreadable", "213 yesterday\r\n", -1}),
                         [](const auto& row) { return row.param.id; });

TEST_F(KeptTimes, UploadGivesItsTimeWithMfmt) {
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), "hello"));
    ASSERT_TRUE(SetModificationTime(Local("up.bin"), kLocalTime));
    // 20100101000000 is kLocalTime in UTC. A stamp made from local time would miss this on a
    // machine set to another zone.
    StoreUp(LoginOffering(" MFMT\r\n"))
        .Expect("MFMT 20100101000000 remote.bin")
        .Reply("213 Modify=20100101000000; remote.bin\r\n")
        .WaitForClientClose();
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    // The MFMT exchange belongs to the upload: once OnFileStored is announced, the engine has
    // nothing left to wait for.
    EXPECT_EQ(ftp.State(), TLumoFtp::stIdle);
    EXPECT_TRUE(SameBytes(server.DataReceived(), "hello"));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

struct MfmtMissingCase {
    std::string id;
    std::string features; // empty: FEAT refused
    std::string answer;   // empty: no MFMT is sent
    std::string note;
};

class UploadTimeNotKept : public KeptTimes, public ::testing::WithParamInterface<MfmtMissingCase> {};

TEST_P(UploadTimeNotKept, IsANoteAndTheUploadSucceeds) {
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), "hello"));
    if (GetParam().features.empty())
        server.AcceptLogin();
    else
        LoginOffering(GetParam().features);
    StoreUp(server);
    // The script names just the command word, because up.bin has the time at which this test wrote
    // it, and that differs from run to run.
    if (!GetParam().answer.empty())
        server.Expect("MFMT ").Reply(GetParam().answer);
    server.Expect("NOOP").Reply("200 ok\r\n");
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(log.Has("info ftpiNote " + GetParam().note)) << Dump();
    ftp.SendCommand("NOOP");
    EXPECT_TRUE(server.WaitDone(5000));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UploadTimeNotKept,
    ::testing::Values(
        MfmtMissingCase{"NoMfmtOffered", "", "",
                        "The server offers no MFMT: remote.bin keeps the time of its upload"},
        MfmtMissingCase{
            "MfmtRefused", " MFMT\r\n", "550 Not allowed\r\n",
            "remote.bin keeps the time of its upload: the server answered MFMT with: 550 Not allowed"}),
    [](const auto& row) { return row.param.id; });

// Without KeepTimes the download and the upload are the commands they always were, whatever is offered.
TEST_F(KeptTimes, NotAskedNothingIsSentForTimes) {
    ftp.SetKeepTimes(false);
    ftp.SetMachineListings(false);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), "hello"));
    LoginOffering(kMlstFeature + " MFMT\r\n MDTM\r\n");
    // With machine listings off the size comes from SIZE again, although the server offers MLST.
    DownloadPort(TTransferType::BinaryTransfer, "213 5\r\n");
    server.Expect("RETR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .SendData("hello")
        .CloseData()
        .Reply("226 Done\r\n");
    StoreUp(server).Expect("NOOP").Reply("200 ok\r\n");
    LogIn();
    Download("down.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    ftp.SendCommand("NOOP");
    EXPECT_TRUE(server.WaitDone(5000));
    EXPECT_THAT(server.Failures(), IsEmpty());
    EXPECT_EQ(log.InfoCount(FtpInfo::ftpiNote), 0);
}

} // namespace
} // namespace lumo::test
