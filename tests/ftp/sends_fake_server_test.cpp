// Sends against the scripted server while it takes nothing: a command and an upload that the socket cannot
// take at once go on from its write notifications, and the engine's calls return without running the
// event loop, so whatever else is waiting (another connection, the user) runs beside them, never inside.
#include "tests/ftp/transfer_fake_server.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <gmock/gmock.h>

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

// More than loopback holds in flight towards a peer that does not read (a few MiB), in lines the server
// reads one at a time.
constexpr int kLongLines = 128;
constexpr std::size_t kLongLine = 64 << 10;

class SocketDrivenSends : public TransferFakeServerSession {
protected:
    // An event posted now; true once the event loop has run it.
    static std::shared_ptr<bool> PostMarker() {
        auto ran = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
        return ran;
    }
};

TEST_F(SocketDrivenSends, CommandsLongerThanTheSocketTakesGoOutWholeWhileTheLoopRuns) {
    std::vector<std::string> lines;
    for (int i = 0; i < kLongLines; ++i)
        lines.push_back("SITE " + std::to_string(i) + " " + std::string(kLongLine, 'x'));
    server.AcceptLogin().WaitForRelease();
    for (const std::string& line : lines)
        server.Expect(line.substr(0, line.find(' ', 5) + 1));
    server.Expect("CWD next").Reply("250 Changed\r\n");
    LogIn();
    const std::size_t sentBefore = server.Commands().size();
    const auto marker = PostMarker();
    for (const std::string& line : lines)
        ftp.SendCommand(line);
    ftp.ChangeDirectory("next"); // after them, as its reply will be
    EXPECT_FALSE(*marker) << "the engine ran the event loop inside its calls";
    EXPECT_THAT(log.Sent(), Contains("CWD next\r\n"));
    ASSERT_TRUE(HandlePostedEvents());
    EXPECT_TRUE(*marker);
    server.Release();
    ASSERT_TRUE(log.WaitFor("done OnDirectoryChanged success=1")) << Dump();
    ASSERT_TRUE(server.WaitDone(10000));
    EXPECT_THAT(server.Failures(), IsEmpty());
    std::vector<std::string> expected = lines;
    expected.push_back("CWD next");
    const std::vector<std::string> commands = server.Commands();
    ASSERT_EQ(commands.size(), sentBefore + expected.size());
    EXPECT_TRUE(
        std::equal(expected.begin(), expected.end(), commands.begin() + static_cast<long>(sentBefore)))
        << "a line arrived cut or out of order";
}

// The server reads neither the data nor anything after ABOR until the upload has ended: the abort ends the
// upload from the event loop, without waiting for its socket to take more.
TEST_F(SocketDrivenSends, AbortEndsAnUploadWhoseSocketTakesNothingMore) {
    constexpr std::int64_t kLarge = 64 << 20;
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), PatternBytes(kLarge, 7)));
    UploadStart()
        .ConnectData()
        .Expect("ABOR")
        .Reply("426 Aborted\r\n")
        .Reply("226 ABOR ok\r\n")
        .WaitForRelease()
        .ReceiveDataUntilClose()
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(PumpUntil([&] { return log.ProgressReports() * TLumoFtp::kDataBlock >= (2 << 20); },
                          FtpEventRecorder::kWaitMs))
        << Dump();
    log.Settle(); // the socket is full by now: nothing more moves until the server reads
    ftp.Abort();
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=0")) << Dump();
    EXPECT_EQ(log.InfoTexts(FtpInfo::ftpiTransferDone), std::vector<std::string>{"Transfer done"});
    EXPECT_LT(ftp.BytesTransferred(), kLarge);
    server.Release();
    ftp.SendCommand("NOOP");
    ASSERT_TRUE(server.WaitDone(10000));
    EXPECT_THAT(server.Failures(), IsEmpty());
    EXPECT_EQ(server.UrgentBytes(), "\xF2");
    EXPECT_LT(static_cast<std::int64_t>(server.DataReceived().size()), kLarge);
}

} // namespace
} // namespace lumo::test
