// The socket component over real loopback sockets: the order and effects of its notifications.
#include "net/lumo_socket.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/stalled_listener.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace lumo {
namespace {

using test::Ipv6LoopbackAvailable;
using test::kNoIpv6Loopback;
using test::PumpPastTimer;
using test::PumpUntil;

// Records every callback of one socket, in order.
struct Recorder {
    // Seven handlers are bound to this object's address, so the recorder has to stay where it was
    // built for as long as the socket may notify. Assigning them replaces whatever handlers the
    // socket had before.
    explicit Recorder(TLumoSocket& observed) : socket(observed) {
        socket.OnConnect = TLumoSocket::TNotifyEvent::Member<&Recorder::Connect>(this);
        socket.OnRead = TLumoSocket::TNotifyEvent::Member<&Recorder::Read>(this);
        socket.OnWrite = TLumoSocket::TNotifyEvent::Member<&Recorder::Write>(this);
        socket.OnClose = TLumoSocket::TNotifyEvent::Member<&Recorder::Closed>(this);
        socket.OnAccept = TLumoSocket::TNotifyEvent::Member<&Recorder::Accepted>(this);
        socket.OnTimeOut = TLumoSocket::TNotifyEvent::Member<&Recorder::TimedOut>(this);
        socket.OnHostResolved = TLumoSocket::TNotifyEvent::Member<&Recorder::Resolved>(this);
    }
    // The two vectors grow together, so errors[i] is the socket's error as it stood during
    // events[i]. It is taken inside the callback because later calls on the socket can change
    // LastError.
    void Note(const std::string& what, TLumoSocket* sender) {
        EXPECT_EQ(sender, &socket);
        events.push_back(what);
        errors.push_back(sender->LastError());
    }
    void Connect(TLumoSocket* s) {
        connectedFlagAtConnect = s->Connected();
        Note("connect", s);
    }
    void Read(TLumoSocket* s) {
        Note("read", s);
        // With a capacity of zero the callback is recorded but the bytes stay in the socket. Tests
        // use this to withhold the receive that brings the next read notification, or to let the
        // sender fill up.
        if (readCapacity == 0)
            return;
        // Runs a nested turn of the event loop while this callback is still on the stack, so other
        // notifications can arrive between the note above and the receive below.
        if (pumpBeforeReceive)
            QCoreApplication::processEvents();
        char buffer[65536];
        // readCapacity may not exceed the 65536 bytes of the buffer. The cast in the next
        // statement relies on Receive returning no negative count.
        const int got = s->Receive(buffer, readCapacity);
        received.append(buffer, static_cast<std::size_t>(got));
        receiveSizes.push_back(got);
    }
    void Write(TLumoSocket* s) { Note("write", s); }
    void Closed(TLumoSocket* s) {
        // Taken before the handler may close the socket itself, so it tells what the component
        // left open on entry to the callback.
        socketOpenDuringClose = s->HasSocket();
        Note("close", s);
        if (closeInCallback) {
            s->Close();
            s->CreateSocket(); // a socket opened here must survive the close that follows the callback
        }
    }
    void Accepted(TLumoSocket* s) {
        Note("accept", s);
        // A null target still records the event but leaves the pending connection untaken.
        if (acceptInto)
            acceptInto->Accept(*s);
    }
    void TimedOut(TLumoSocket* s) {
        socketOpenAtTimeOut = s->HasSocket();
        Note("timeout", s);
    }
    void Resolved(TLumoSocket* s) { Note("resolved", s); }

    int Count(const std::string& what) const {
        return static_cast<int>(std::count(events.begin(), events.end(), what));
    }
    // Until what is posted and what the socket has ready is handled, and no more callbacks come of it.
    bool Settle() const {
        // The number of recorded events is the measure of progress: as long as it grows, something
        // is still being delivered. Tests call this before they compare exact event lists, so that
        // a late extra callback is counted too.
        return test::HandleEventsUntilSettled([this] { return events.size(); });
    }

