// Uploads against the scripted server: the bytes, the progress counts, and local files that change or
// have no size while they are sent.
#include "tests/ftp/transfer_fake_server.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lumo::test {
namespace {

class Uploads : public TransferFakeServerSession {};

TEST_F(Uploads, ControlConnectionLostDuringAnUpload) {
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), PatternBytes(3 << 20, 1)));
    UploadStart().ConnectData().CloseControl();
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // Whichever the engine sees first ends the upload as failed: the closed control connection
    // (OnFileStored without success), or the data connection the server dropped with it (an error,
    // which ends the operation with the session).
    EXPECT_TRUE(log.Has("done OnFileStored success=0") || log.Has("error 28 Error")) << Dump();
    EXPECT_FALSE(log.Has("done OnFileStored success=1")) << Dump();
    EXPECT_FALSE(ftp.Busy());
}

class UploadSize : public Uploads, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(UploadSize, ArrivesByteExact) {
    const std::size_t size = GetParam();
    const std::string content = PatternBytes(static_cast<std::int64_t>(size), 1);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), content));
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .AcceptPort()
        .Expect("STOR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .ReceiveDataUntilClose()
        .Reply("226 Stored\r\n");
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content));
    EXPECT_EQ(ftp.BytesTransferred(), static_cast<std::int64_t>(size));
    EXPECT_TRUE(log.Has("info ftpiTransferSize " + std::to_string(size)));
    EXPECT_EQ(log.ProgressReports(), static_cast<int>((size + 2047) / 2048));
}

INSTANTIATE_TEST_SUITE_P(Sizes, UploadSize, ::testing::Values(0, 4096, 4097),
                         [](const auto& row) { return std::to_string(row.param) + "_bytes"; });

// However large the sends, an upload reports once per 2048 bytes of the file, each time with the count
// that a loop of one 2048-byte block per send shows; the last report holds the rest.
TEST_F(Uploads, UploadProgressCountsAreThoseOfTheBlockLoop) {
    const std::int64_t size = 2 * kCall + 1000;
    const std::string content = PatternBytes(size, 3);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), content));
    UploadStart().ConnectData().ReceiveDataUntilClose().Reply("226 Stored\r\n");
    ProgressFigures figures(ftp);
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content));
    std::vector<std::int64_t> expected;
    for (std::int64_t at = 2048; at < size; at += 2048)
        expected.push_back(at);
    expected.push_back(size);
    EXPECT_EQ(figures.bytes, expected);
    EXPECT_TRUE(std::is_sorted(figures.times.begin(), figures.times.end()));
    EXPECT_EQ(ftp.BytesTransferred(), size);
}

// A local file that shrinks while it is sent ends the upload, not the session.
TEST_F(Uploads, UploadOfAFileThatShrinksEndsWithLocalReadError) {
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), PatternBytes(1 << 20, 1)));
    UploadStart()
        .ConnectData()
        .ReceiveDataUntilClose()
        .Reply("226 Stored\r\n")
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    const std::string path = Local("up.bin");
    AtFirstProgress shrink(ftp, [&] { ASSERT_EQ(::truncate(path.c_str(), 4096), 0); });
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=0")) << Dump();
    EXPECT_EQ(log.Count("error 23 " + Local("up.bin")), 1);
    EXPECT_EQ(ftp.LocalErrorReason(), "it became shorter while it was sent");
    EXPECT_TRUE(ftp.FtpConnected());
    EXPECT_LT(server.DataReceived().size(), std::size_t{1} << 20);
}

// Writes bytes into a named pipe from a thread of its own, as another program would. A reader that goes
// early makes the writes fail (not the test process), and the writer never outlives the test.
class PipeWriter {
public:
    PipeWriter(std::string path, std::string bytes) : path_(std::move(path)) {
        thread_ = std::thread([this, bytes = std::move(bytes)] {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
                const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (written <= 0)
                    break;
                at += static_cast<std::size_t>(written);
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~PipeWriter() {
        // A writer still waiting for its reader is let go.
        const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reader >= 0)
            ::close(reader);
        thread_.join();
    }

private:
    std::string path_;
    std::thread thread_;
};

// A pipe has no size to go by: the upload sends until the writer closes it.
TEST_F(Uploads, UploadFromAPipeSendsUntilItEnds) {
    const std::string path = Local("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string content = PatternBytes(100000, 1);
    PipeWriter writer(path, content);
    UploadStart().ConnectData().ReceiveDataUntilClose().Reply("226 Stored\r\n").WaitForClientClose();
    LogIn();
    Upload("fifo");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content));
    EXPECT_EQ(ftp.BytesTransferred(), 100000);
    EXPECT_FALSE(log.Has("info ftpiTransferSize 0")) << "a pipe has no size to announce";
}

// A file that grows while it is sent goes out whole, as far as it reaches at the end.
TEST_F(Uploads, UploadOfAFileThatGrowsSendsAllOfIt) {
    const std::string content = PatternBytes(300000, 1);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), content.substr(0, 4096)));
    UploadStart().ConnectData().ReceiveDataUntilClose().Reply("226 Stored\r\n").WaitForClientClose();
    const std::string path = Local("up.bin");
    AtFirstProgress grow(ftp, [&] { ASSERT_TRUE(WriteWholeFile(path, content)); });
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content));
}

} // namespace
} // namespace lumo::test
