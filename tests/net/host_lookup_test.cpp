// Host lookup: the real resolver for localhost only, everything else through the fake.
#include "net/lumo_socket.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/fake_host_resolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace lumo {
namespace {

using test::FakeHostResolver;
using test::PumpUntil;

struct LookupLog {
    void Resolved(TLumoSocket* s) {
        ++resolved;
        errorAtResolve = s->LastError();
    }
    void TimedOut(TLumoSocket* s) {
        ++timedOut;
        lookupOutstandingAtTimeOut = s->LookupOutstanding();
    }
    int resolved = 0;
    int timedOut = 0;
    SocketError errorAtResolve = 0;
    bool lookupOutstandingAtTimeOut = true;
};

class HostLookup : public ::testing::Test {
protected:
    HostLookup() {
        socket.OnHostResolved = TLumoSocket::TNotifyEvent::Member<&LookupLog::Resolved>(&log);
        socket.OnTimeOut = TLumoSocket::TNotifyEvent::Member<&LookupLog::TimedOut>(&log);
    }
    TLumoSocket socket;
    LookupLog log;
};

TEST_F(HostLookup, LocalhostResolvesOnTheUiThread) {
    socket.ResolveHost("localhost");
    EXPECT_EQ(socket.LastError(), 0);
    EXPECT_TRUE(socket.LookupOutstanding());
    EXPECT_EQ(log.resolved, 0) << "answered before the event loop ran";
    ASSERT_TRUE(PumpUntil([&] { return log.resolved == 1; }, 5000));
    EXPECT_EQ(log.errorAtResolve, 0);
    EXPECT_FALSE(socket.LookupOutstanding());
    socket.UseResolvedAddress();
    EXPECT_EQ(socket.GetAddressText(), "127.0.0.1");
}

TEST_F(HostLookup, FailedLookupStillCallsHostResolvedAndKeepsTheOldAddress) {
    FakeHostResolver resolver;
    resolver.Answer("first.test", inet_addr("127.0.0.9"));
    socket.ResolveHost("first.test");
    ASSERT_TRUE(PumpUntil([&] { return log.resolved == 1; }, 2000));
    resolver.Fail("second.test", wsa::kHOST_NOT_FOUND);
    socket.ResolveHost("second.test");
    ASSERT_TRUE(PumpUntil([&] { return log.resolved == 2; }, 2000));
    EXPECT_EQ(log.errorAtResolve, wsa::kHOST_NOT_FOUND);
    socket.UseResolvedAddress();
    EXPECT_EQ(socket.GetAddressText(), "127.0.0.9");
}

TEST_F(HostLookup, SecondLookupWhileOneIsOutstandingDoesNothing) {
    FakeHostResolver resolver;
    resolver.Hang("slow.test");
    socket.ResolveHost("slow.test");
    char byte = 0;
    socket.Send(&byte, 1); // leaves an error behind
    const SocketError before = socket.LastError();
    socket.ResolveHost("other.test");
    EXPECT_EQ(resolver.started, 1);
    EXPECT_EQ(socket.LastError(), before);
}

TEST_F(HostLookup, HungLookupTimesOutAndANewLookupCanStart) {
    FakeHostResolver resolver;
    resolver.Hang("slow.test");
    socket.SetTimeOutArp(1);
    socket.ResolveHost("slow.test");
    ASSERT_TRUE(PumpUntil([&] { return log.timedOut == 1; }, 4000));
    EXPECT_FALSE(log.lookupOutstandingAtTimeOut);
    EXPECT_EQ(resolver.cancelled, 1);
    EXPECT_EQ(log.resolved, 0);

    resolver.Answer("fast.test", inet_addr("127.0.0.3"));
    socket.ResolveHost("fast.test");
    EXPECT_EQ(resolver.started, 2);
    ASSERT_TRUE(PumpUntil([&] { return log.resolved == 1; }, 2000));
}

TEST_F(HostLookup, CloseCancelsTheLookupAndNoAnswerArrivesAfterwards) {
    FakeHostResolver resolver;
    resolver.Answer("fast.test", inet_addr("127.0.0.3"));
    socket.ResolveHost("fast.test");
    socket.Close();
    EXPECT_FALSE(socket.LookupOutstanding());
    EXPECT_EQ(resolver.cancelled, 1);
    EXPECT_FALSE(PumpUntil([&] { return log.resolved > 0; }, 300));
}

TEST_F(HostLookup, WithoutATimeOutAHungLookupJustWaits) {
    FakeHostResolver resolver;
    resolver.Hang("slow.test");
    socket.ResolveHost("slow.test");
    EXPECT_FALSE(socket.TimerRunning());
    EXPECT_FALSE(PumpUntil([&] { return log.timedOut > 0 || log.resolved > 0; }, 1500));
    EXPECT_TRUE(socket.LookupOutstanding());
}

} // namespace
} // namespace lumo