    TLumoSocket& socket;
    std::vector<std::string> events;
    std::vector<SocketError> errors;
    std::string received;
    std::vector<int> receiveSizes;
    int readCapacity = 65536;
    bool pumpBeforeReceive = false;
    bool closeInCallback = false;
    bool connectedFlagAtConnect = false;
    bool socketOpenDuringClose = false;
    // Starts as true, the opposite of what the time-out test expects, so a false value can come
    // only from the callback having run.
    bool socketOpenAtTimeOut = true;
    TLumoSocket* acceptInto = nullptr;
};

// A listening component, a client component and the accepted server side, on
// the loopback address of either family.
class SocketPair : public ::testing::TestWithParam<const char*> {
protected:
    // Brings up the listener for the address family under test. A skip or a failed assertion here
    // keeps the test body from running, so the bodies can rely on a listening socket and a known
    // port.
    void SetUp() override {
        if (std::string(GetParam()) == "::1" && !Ipv6LoopbackAvailable())
            GTEST_SKIP() << kNoIpv6Loopback;
        ASSERT_TRUE(listener.StartWinsock());
        listener.SetAddress(GetParam());
        // Port 0 lets the system choose a free port. The number exists only once the socket is
        // bound, which is why it is read back after Listen.
        listener.SetPort(0);
        listener.CreateSocket();
        listener.Listen();
        ASSERT_EQ(listener.LastError(), 0);
        port = listener.GetLocalPort();
        ASSERT_NE(port, 0);
        // From here an incoming connection runs by itself: the listener's accept callback hands
        // the connection to server while the loop is pumped.
        listenerLog.acceptInto = &server;
    }

    // The engine's order: the socket first, then the address (of either family).
    void ConnectClient() {
        client.CreateSocket();
        client.SetAddress(GetParam());
        client.SetPort(port);
        // Connect only starts the attempt. A zero error here means that it is under way; the
        // outcome comes later with the connect notification, whose error is checked last.
        client.Connect();
        ASSERT_EQ(client.LastError(), 0);
        // Both ends live on this one event loop, and the client can learn of its connection before
        // the accept callback has run. Waiting for both keeps a test from using server too early.
        ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("connect") == 1 && server.Connected(); }, 5000));
        ASSERT_EQ(clientLog.errors.front(), 0);
    }

    // Sends the whole string although Send may take part of it, or nothing when the socket is
    // full. Pumping between attempts lets the receiving end, which runs on the same thread, make
    // room. A failed assertion leaves this helper but not the test that called it.
    void SendAll(TLumoSocket& from, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            sent += static_cast<std::size_t>(
                from.Send(bytes.data() + sent, static_cast<int>(bytes.size() - sent)));
            ASSERT_EQ(from.LastError(), 0);
            QCoreApplication::processEvents();
        }
    }

    // The sockets come before the recorders because members are initialised in the order of
    // declaration and each recorder writes its handlers into its socket at once.
    TLumoSocket listener, client, server;
    Recorder listenerLog{listener}, clientLog{client}, serverLog{server};
    std::uint16_t port = 0;
};

TEST_P(SocketPair, ConnectAcceptsAndGivesOneWriteNotification) {
    ConnectClient();
    EXPECT_TRUE(clientLog.connectedFlagAtConnect);
    EXPECT_EQ(listenerLog.Count("accept"), 1);
    EXPECT_EQ(server.GetAddressText(), GetParam()); // the peer's address after accept
    EXPECT_EQ(client.GetAddressText(), GetParam());
    EXPECT_EQ(client.GetLocalAddress(), GetParam());
    EXPECT_EQ(server.GetLocalAddress(), GetParam());
    // An accepted socket keeps the local port of the listener; it gets no port of its own.
    EXPECT_EQ(server.GetLocalPort(), port);
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("write") == 1; }, 2000));
    SendAll(client, "abc");
    // The small send is taken whole and so owes no further write notification. Settling first
    // gives a wrong extra one the time to appear in the list.
    ASSERT_TRUE(clientLog.Settle());
    EXPECT_EQ(clientLog.events, (std::vector<std::string>{"connect", "write"}));
}

