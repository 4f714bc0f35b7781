// The send and receive path allocates nothing: counted with a replaced global operator new.
#include "net/lumo_socket.h"
#include "tests/support/event_loop_wait.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace lumo {
namespace {

using test::PumpUntil;

struct Sink {
    void Accepted(TLumoSocket* listening) { server->Accept(*listening); }
    void Read(TLumoSocket* socket) {
        char buffer[2048];
        received += socket->Receive(buffer, sizeof buffer);
    }
    TLumoSocket* server = nullptr;
    long long received = 0;
};

class Allocation : public ::testing::Test {
protected:
    void SetUp() override {
        sink.server = &server;
        listener.OnAccept = TLumoSocket::TNotifyEvent::Member<&Sink::Accepted>(&sink);
        server.OnRead = TLumoSocket::TNotifyEvent::Member<&Sink::Read>(&sink);
        listener.SetAddress("127.0.0.1");
        listener.CreateSocket();
        listener.Listen();
        client.CreateSocket();
        client.SetAddress("127.0.0.1");
        client.SetPort(listener.GetLocalPort());
        client.Connect();
        ASSERT_TRUE(PumpUntil([&] { return client.Connected() && server.Connected(); }, 5000));
    }
    TLumoSocket listener, client, server;
    Sink sink;
};

TEST_F(Allocation, SendAndReceiveAllocateNothing) {
    char block[2048] = {};
    char buffer[2048];
    const long before = allocations;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(client.Send(block, sizeof block), static_cast<int>(sizeof block));
        int got = 0;
        while (got < static_cast<int>(sizeof block))
            got += server.Receive(buffer, sizeof buffer - got);
    }
    EXPECT_EQ(allocations - before, 0);
}

TEST_F(Allocation, StreamingThroughTheEventLoopAllocatesNothingPerBlock) {
    char block[2048] = {};
    const long long total = 4LL << 20;
    long long sent = 0;
    auto pump = [&](long long until) {
        return PumpUntil(
            [&] {
                while (sent < until && client.Send(block, sizeof block) > 0)
                    sent += sizeof block;
                return sink.received >= until;
            },
            10000);
    };
    ASSERT_TRUE(pump(total / 4)); // warm up the event loop's own structures
    const long before = allocations;
    ASSERT_TRUE(pump(total));
    const long perBlock = (allocations - before) * 2048 / (total * 3 / 4);
    EXPECT_EQ(perBlock, 0) << (allocations - before) << " allocations for " << total * 3 / 4 << " bytes";
}

} // namespace
} // namespace lumo
