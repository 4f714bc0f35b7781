// Aborts against the scripted server: both replies awaited, a lone 225, a Stop after the final reply and
// one with nothing running.
#include "tests/ftp/transfer_fake_server.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

class Aborts : public TransferFakeServerSession {};

// An aborted transfer ends only after both of the server's answers (to the transfer, then to ABOR), so
// neither is taken for the answer to the next command. A download ends with Success as its data
// connection left it, an upload without.
struct AbortedTransferCase {
    std::string id;
    bool upload;
    std::int64_t abortAfter; // bytes moved
    std::string end;
};

class AbortedTransfer : public Aborts, public ::testing::WithParamInterface<AbortedTransferCase> {};

TEST_P(AbortedTransfer, EndsAfterBothReplies) {
    constexpr std::int64_t kLarge = 64 << 20;
    if (GetParam().upload) {
        ASSERT_TRUE(WriteWholeFile(Local("up.bin"), PatternBytes(kLarge, 1)));
        UploadStart()
            .ConnectData()
            .Expect("ABOR")
            .ReceiveDataUntilClose()
            .Reply("226 Closing\r\n")
            .Reply("225 ABOR ok\r\n");
    } else {
        DownloadStart()
            .ConnectData()
            .SendData(PatternBytes(8192, 1))
            .Expect("ABOR")
            .CloseData()
            .Reply("426 Transfer aborted\r\n")
            .Reply("226 Abort successful\r\n");
    }
    server.Expect("NOOP").Reply("200 ok\r\n");
    LogIn();
    log.AbortAfter(GetParam().abortAfter);
    if (GetParam().upload)
        Upload("up.bin");
    else
        Download("a.bin");
    ASSERT_TRUE(log.WaitFor(GetParam().end)) << Dump();
    EXPECT_GE(ftp.BytesTransferred(), GetParam().abortAfter);
    EXPECT_LT(ftp.BytesTransferred(), kLarge);
    ftp.SendCommand("NOOP");
    ASSERT_TRUE(server.WaitDone(3000));
    EXPECT_THAT(server.Failures(), IsEmpty());
    EXPECT_EQ(server.UrgentBytes(), "\xF2");
    EXPECT_EQ(log.Count("ready"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Directions, AbortedTransfer,
    ::testing::Values(AbortedTransferCase{"Download", false, 8192, "done OnFileReceived success=1"},
                      AbortedTransferCase{"Upload", true, 1, "done OnFileStored success=0"}),
    [](const auto& row) { return row.param.id; });

// A server that finds no transfer under way closes the data connection and answers ABOR alone, with 225.
TEST_F(Aborts, AbortAnsweredWithALone225Ends) {
    DownloadStart()
        .ConnectData()
        .SendData(PatternBytes(8192, 1))
        .Expect("ABOR")
        .CloseData()
        .Reply("225 ABOR command successful; data channel closed.\r\n")
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(PumpUntil([&] { return ftp.BytesTransferred() >= 8192; }, 3000)) << Dump();
    ftp.Abort();
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    ftp.SendCommand("NOOP");
    ASSERT_TRUE(server.WaitDone(3000));
    EXPECT_THAT(server.Failures(), IsEmpty());
    EXPECT_EQ(log.Count("ready"), 2);
}

// A Stop that comes after the listing's 226 but before its data connection has closed still draws an answer
// to ABOR; the listing ends only with it, so it cannot be taken for the answer to the next command.
TEST_F(Aborts, AbortAfterTheListingsFinalReplyWaitsForTheAnswerToAbor) {
    ListingStart()
        .ConnectData()
        .SendData("-rw-r--r-- 1 ftp ftp 5 Jan 01 00:00 a.txt\r\n")
        .Reply("226 Transfer complete\r\n")
        .Expect("ABOR")
        .CloseData()
        .WaitForRelease()
        .Reply("225 No transfer to ABOR\r\n")
        .Expect("MKD x")
        .Reply("550 Refused\r\n");
    LogIn();
    ftp.ListDirectory();
    const auto finalReplySeen = [&] {
        for (const std::string& text : log.InfoTexts(FtpInfo::ftpiReceived))
            if (text.find("226 ") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(PumpUntil(finalReplySeen, 3000)) << Dump();
    ftp.Abort();
    // The client sees the data connection close before the answer to ABOR.
    ASSERT_TRUE(log.WaitFor("info ftpiTransferDone Transfer done")) << Dump();
    log.Settle();
    server.Release();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=1")) << Dump();
    ftp.MakeDirectory("x");
    // The 550 is MKD's own answer.
    EXPECT_TRUE(log.WaitFor("done OnDirectoryCreated success=0")) << Dump();
    ASSERT_TRUE(server.WaitDone(3000));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A Stop with nothing running sends nothing and leaves nothing behind for the next transfer.
TEST_F(Aborts, AbortWithNothingRunningIsIgnored) {
    const std::string content = PatternBytes(4097, 1);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), content));
    UploadStart().ConnectData().ReceiveDataUntilClose().Reply("226 Stored\r\n").WaitForClientClose();
    LogIn();
    ftp.Abort();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content));
    EXPECT_THAT(server.Commands(), Not(Contains("ABOR")));
}

} // namespace
} // namespace lumo::test