TEST_P(SocketPair, ReadNotificationRepeatsAfterEachReceiveWhileDataRemains) {
    ConnectClient();
    // With ten bytes waiting and four taken at a time, the receives return 4, 4 and 2. The client
    // sends once, so the second and third read notifications come from data left over after a
    // receive.
    serverLog.readCapacity = 4;
    SendAll(client, "0123456789");
    ASSERT_TRUE(PumpUntil([&] { return serverLog.received.size() == 10; }, 2000));
    ASSERT_TRUE(serverLog.Settle());
    EXPECT_EQ(serverLog.received, "0123456789");
    EXPECT_EQ(serverLog.receiveSizes, (std::vector<int>{4, 4, 2}));
}

TEST_P(SocketPair, NoFurtherReadNotificationUntilTheOwnerReceives) {
    ConnectClient();
    serverLog.readCapacity = 0; // the callback does not read
    SendAll(client, "data");
    ASSERT_TRUE(PumpUntil([&] { return serverLog.Count("read") == 1; }, 2000));
    ASSERT_TRUE(serverLog.Settle());
    EXPECT_EQ(serverLog.Count("read"), 1);
    char buffer[2];
    // Takes two of the four bytes. The receive allows a new notification, and the two bytes left
    // behind are the reason for it.
    EXPECT_EQ(server.Receive(buffer, 2), 2);
    ASSERT_TRUE(PumpUntil([&] { return serverLog.Count("read") == 2; }, 2000));
}

TEST_P(SocketPair, CallbackThatPumpsTheLoopNeitherLosesNorDuplicatesData) {
    ConnectClient();
    // Reading 1000 bytes at a time takes at least 200 callbacks for the 200000 bytes. The pattern
    // repeats every 26 letters and 1000 leaves a remainder of 12, so a lost or doubled block of
    // that size shifts the letters after it and the comparison fails.
    serverLog.readCapacity = 1000;
    serverLog.pumpBeforeReceive = true;
    std::string pattern;
    for (int i = 0; i < 200000; ++i)
        pattern.push_back(static_cast<char>('a' + i % 26));
    SendAll(client, pattern);
    // At least, not exactly, the expected size: with duplicated data the wait still ends, and the
    // comparison below then shows the difference.
    ASSERT_TRUE(PumpUntil([&] { return serverLog.received.size() >= pattern.size(); }, 10000));
    ASSERT_TRUE(serverLog.Settle());
    EXPECT_EQ(serverLog.received, pattern);
}

TEST_P(SocketPair, SendThatWouldBlockReturnsZeroWithoutErrorAndThenNotifiesWrite) {
    ConnectClient();
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("write") == 1; }, 2000));
    // The server stops reading and the loop is not pumped during the sends, so the buffers between
    // the two ends can only fill. The round limit bounds the test at 10000 times 65536 bytes if no
    // send ever blocks.
    serverLog.readCapacity = 0;
    std::vector<char> block(65536, 'x');
    int sent = 0;
    for (int round = 0; round < 10000; ++round) {
        sent = client.Send(block.data(), static_cast<int>(block.size()));
        if (sent == 0)
            break;
    }
    ASSERT_EQ(sent, 0);
    // A zero count alone does not tell a full socket from a failed one; the error does.
    EXPECT_EQ(client.LastError(), 0);
    EXPECT_EQ(clientLog.Count("write"), 1);
    // Drain the server side; the blocked sender hears it can send again.
    std::vector<char> sink(1 << 20);
    // The server's callback does not read in this test, so the condition itself drains up to 1 MiB
    // on each check. The second write notification can come only once that has made room for the
    // sender.
    ASSERT_TRUE(PumpUntil(
        [&] {
            server.Receive(sink.data(), static_cast<int>(sink.size()));
            return clientLog.Count("write") == 2;
        },
        5000));
}

