// Host lookup: the real resolver for localhost only, everything else through the fake.
#include "net/connect_race.h"
#include "net/lumo_socket.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/fake_host_resolver.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/stalled_listener.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace lumo {
namespace {

using test::FakeHostResolver;
using test::HandleEventsUntilSettled;
using test::PumpUntil;
using ::testing::AnyOf;

// Callbacks run inside the event loop, so this copies the socket's state at the moment of the
// call, before later steps of a test can change it. The fixture below binds both handlers to one
// log, and the tests pump events until a counter moves.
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
    // Starts as true, so an expectation of false holds only if TimedOut ran and saw the lookup
    // already ended.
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

// ResolveHost only starts the lookup: it returns without an error and with the lookup outstanding,
// and the callback comes from the event loop. The answer becomes the socket's address through
// UseResolvedAddress, and either loopback family is accepted because the system decides the order.
TEST_F(HostLookup, LocalhostResolvesOnTheUiThread) {
    socket.ResolveHost("localhost");
    EXPECT_EQ(socket.LastError(), 0);
    EXPECT_TRUE(socket.LookupOutstanding());
    EXPECT_EQ(log.resolved, 0) << "answered before the event loop ran";
    ASSERT_TRUE(PumpUntil([&] { return log.resolved == 1; }, 5000));
    EXPECT_EQ(log.errorAtResolve, 0);
    EXPECT_FALSE(socket.LookupOutstanding());
    socket.UseResolvedAddress();
    EXPECT_THAT(socket.GetAddressText(), AnyOf("127.0.0.1", "::1"));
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
    // The error left by Send is the baseline: a second ResolveHost that cleared or replaced it
    // would show up here, even if it started no lookup.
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
    // The lookup is already over when the handler runs. A time-out takes the place of the resolved
    // notification, so the resolved count stays 0.
    EXPECT_FALSE(log.lookupOutstandingAtTimeOut);
    EXPECT_EQ(resolver.cancelled, 1);
    EXPECT_EQ(log.resolved, 0);

    resolver.Answer("fast.test", inet_addr("127.0.0.3"));
    socket.ResolveHost("fast.test");
    // The count runs over the whole test: one for slow.test and one for fast.test.
    EXPECT_EQ(resolver.started, 2);
    ASSERT_TRUE(PumpUntil([&] { return log.resolved == 1; }, 2000));
}

TEST_F(HostLookup, CloseCancelsTheLookupAndNoAnswerArrivesAfterwards) {
    FakeHostResolver resolver;
    resolver.Answer("fast.test", inet_addr("127.0.0.3"));
    socket.ResolveHost("fast.test");
    // No events have been handled since ResolveHost, so the answer is still on its way when the
    // socket closes. Handling events until they settle then gives a stray answer the chance to be
    // noticed.
    socket.Close();
    EXPECT_FALSE(socket.LookupOutstanding());
    EXPECT_EQ(resolver.cancelled, 1);
    ASSERT_TRUE(HandleEventsUntilSettled([&] { return log.resolved; }));
    EXPECT_EQ(log.resolved, 0);
}

TEST_F(HostLookup, WithoutATimeOutAHungLookupJustWaits) {
    FakeHostResolver resolver;
    resolver.Hang("slow.test");
    socket.ResolveHost("slow.test");
    EXPECT_FALSE(socket.TimerRunning());
    // The sum gives the wait one figure to watch, so a callback of either kind counts as activity.
    ASSERT_TRUE(HandleEventsUntilSettled([&] { return log.timedOut + log.resolved; }));
    EXPECT_EQ(log.timedOut + log.resolved, 0);
    EXPECT_TRUE(socket.LookupOutstanding());
}

TEST(AlternateFamilies, FamiliesTakeTurnsEachInItsOwnOrder) {
    struct Case {
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {{"::1", "::2", "127.0.0.1", "127.0.0.2"}, {"::1", "127.0.0.1", "::2", "127.0.0.2"}},
        {{"127.0.0.1", "::1", "::2", "::3"}, {"127.0.0.1", "::1", "::2", "::3"}},
        {{"127.0.0.1", "127.0.0.2"}, {"127.0.0.1", "127.0.0.2"}},
        {{"::1"}, {"::1"}},
    };
    for (const Case& c : cases) {
        std::vector<SocketAddress> in;
        for (const std::string& text : c.in) {
            // Text that does not parse as IPv6 yields no value and is read as a dotted IPv4
            // address instead.
            const std::optional<SocketAddress> ipv6 = SocketAddress::FromIpv6Text(text);
            in.push_back(ipv6 ? *ipv6 : SocketAddress::Ipv4(inet_addr(text.c_str())));
        }
        std::vector<std::string> out;
        for (const SocketAddress& address : AlternateFamilies(in))
            out.push_back(address.Text());
        EXPECT_EQ(out, c.out);
    }
}

// The count includes the "." and ".." entries and the descriptor opendir itself uses, so it is
// only meaningful as a difference between two calls.
int OpenDescriptors() {
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    while (readdir(directory))
        ++count;
    closedir(directory);
    return count;
}

// Connects to a name the fake resolver answers with several addresses.
struct ConnectLog {
    void Connected(TLumoSocket* s) {
        ++connects;
        error = s->LastError();
        address = s->GetAddressText();
    }
    void TimedOut(TLumoSocket*) { ++timeOuts; }
    // The connect starts from inside the lookup's callback, so port must be set before events are
    // handled. The error right after Connect is kept apart from the one the connect notification
    // brings later.
    void Resolved(TLumoSocket* s) {
        s->UseResolvedAddress();
        s->SetPort(port);
        s->Connect();
        errorAtConnect = s->LastError();
    }
    // Until what is posted and what the sockets have ready is handled, and no more callbacks come of it.
    bool Settle() const {
        return test::HandleEventsUntilSettled([this] { return connects + timeOuts; });
    }
    std::uint16_t port = 0;
    int connects = 0, timeOuts = 0;
    SocketError error = 0, errorAtConnect = 0;
    std::string address;
};

// A test calls ListenOn before ConnectTo, because Resolved reads the port that ListenOn stores in
// the log. One port serves every address in the list.
class SeveralAddresses : public ::testing::Test {
protected:
    SeveralAddresses() {
        client.OnHostResolved = TLumoSocket::TNotifyEvent::Member<&ConnectLog::Resolved>(&log);
        client.OnConnect = TLumoSocket::TNotifyEvent::Member<&ConnectLog::Connected>(&log);
        client.OnTimeOut = TLumoSocket::TNotifyEvent::Member<&ConnectLog::TimedOut>(&log);
    }
    // Listens on one loopback address; the same port on the others refuses.
    void ListenOn(const std::string& address, std::uint16_t port = 0) {
        // Port 0 lets the system choose a free port, which GetLocalPort reads back once the socket
        // listens.
        listener.SetAddress(address);
        listener.SetPort(port);
        listener.CreateSocket();
        listener.Listen();
        ASSERT_EQ(listener.LastError(), 0) << address;
        log.port = listener.GetLocalPort();
    }
    void ConnectTo(const std::vector<std::string>& addresses) {
        resolver.Answer("several.test", addresses);
        client.CreateSocket();
        client.ResolveHost("several.test");
    }
    FakeHostResolver resolver;
    TLumoSocket listener, client;
    ConnectLog log;
};

// The name becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores. The listening address is also the one expected to win.
struct FallbackCase {
    std::string name;
    std::vector<std::string> addresses;
    std::string listening;
    bool needsIpv6;
};

class AddressFallback : public SeveralAddresses, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(AddressFallback, RefusedAddressesGiveWayToTheOneThatAnswers) {
    if (GetParam().needsIpv6 && !test::Ipv6LoopbackAvailable())
        GTEST_SKIP() << test::kNoIpv6Loopback;
    ListenOn(GetParam().listening);
    ConnectTo(GetParam().addresses);
    ASSERT_TRUE(PumpUntil([&] { return log.connects > 0; }, 5000));
    // Refused attempts must not send notifications of their own, so leftover events are handled
    // before the count is compared with 1.
    ASSERT_TRUE(log.Settle());
    EXPECT_EQ(log.connects, 1);
    EXPECT_EQ(log.errorAtConnect, 0);
    EXPECT_EQ(log.error, 0);
    EXPECT_EQ(log.address, GetParam().listening);
    EXPECT_TRUE(client.Connected());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, AddressFallback,
    ::testing::Values(
        FallbackCase{"SecondOfTwo", {"127.0.0.2", "127.0.0.1"}, "127.0.0.1", false},
        FallbackCase{"LastOfFour", {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.1"}, "127.0.0.1", false},
        // Refused at once, or impossible where ::1 does not exist: either way the next is tried.
        FallbackCase{"Ipv6ThenIpv4", {"::1", "127.0.0.1"}, "127.0.0.1", false},
        FallbackCase{"Ipv4ThenIpv6", {"127.0.0.1", "::1"}, "::1", true}),
    [](const auto& row) { return row.param.name; });

TEST_F(SeveralAddresses, WhenEveryAddressIsRefusedOneConnectNotificationSaysSo) {
    // Listening first is a way to obtain a port number; after the close, connections to it are
    // refused on all three addresses.
    ListenOn("127.0.0.1");
    listener.Close(); // the port is now free everywhere
    ConnectTo({"127.0.0.2", "127.0.0.1", "127.0.0.3"});
    ASSERT_TRUE(PumpUntil([&] { return log.connects > 0; }, 5000));
    // Past the race's delay too: a race left running would start one more attempt then.
    ASSERT_TRUE(
        test::PumpPastTimer(ConnectRace::kAttemptDelayMs, [&] { return log.connects + log.timeOuts; }));
    EXPECT_EQ(log.connects, 1);
    EXPECT_EQ(log.error, wsa::kECONNREFUSED);
    EXPECT_TRUE(client.Connected()) << "a failed connect still reports Connected, as with one address";
}

// The first address takes the connection request and never answers; the next one is tried beside it.
TEST_F(SeveralAddresses, AnAddressThatNeverAnswersIsOvertakenLongBeforeTheTimeOut) {
    test::StalledListener stalled; // on 127.0.0.1
    // The client uses a single port for all addresses, so the second listener takes the stalled
    // one's port on another loopback address.
    ListenOn("127.0.0.2", stalled.Port());
    client.SetTimeOutConnect(20);
    ConnectTo({"127.0.0.1", "127.0.0.2"});
    // Stopping on a time-out as well lets the test fail at once instead of using up the whole
    // wait.
    ASSERT_TRUE(PumpUntil([&] { return log.connects > 0 || log.timeOuts > 0; }, 15000));
    EXPECT_EQ(log.timeOuts, 0);
    EXPECT_EQ(log.error, 0);
    EXPECT_EQ(log.address, "127.0.0.2");
    EXPECT_FALSE(client.TimerRunning());
}

TEST_F(SeveralAddresses, OneTimeOutCoversEveryAddressAndClosesEveryAttempt) {
    test::StalledListener stalled;
    log.port = stalled.Port();
    // Taken after the stalled listener has opened its sockets and before the client opens any, so
    // a higher count at the end points to the client's attempts.
    const int descriptorsBefore = OpenDescriptors();
    client.SetTimeOutConnect(1);
    ConnectTo({"127.0.0.1", "127.0.0.1", "127.0.0.1"});
    ASSERT_TRUE(PumpUntil([&] { return log.timeOuts > 0; }, 5000));
    ASSERT_TRUE(log.Settle());
    EXPECT_EQ(log.connects, 0);
    EXPECT_EQ(log.timeOuts, 1);
    EXPECT_FALSE(client.HasSocket());
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore) << "an attempt of the connect was left open";
}

TEST(RealLookup, LocalhostConnectsToWhicheverAddressAnswers) {
    TLumoSocket listener, client;
    listener.SetAddress("127.0.0.1");
    listener.CreateSocket();
    listener.Listen();
    ConnectLog log;
    log.port = listener.GetLocalPort();
    client.OnHostResolved = TLumoSocket::TNotifyEvent::Member<&ConnectLog::Resolved>(&log);
    client.OnConnect = TLumoSocket::TNotifyEvent::Member<&ConnectLog::Connected>(&log);
    client.CreateSocket();
    client.ResolveHost("localhost");
    ASSERT_TRUE(PumpUntil([&] { return log.connects > 0; }, 5000));
    EXPECT_EQ(log.error, 0);
    EXPECT_EQ(log.address, "127.0.0.1");
}

} // namespace
} // namespace lumo
