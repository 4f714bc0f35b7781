// Descriptor reads and writes: all bytes or a failure, and a signal in the middle changes nothing.
#include "base/fd_io.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace lumo {
namespace {

void IgnoreSignal(int) {}

// A signal handler installed without SA_RESTART, so blocked reads and writes come back with EINTR.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = IgnoreSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    struct sigaction previous_ {};
};

// The calling thread, as another thread sees and signals it.
class ThreadUnderTest {
public:
    ThreadUnderTest() : thread_(pthread_self()), tid_(static_cast<pid_t>(::syscall(SYS_gettid))) {}

    // Waits until the thread sleeps in a blocking call (or a generous bound passes), then signals it.
    bool InterruptWhenBlocked() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Sleeping()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return pthread_kill(thread_, SIGUSR1) == 0;
    }

private:
    bool Sleeping() const {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t afterName = text.rfind(')');
        return afterName != std::string::npos && afterName + 2 < text.size() && text[afterName + 2] == 'S';
    }

    pthread_t thread_;
    pid_t tid_;
};

constexpr int kInterruptions = 3;

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 256);
    return bytes;
}

// Fills the pipe so that the next write blocks before it moves a byte; returns what it wrote.
std::string FillPipe(int writeEnd) {
    const int flags = ::fcntl(writeEnd, F_GETFL);
    ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
    std::string filled;
    const std::string block(4096, 'f');
    for (ssize_t written; (written = ::write(writeEnd, block.data(), block.size())) > 0;)
        filled.append(block, 0, static_cast<std::size_t>(written));
    ::fcntl(writeEnd, F_SETFL, flags);
    return filled;
}

// Each interrupted write, blocked on a full pipe before it moved a byte, must be made again.
TEST(FdIo, WriteAllGoesOnAfterInterruptingSignals) {
    InterruptingSignal signal;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string filled = FillPipe(pipeEnds[1]);
    const std::string bytes = Pattern(256 * 1024);
    const ThreadUnderTest writer;
    int interrupted = 0;
    std::string received;
    std::thread reader([&] {
        for (; interrupted < kInterruptions && writer.InterruptWhenBlocked(); ++interrupted) {
        }
        char block[4096];
        for (ssize_t got; (got = ReadSome(pipeEnds[0], block, sizeof block)) > 0;)
            received.append(block, static_cast<std::size_t>(got));
    });
    const bool written = WriteAll(pipeEnds[1], bytes);
    ::close(pipeEnds[1]);
    reader.join();
    ::close(pipeEnds[0]);
    EXPECT_EQ(interrupted, kInterruptions);
    EXPECT_TRUE(written);
    EXPECT_TRUE(received == filled + bytes) << received.size() << " of " << filled.size() + bytes.size();
}

// Each interrupted read, blocked on an empty pipe, must be made again.
TEST(FdIo, ReadFullyGoesOnAfterInterruptingSignals) {
    InterruptingSignal signal;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const std::string bytes = Pattern(64 * 1024);
    const ThreadUnderTest readerThread;
    int interrupted = 0;
    std::thread writer([&] {
        for (; interrupted < kInterruptions && readerThread.InterruptWhenBlocked(); ++interrupted) {
        }
        WriteAll(pipeEnds[1], bytes);
        ::close(pipeEnds[1]);
    });
    std::string received(bytes.size() + 1, '\0');
    const ssize_t got = ReadFully(pipeEnds[0], received.data(), received.size());
    writer.join();
    ::close(pipeEnds[0]);
    EXPECT_EQ(interrupted, kInterruptions);
    ASSERT_EQ(got, static_cast<ssize_t>(bytes.size())) << "the end of the file gives fewer bytes";
    received.resize(static_cast<std::size_t>(got));
    EXPECT_TRUE(received == bytes);
}

TEST(FdIo, FailuresAreReported) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_FALSE(WriteAll(full, "x"));
    ::close(full);
    char byte = 0;
    EXPECT_FALSE(WriteAll(-1, "x"));
    EXPECT_EQ(ReadSome(-1, &byte, 1), -1);
    EXPECT_EQ(ReadFully(-1, &byte, 1), -1);
    EXPECT_TRUE(WriteAll(-1, "")) << "nothing to write is no failure";
}

} // namespace
} // namespace lumo