// An urgent send that would block owes a write notification as a plain one does. The socket is filled until
// a plain send takes only part of its bytes, which owes none.
TEST_P(SocketPair, UrgentSendThatWouldBlockThenNotifiesWrite) {
    ConnectClient();
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("write") == 1; }, 2000));
    const std::string block(65536, 'u');
    const int size = static_cast<int>(block.size());
    // Any value but zero will do as a start, since zero is the result the loop looks for and would
    // end it before the first round.
    int urgentTaken = -1;
    for (int round = 0; round < 16 && urgentTaken != 0; ++round) {
        int sent = size;
        // Full blocks go out until one is taken in part or not at all. A part, say 40000 of 65536,
        // leaves no notification owed, so a later one can be put down to the urgent send.
        while (sent == size)
            sent = client.Send(block.data(), size);
        ASSERT_EQ(client.LastError(), 0);
        if (sent == 0) {
            // That one owes a notification: the server drains, and the socket is filled again.
            const int writes = clientLog.Count("write");
            ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("write") > writes; }, 5000));
            continue;
        }
        const char mark = '!';
        // Single urgent bytes use up whatever room is left. A zero ends this loop and the outer
        // one with it.
        do {
            urgentTaken = client.SendUrgent(&mark, 1);
        } while (urgentTaken == 1);
        ASSERT_EQ(client.LastError(), 0);
    }
    ASSERT_EQ(urgentTaken, 0) << "no urgent send would block";
    // Counted before the loop runs again, so the one notification expected below is the one the
    // blocked urgent send owes. The server's recorder reads here, which makes the room.
    const int writes = clientLog.Count("write");
    EXPECT_TRUE(PumpUntil([&] { return clientLog.Count("write") == writes + 1; }, 5000));
}

TEST_P(SocketPair, RequestedWriteNotificationComesOnce) {
    ConnectClient();
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("write") == 1; }, 2000));
    client.RequestWriteNotification();
    client.RequestWriteNotification(); // asked twice before the loop runs: still one
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("write") == 2; }, 2000));
    // Runs what is still queued, so that a second notification from the doubled request would be
    // counted below.
    ASSERT_TRUE(test::HandlePostedEvents());
    EXPECT_EQ(clientLog.Count("write"), 2);
    // The server's single write notification dates from its own connection; the client's requests
    // do not reach it.
    EXPECT_EQ(serverLog.Count("write"), 1);
}

TEST_P(SocketPair, GracefulCloseComesAfterTheDataAndClosesTheSocket) {
    ConnectClient();
    SendAll(server, "last words");
    // Closes straight after the send, while the client may not have read anything yet. The client
    // has to deliver the waiting bytes before it reports the close.
    server.Close();
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("close") == 1; }, 2000));
    EXPECT_EQ(clientLog.received, "last words");
    EXPECT_EQ(clientLog.events.back(), "close");
    EXPECT_EQ(clientLog.errors.back(), 0);
    // The socket is still open inside the close callback and gone afterwards: the component closes
    // it itself once the callback has returned.
    EXPECT_TRUE(clientLog.socketOpenDuringClose);
    EXPECT_FALSE(client.HasSocket());
    EXPECT_FALSE(client.Connected());
}

TEST_P(SocketPair, AbortiveCloseReportsConnectionReset) {
    ConnectClient();
    // Lingering switched on with a time of zero makes the close drop the connection with a reset
    // instead of an orderly end, which the client sees as an error.
    linger hard{1, 0};
    ASSERT_EQ(setsockopt(server.SocketHandle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    server.Close();
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("close") == 1; }, 2000));
    EXPECT_EQ(clientLog.errors.back(), wsa::kECONNRESET);
    EXPECT_FALSE(client.HasSocket());
}

TEST_P(SocketPair, SocketClosedByTheCloseCallbackIsNotClosedAgain) {
    ConnectClient();
    // The handler closes the socket and opens a new one during the callback. The component has to
    // notice this on return, or it would close the new socket in place of the old. The new one is
    // open but not connected.
    clientLog.closeInCallback = true;
    server.Close();
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("close") == 1; }, 2000));
    EXPECT_TRUE(client.HasSocket()) << "the socket the callback opened was closed behind its back";
    EXPECT_FALSE(client.Connected());
}

TEST_P(SocketPair, ClosingOneComponentLeavesTheOthersWorking) {
    ConnectClient();
    TLumoSocket other;
    ASSERT_TRUE(other.StartWinsock());
    // Starts and unloads a separate component while the pair is connected; the data sent next
    // shows that the unloading reaches no socket but its own.
    other.UnloadWinsock();
    SendAll(client, "still here");
    ASSERT_TRUE(PumpUntil([&] { return serverLog.received == "still here"; }, 2000));
}

