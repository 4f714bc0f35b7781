// The relay's forwarding path allocates nothing per block: the relay runs on a thread of the test whose
// allocations are counted (a replaced global operator new), and once its connections are made, megabytes
// through it in raw mode and reply lines through an FTP control connection cost no allocation.
#include "bench/latency_relay.h"
#include "bench/latency_relay_options.h"
#include "tests/support/counted_allocations.h"
#include "tests/support/posix_socket.h"
#include "tests/support/test_files.h"

#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace lumo::relay {
namespace {

using test::AcceptOne;
using test::ConnectTo;
using test::CountedAllocations;
using test::ListenOn;
using test::LocalPort;
using test::ReadUntilClose;
using test::SendAll;
using test::UniqueFd;

constexpr int kWaitMs = 10000;

// The relay on a thread of its own, stopped as the program is, by SIGTERM (to that thread, which blocks it
// for its signalfd).
class RelayOnAThread {
public:
    explicit RelayOnAThread(std::vector<std::string> args) {
        std::promise<std::uint16_t> port;
        std::future<std::uint16_t> started = port.get_future();
        thread_ = std::thread([this, args = std::move(args), port = std::move(port)]() mutable {
            test::CountAllocationsOnThisThread();
            const ParsedOptions parsed = ParseRelayOptions(args);
            LatencyRelay relay(*parsed.settings);
            std::string error;
            if (!relay.Start(&error)) {
                port.set_value(0);
                return;
            }
            port.set_value(relay.Port());
            relay.Run(&error);
        });
        port_ = started.get();
    }
    ~RelayOnAThread() {
        if (port_ != 0) {
            // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread): the thread blocks it, its signalfd reads it
            pthread_kill(thread_.native_handle(), SIGTERM);
        }
        thread_.join();
    }
    std::uint16_t Port() const { return port_; }

private:
    std::thread thread_;
    std::uint16_t port_ = 0;
};

struct Link {
    UniqueFd client;
    UniqueFd served;
};

Link Connect(UniqueFd& target, std::uint16_t relayPort) {
    std::string error;
    Link link;
    link.client = ConnectTo("127.0.0.1", relayPort, "", kWaitMs, -1, &error);
    EXPECT_TRUE(link.client.Valid()) << error;
    link.served = AcceptOne(target.Get(), kWaitMs, -1, &error);
    EXPECT_TRUE(link.served.Valid()) << error;
    return link;
}

// Sends `bytes` from one end while the other reads as much back; the relay's window holds the rest.
void PassThrough(int from, int to, const std::string& bytes) {
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        std::string error;
        while (received.size() < bytes.size()) {
            if (test::WaitFor(to, POLLIN, kWaitMs) != test::Readiness::Ready)
                return;
            const ssize_t got = ::recv(to, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            received.append(buffer, static_cast<std::size_t>(got));
        }
    });
    std::string error;
    EXPECT_TRUE(SendAll(from, bytes, kWaitMs, -1, &error)) << error;
    reader.join();
    EXPECT_EQ(received.size(), bytes.size());
}

TEST(RelayAllocationTest, ForwardingBothWaysAllocatesNothingPerBlock) {
    std::string error;
    UniqueFd target = ListenOn("127.0.0.1", 0, &error);
    ASSERT_TRUE(target.Valid()) << error;
    RelayOnAThread relay({"--raw", "--delay-ms", "1", "127.0.0.1", std::to_string(LocalPort(target.Get()))});
    ASSERT_NE(relay.Port(), 0);
    Link link = Connect(target, relay.Port());
    ASSERT_TRUE(link.client.Valid() && link.served.Valid());
    const std::string block = test::PatternBytes(1 << 20, 1);
    // The first megabyte each way is the warm-up: the connection and its rings are made by then.
    PassThrough(link.client.Get(), link.served.Get(), block);
    PassThrough(link.served.Get(), link.client.Get(), block);
    const long before = CountedAllocations();
    // The count sees the relay's thread: its connection was made there.
    EXPECT_GT(before, 0);
    for (int i = 0; i < 16; ++i) {
        PassThrough(link.client.Get(), link.served.Get(), block);
        PassThrough(link.served.Get(), link.client.Get(), block);
    }
    EXPECT_EQ(CountedAllocations() - before, 0) << "for 32 MiB";
}

TEST(RelayAllocationTest, AControlConnectionsReplyLinesAllocateNothing) {
    std::string error;
    UniqueFd target = ListenOn("127.0.0.1", 0, &error);
    ASSERT_TRUE(target.Valid()) << error;
    RelayOnAThread relay({"--ftp", "--delay-ms", "1", "127.0.0.1", std::to_string(LocalPort(target.Get()))});
    ASSERT_NE(relay.Port(), 0);
    Link link = Connect(target, relay.Port());
    ASSERT_TRUE(link.client.Valid() && link.served.Valid());
    std::string replies;
    for (int i = 0; replies.size() < (256 << 10); ++i)
        replies +=
            i % 3 == 0 ? "211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n" : "200 NOOP command successful\r\n";
    PassThrough(link.served.Get(), link.client.Get(), replies);
    const long before = CountedAllocations();
    for (int i = 0; i < 8; ++i)
        PassThrough(link.served.Get(), link.client.Get(), replies);
    EXPECT_EQ(CountedAllocations() - before, 0) << "for 2 MiB of replies";
}

} // namespace
} // namespace lumo::relay
