// The send and receive path allocates nothing, plain or through TLS: counted with a
// replaced global operator new and OpenSSL's allocation hooks, on the test's own
// thread (the TLS peer allocates on threads of its own).
#include "net/lumo_socket.h"
#include "net/tls_channel.h"
#include "tests/support/counted_allocations.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_test_peer.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/crypto.h>

namespace {
std::atomic<long> opensslAllocations{0};

void* CountedMalloc(std::size_t size, const char*, int) {
    if (lumo::test::AllocationsCountedOnThisThread())
        ++opensslAllocations;
    return std::malloc(size);
}
void* CountedRealloc(void* p, std::size_t size, const char*, int) {
    if (lumo::test::AllocationsCountedOnThisThread())
        ++opensslAllocations;
    return std::realloc(p, size);
}
void CountedFree(void* p, const char*, int) {
    std::free(p);
}

// Before anything allocates through OpenSSL, which refuses new hooks after that.
const bool opensslCounted = [] {
    lumo::test::CountAllocationsOnThisThread(); // static initialisation runs on the main thread
    return CRYPTO_set_mem_functions(CountedMalloc, CountedRealloc, CountedFree) == 1;
}();
} // namespace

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
    const long before = test::CountedAllocations();
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(client.Send(block, sizeof block), static_cast<int>(sizeof block));
        int got = 0;
        while (got < static_cast<int>(sizeof block))
            got += server.Receive(buffer, static_cast<int>(sizeof buffer) - got);
    }
    EXPECT_EQ(test::CountedAllocations() - before, 0);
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
    const long before = test::CountedAllocations();
    ASSERT_TRUE(pump(total));
    const long perBlock = (test::CountedAllocations() - before) * 2048 / (total * 3 / 4);
    EXPECT_EQ(perBlock, 0) << (test::CountedAllocations() - before) << " allocations for " << total * 3 / 4
                           << " bytes";
}

// The same over TLS against a peer in the test: a download from it, and an upload to it.
// Our code allocates nothing. OpenSSL 3.0 allocates a few small blocks per record
// it seals or opens (its record layer builds each header in a packet object), so
// its count is bounded per record of 16 KiB, not per block.
class TlsAllocation : public ::testing::Test {
protected:
    static constexpr long long kTotal = 16LL << 20;

    void SetUp() override {
        ASSERT_TRUE(opensslCounted) << "OpenSSL allocated before its hooks were set";
        std::string error;
        ASSERT_TRUE(certificates.Create(&error)) << error;
    }
    void StartPeer(test::TlsTestPeer::Behaviour behaviour, std::string payload) {
        test::TlsTestPeer::Options options;
        options.behaviour = behaviour;
        options.payload = std::move(payload);
        options.certificateFile = certificates.ServerCertificate();
        options.keyFile = certificates.ServerKey();
        std::string error;
        ASSERT_TRUE(peer.Start(options, &error)) << error;
        client.OnConnect = TLumoSocket::TNotifyEvent::Member<&TlsAllocation::Connected>(this);
        client.OnTlsHandshake = TLumoSocket::TNotifyEvent::Member<&TlsAllocation::Handshaken>(this);
        client.OnRead = TLumoSocket::TNotifyEvent::Member<&Sink::Read>(&sink);
        client.CreateSocket();
        client.SetAddress("127.0.0.1");
        client.SetPort(peer.Port());
        client.Connect();
        ASSERT_TRUE(PumpUntil([&] { return established; }, 10000)) << client.TlsFailureText();
    }
    void Connected(TLumoSocket* s) { s->StartTls({"localhost", certificates.CaFile(), ""}); }
    void Handshaken(TLumoSocket* s) { established = s->LastError() == 0; }
    static constexpr long long kMeasured = kTotal * 3 / 4;
    // What the wait itself allocates (its wake-up timer), whatever the number of blocks.
    static constexpr long kWaitAllocations = 16;
    static constexpr long long kRecords = kMeasured / TlsChannel::kMaxRecordPlaintext;

    // Allocations while the counter goes from a quarter of the total to all of it.
    void CountAfterWarmUp(const std::function<bool(long long)>& pumpUntil) {
        ASSERT_TRUE(pumpUntil(kTotal / 4)); // the event loop's and the session's own structures
        const long before = test::CountedAllocations();
        const long opensslBefore = opensslAllocations;
        ASSERT_TRUE(pumpUntil(kTotal));
        ours = test::CountedAllocations() - before;
        openssl = opensslAllocations - opensslBefore;
    }
    long ours = 0;
    long openssl = 0;

    test::TestCertificates certificates;
    test::TlsTestPeer peer;
    TLumoSocket client;
    Sink sink;
    bool established = false;
};

TEST_F(TlsAllocation, ReceivingThroughTlsAllocatesNothingPerBlock) {
    // More than is counted: the end of the connection (its lingering close) falls after the count.
    StartPeer(test::TlsTestPeer::Behaviour::SendThenCloseNotify, std::string(kTotal + (1 << 20), 'd'));
    CountAfterWarmUp(
        [&](long long until) { return PumpUntil([&] { return sink.received >= until; }, 20000); });
    EXPECT_LE(ours, kWaitAllocations) << ours << " allocations for " << kMeasured << " bytes";
    EXPECT_LE(openssl, 2 * kRecords) << openssl << " OpenSSL allocations for " << kRecords << " records";
}

TEST_F(TlsAllocation, SendingThroughTlsAllocatesNothingPerBlock) {
    StartPeer(test::TlsTestPeer::Behaviour::Sink, {});
    peer.Release();
    char block[2048] = {};
    long long sent = 0;
    CountAfterWarmUp([&](long long until) {
        return PumpUntil(
            [&] {
                while (sent < until && client.Send(block, sizeof block, true) > 0)
                    sent += sizeof block;
                return sent >= until;
            },
            20000);
    });
    EXPECT_LE(ours, kWaitAllocations) << ours << " allocations for " << kMeasured << " bytes";
    EXPECT_LE(openssl, 4 * kRecords) << openssl << " OpenSSL allocations for " << kRecords << " records";
}

} // namespace
} // namespace lumo