TEST_P(SocketPair, TimeOutStopsAtTheFirstNotification) {
    // The time-out has to be set before the connect that it watches. The wait below outlasts it,
    // so a timer left running after the connect notification would show up as an event.
    client.SetTimeOutConnect(1);
    ConnectClient();
    ASSERT_TRUE(PumpPastTimer(1000, [&] { return clientLog.events.size(); }));
    EXPECT_EQ(clientLog.Count("timeout"), 0);
    EXPECT_FALSE(client.TimerRunning());
}

TEST_P(SocketPair, DataFlowsBothWays) {
    ConnectClient();
    SendAll(client, "from the client");
    SendAll(server, "from the server");
    ASSERT_TRUE(PumpUntil(
        [&] { return serverLog.received == "from the client" && clientLog.received == "from the server"; },
        2000));
}

// The data listener of a control connection listens on the control's local address, whatever its family.
TEST_P(SocketPair, ListenerOnTheLocalAddressOfAConnectionTakesItsFamily) {
    ConnectClient();
    TLumoSocket dataListener, dataServer, dataClient;
    Recorder dataListenerLog(dataListener), dataClientLog(dataClient);
    dataListenerLog.acceptInto = &dataServer;
    dataListener.CreateSocket(); // opened before the address is known, as the engine may do
    // In the ::1 run the address may call for another family than the socket was created with, so
    // the component has to sort this out by the time it listens.
    dataListener.SetAddress(client.GetLocalAddress());
    dataListener.SetPort(0);
    dataListener.Listen();
    ASSERT_EQ(dataListener.LastError(), 0);
    EXPECT_EQ(dataListener.GetLocalAddress(), GetParam());
    dataClient.CreateSocket();
    dataClient.SetAddress(dataListener.GetLocalAddress());
    dataClient.SetPort(dataListener.GetLocalPort());
    dataClient.Connect();
    ASSERT_TRUE(PumpUntil([&] { return dataServer.Connected(); }, 5000));
    // Both sides are loopback peers, and the comparison leaves out the ports, which differ between
    // the two connections.
    EXPECT_TRUE(dataServer.SockAddr().SameHost(client.SockAddr()));
}

// The names follow the position of the values: index 0 is Ipv4 and any other is Ipv6. A third
// address needs a name of its own, because two tests may not share one.
INSTANTIATE_TEST_SUITE_P(Families, SocketPair, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& row) { return std::string(row.index == 0 ? "Ipv4" : "Ipv6"); });

TEST(LumoSocket, RefusedConnectNotifiesWithTheErrorAndConnectedSet) {
    // Find a port nobody listens on: bind one, then close it.
    TLumoSocket probe;
    probe.SetAddress("127.0.0.1");
    probe.CreateSocket();
    probe.Listen();
    const std::uint16_t port = probe.GetLocalPort();
    probe.Close();

    TLumoSocket client;
    Recorder log(client);
    client.CreateSocket();
    client.SetAddress("127.0.0.1");
    client.SetPort(port);
    client.Connect();
    // The refusal is not reported by Connect itself but with the notification.
    EXPECT_EQ(client.LastError(), 0);
    ASSERT_TRUE(PumpUntil([&] { return log.Count("connect") == 1; }, 5000));
    EXPECT_EQ(log.errors.front(), wsa::kECONNREFUSED);
    // The connected flag is set even though the connection was refused, so a connect handler has
    // to look at LastError to tell success from failure.
    EXPECT_TRUE(log.connectedFlagAtConnect);
}

// A connect that never completes: the listener's backlog is full and nobody accepts.
TEST(LumoSocket, ConnectTimeOutClosesFirstThenNotifies) {
    test::StalledListener stalled;

    TLumoSocket client;
    Recorder log(client);
    client.SetTimeOutConnect(1);
    client.CreateSocket();
    client.SetAddress("127.0.0.1");
    client.SetPort(stalled.Port());
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return log.Count("timeout") == 1; }, 5000));
    EXPECT_EQ(log.Count("connect"), 0);
    // Tells the order: by the time the handler runs, the socket has already been closed.
    EXPECT_FALSE(log.socketOpenAtTimeOut);
    EXPECT_FALSE(client.TimerRunning());
}

TEST(LumoSocket, ServerTextWithLeadingDigitOrIpv6FormIsAnAddressAndEmptyKeepsThePrevious) {
    struct Case {
        std::string text, ip, host;
    };
    // Each text ends up as an address or as a host name, with the other left empty. A leading
    // digit is enough for an address, as 9lives.example shows. Brackets are removed only around a
    // valid IPv6 address, and a colon alone does not make one, so ftp.example.org:21 stays a host
    // name, port included.
    const Case cases[] = {
        {"192.0.2.7", "192.0.2.7", ""},
        {"ftp.example.org", "", "ftp.example.org"},
        {"9lives.example", "9lives.example", ""},
        {"::1", "::1", ""},
        {"[::1]", "::1", ""},
        {"2001:db8::7", "2001:db8::7", ""},
        {"fe80::1", "fe80::1", ""},
        {"[fe80::1%lo]", "fe80::1%lo", ""},
        {"cafe", "", "cafe"},
        {"[not:an:address]", "", "[not:an:address]"},
        {"ftp.example.org:21", "", "ftp.example.org:21"},
    };
    for (const Case& c : cases) {
        TLumoSocket socket;
        socket.SetFtpServer(c.text);
        EXPECT_EQ(socket.IPAddress(), c.ip) << c.text;
        EXPECT_EQ(socket.HostName(), c.host) << c.text;
        // An empty text clears what FtpServer returns but leaves the address and host name of the
        // earlier call in place.
        socket.SetFtpServer("");
        EXPECT_EQ(socket.IPAddress(), c.ip) << c.text;
        EXPECT_EQ(socket.HostName(), c.host) << c.text;
        EXPECT_EQ(socket.FtpServer(), "");
    }
}

TEST(LumoSocket, AddressTextsOfEitherFamilyAndTextsThatAreNoAddress) {
    struct Case {
        std::string text, shown;
        int family;
    };
    const Case cases[] = {
        {"10.0.0.7", "10.0.0.7", AF_INET},
        {"9lives.example", "255.255.255.255", AF_INET},
        {std::string(40, '1'), "255.255.255.255", AF_INET},
        {"::1", "::1", AF_INET6},
        {"[::1]", "::1", AF_INET6},
        {"2001:DB8:0:0::7", "2001:db8::7", AF_INET6},
        {"::ffff:127.0.0.1", "::ffff:127.0.0.1", AF_INET6},
        {"fe80::1%lo", "fe80::1%lo", AF_INET6},
        {"1::2::3", "255.255.255.255", AF_INET},
        {"[::1", "255.255.255.255", AF_INET},
    };
    // One socket serves all rows and its port is set once, so the rows' order takes it from IPv4
    // to IPv6 and back with the port carried along.
    TLumoSocket socket;
    socket.SetPort(2121);
    for (const Case& c : cases) {
        socket.SetAddress(c.text);
        EXPECT_EQ(socket.GetAddressText(), c.shown) << c.text;
        EXPECT_EQ(socket.SockAddr().Family(), c.family) << c.text;
        EXPECT_EQ(socket.SockAddr().Port(), 2121) << "the port survives a change of family: " << c.text;
    }
}

TEST(SocketAddress, SameHostComparesTheHostOnlyAndKnowsMappedIpv4) {
    struct Case {
        std::string a, b;
        bool same;
    };
    // A mapped address equals its plain IPv4 form. The scope counts as part of the host, so
    // fe80::1%lo differs from fe80::1.
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"::1", "::1", true},
        {"::1", "127.0.0.1", false},
        {"::ffff:127.0.0.1", "127.0.0.1", true},
        {"::ffff:127.0.0.2", "127.0.0.1", false},
        {"fe80::1%lo", "fe80::1", false},
    };
    for (const Case& c : cases) {
        TLumoSocket a, b;
        a.SetAddress(c.a);
        a.SetPort(21);
        b.SetAddress(c.b);
        b.SetPort(40000);
        EXPECT_EQ(a.SockAddr().SameHost(b.SockAddr()), c.same) << c.a << " / " << c.b;
        // The comparison has to give the same answer from either side, including for a mapped
        // address against a plain one.
        EXPECT_EQ(b.SockAddr().SameHost(a.SockAddr()), c.same) << c.b << " / " << c.a;
    }
}

TEST(LumoSocket, CloseOnAnIdleComponentChangesNothing) {
    TLumoSocket socket;
    char byte = 0;
    // Leaves an error behind on purpose: with LastError at zero, a Close that reset it could not
    // be told from one that did nothing.
    socket.Send(&byte, 1); // fails: no socket
    const SocketError before = socket.LastError();
    ASSERT_NE(before, 0);
    socket.Close();
    EXPECT_EQ(socket.LastError(), before);
    EXPECT_FALSE(socket.HasSocket());
}

TEST(LumoSocket, WithoutASocketLocalAddressAndPortAreEmpty) {
    TLumoSocket socket;
    EXPECT_EQ(socket.GetLocalAddress(), "");
    EXPECT_EQ(socket.GetLocalPort(), 0);
}

TEST(LumoSocket, QueryEndSessionIsAlwaysAnsweredWithOne) {
    TLumoSocket socket;
    TLumoSocket::Message message;
    message.msg = TLumoSocket::kMsgQueryEndSession;
    socket.HandleNotification(message);
    EXPECT_EQ(message.result, 1);
}

struct MessageLog {
    // Numbers and parameters are stored in step, so the same index in both vectors belongs to one
    // message.
    void Got(TLumoSocket* sender, TLumoSocket::Message& message) {
        numbers.push_back(message.msg);
        params.push_back(message.wParam);
        if (message.msg == 1026)
            sender->PostMessage(1030); // posted from the handler: runs after those already queued
    }
    std::vector<std::uint32_t> numbers;
    std::vector<std::intptr_t> params;
};

TEST(LumoSocket, PostedMessagesAboveSocketEventsReachOnMessageInOrder) {
    TLumoSocket socket;
    MessageLog log;
    socket.OnMessage = TLumoSocket::MessageEvent::Member<&MessageLog::Got>(&log);
    socket.PostMessage(1026, 7);
    socket.PostMessage(1028, 8);
    socket.PostMessage(1027, 9);
    EXPECT_TRUE(log.numbers.empty()) << "delivered before the event loop ran";
    ASSERT_TRUE(PumpUntil([&] { return log.numbers.size() == 4; }, 2000));
    // The order is that of posting, not of the numbers: 1028 comes before 1027. The message 1030,
    // posted while 1026 was handled, comes last.
    EXPECT_EQ(log.numbers, (std::vector<std::uint32_t>{1026, 1028, 1027, 1030}));
    EXPECT_EQ(log.params[1], 8);
}

TEST(LumoSocket, MessagesAtOrBelowSocketEventsAreNotHandedToOnMessage) {
    TLumoSocket socket;
    MessageLog log;
    socket.OnMessage = TLumoSocket::MessageEvent::Member<&MessageLog::Got>(&log);
    TLumoSocket::Message message;
    // Handed in directly, without the event loop, so the result can be checked at once. The number
    // is the boundary itself, which does not count as above it.
    message.msg = TLumoSocket::kMsgSocketEvent;
    message.lParam = 0x7F; // no event we know
    socket.HandleNotification(message);
    EXPECT_TRUE(log.numbers.empty());
}

TEST(LumoSocket, GetLocalPortAfterListenIsTheChosenPort) {
    TLumoSocket socket;
    socket.SetAddress("127.0.0.1");
    socket.SetPort(0);
    socket.CreateSocket();
    socket.Listen();
    ASSERT_EQ(socket.LastError(), 0);
    EXPECT_NE(socket.GetLocalPort(), 0);
    EXPECT_EQ(socket.GetLocalAddress(), "127.0.0.1");
}

TEST(LumoSocket, ListenOnAnAddressInUseFails) {
    TLumoSocket first, second;
    first.SetAddress("127.0.0.1");
    first.CreateSocket();
    first.Listen();
    second.SetAddress("127.0.0.1");
    // The first socket keeps listening on its chosen port while the second is given the same
    // address and port; the clash is read from LastError after Listen.
    second.SetPort(first.GetLocalPort());
    second.CreateSocket();
    second.Listen();
    EXPECT_EQ(second.LastError(), wsa::kEADDRINUSE);
}

} // namespace
} // namespace lumo
