// The socket component over real loopback sockets: the order and effects of its notifications.
#include "net/event_pump.h"
#include "net/lumo_socket.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/stalled_listener.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace lumo {
namespace {

using test::PumpUntil;

// Records every callback of one socket, in order.
struct Recorder {
    explicit Recorder(TLumoSocket& socket) : socket(socket) {
        socket.OnConnect = TLumoSocket::TNotifyEvent::Member<&Recorder::Connect>(this);
        socket.OnRead = TLumoSocket::TNotifyEvent::Member<&Recorder::Read>(this);
        socket.OnWrite = TLumoSocket::TNotifyEvent::Member<&Recorder::Write>(this);
        socket.OnClose = TLumoSocket::TNotifyEvent::Member<&Recorder::Closed>(this);
        socket.OnAccept = TLumoSocket::TNotifyEvent::Member<&Recorder::Accepted>(this);
        socket.OnTimeOut = TLumoSocket::TNotifyEvent::Member<&Recorder::TimedOut>(this);
        socket.OnHostResolved = TLumoSocket::TNotifyEvent::Member<&Recorder::Resolved>(this);
    }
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
        if (readCapacity == 0)
            return;
        if (pumpBeforeReceive)
            PumpEventsOnce();
        char buffer[65536];
        const int got = s->Receive(buffer, readCapacity);
        received.append(buffer, static_cast<std::size_t>(got));
        receiveSizes.push_back(got);
    }
    void Write(TLumoSocket* s) { Note("write", s); }
    void Closed(TLumoSocket* s) {
        socketOpenDuringClose = s->HasSocket();
        Note("close", s);
        if (closeInCallback) {
            s->Close();
            s->CreateSocket(); // a socket opened here must survive the close that follows the callback
        }
    }
    void Accepted(TLumoSocket* s) {
        Note("accept", s);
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
    bool socketOpenAtTimeOut = true;
    TLumoSocket* acceptInto = nullptr;
};

void PumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    PumpUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

// A listening component, a client component and the accepted server side.
class SocketPair : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener.StartWinsock());
        listener.SetAddress("127.0.0.1");
        listener.SetPort(0);
        listener.CreateSocket();
        listener.Listen();
        ASSERT_EQ(listener.LastError(), 0);
        port = listener.GetLocalPort();
        ASSERT_NE(port, 0);
        listenerLog.acceptInto = &server;
    }

    void ConnectClient() {
        client.CreateSocket();
        client.SetAddress("127.0.0.1");
        client.SetPort(port);
        client.Connect();
        ASSERT_EQ(client.LastError(), 0);
        ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("connect") == 1 && server.Connected(); }, 5000));
        ASSERT_EQ(clientLog.errors.front(), 0);
    }

    void SendAll(TLumoSocket& from, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            sent += static_cast<std::size_t>(
                from.Send(bytes.data() + sent, static_cast<int>(bytes.size() - sent)));
            ASSERT_EQ(from.LastError(), 0);
            PumpEventsOnce();
        }
    }

    TLumoSocket listener, client, server;
    Recorder listenerLog{listener}, clientLog{client}, serverLog{server};
    std::uint16_t port = 0;
};

TEST_F(SocketPair, ConnectAcceptsAndGivesOneWriteNotification) {
    ConnectClient();
    EXPECT_TRUE(clientLog.connectedFlagAtConnect);
    EXPECT_EQ(listenerLog.Count("accept"), 1);
    EXPECT_EQ(server.GetAddressText(), "127.0.0.1"); // the peer's address after accept
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("write") == 1; }, 2000));
    SendAll(client, "abc");
    PumpFor(100);
    EXPECT_EQ(clientLog.events, (std::vector<std::string>{"connect", "write"}));
}

TEST_F(SocketPair, ReadNotificationRepeatsAfterEachReceiveWhileDataRemains) {
    ConnectClient();
    serverLog.readCapacity = 4;
    SendAll(client, "0123456789");
    ASSERT_TRUE(PumpUntil([&] { return serverLog.received.size() == 10; }, 2000));
    PumpFor(100);
    EXPECT_EQ(serverLog.received, "0123456789");
    EXPECT_EQ(serverLog.receiveSizes, (std::vector<int>{4, 4, 2}));
}

TEST_F(SocketPair, NoFurtherReadNotificationUntilTheOwnerReceives) {
    ConnectClient();
    serverLog.readCapacity = 0; // the callback does not read
    SendAll(client, "data");
    ASSERT_TRUE(PumpUntil([&] { return serverLog.Count("read") == 1; }, 2000));
    PumpFor(150);
    EXPECT_EQ(serverLog.Count("read"), 1);
    char buffer[2];
    EXPECT_EQ(server.Receive(buffer, 2), 2);
    ASSERT_TRUE(PumpUntil([&] { return serverLog.Count("read") == 2; }, 2000));
}

TEST_F(SocketPair, CallbackThatPumpsTheLoopNeitherLosesNorDuplicatesData) {
    ConnectClient();
    serverLog.readCapacity = 1000;
    serverLog.pumpBeforeReceive = true;
    std::string pattern;
    for (int i = 0; i < 200000; ++i)
        pattern.push_back(static_cast<char>('a' + i % 26));
    SendAll(client, pattern);
    ASSERT_TRUE(PumpUntil([&] { return serverLog.received.size() >= pattern.size(); }, 10000));
    PumpFor(50);
    EXPECT_EQ(serverLog.received, pattern);
}

TEST_F(SocketPair, SendThatWouldBlockReturnsZeroWithoutErrorAndThenNotifiesWrite) {
    ConnectClient();
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("write") == 1; }, 2000));
    serverLog.readCapacity = 0;
    std::vector<char> block(65536, 'x');
    int sent = 0;
    for (int round = 0; round < 10000; ++round) {
        sent = client.Send(block.data(), static_cast<int>(block.size()));
        if (sent == 0)
            break;
    }
    ASSERT_EQ(sent, 0);
    EXPECT_EQ(client.LastError(), 0);
    EXPECT_EQ(clientLog.Count("write"), 1);
    // Drain the server side; the blocked sender hears it can send again.
    std::vector<char> sink(1 << 20);
    ASSERT_TRUE(PumpUntil(
        [&] {
            server.Receive(sink.data(), static_cast<int>(sink.size()));
            return clientLog.Count("write") == 2;
        },
        5000));
}

TEST_F(SocketPair, GracefulCloseComesAfterTheDataAndClosesTheSocket) {
    ConnectClient();
    SendAll(server, "last words");
    server.Close();
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("close") == 1; }, 2000));
    EXPECT_EQ(clientLog.received, "last words");
    EXPECT_EQ(clientLog.events.back(), "close");
    EXPECT_EQ(clientLog.errors.back(), 0);
    EXPECT_TRUE(clientLog.socketOpenDuringClose);
    EXPECT_FALSE(client.HasSocket());
    EXPECT_FALSE(client.Connected());
}

TEST_F(SocketPair, AbortiveCloseReportsConnectionReset) {
    ConnectClient();
    linger hard{1, 0};
    ASSERT_EQ(setsockopt(server.SocketHandle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    server.Close();
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("close") == 1; }, 2000));
    EXPECT_EQ(clientLog.errors.back(), wsa::kECONNRESET);
    EXPECT_FALSE(client.HasSocket());
}

TEST_F(SocketPair, SocketClosedByTheCloseCallbackIsNotClosedAgain) {
    ConnectClient();
    clientLog.closeInCallback = true;
    server.Close();
    ASSERT_TRUE(PumpUntil([&] { return clientLog.Count("close") == 1; }, 2000));
    EXPECT_TRUE(client.HasSocket()) << "the socket the callback opened was closed behind its back";
    EXPECT_FALSE(client.Connected());
}

TEST_F(SocketPair, ClosingOneComponentLeavesTheOthersWorking) {
    ConnectClient();
    TLumoSocket other;
    ASSERT_TRUE(other.StartWinsock());
    other.UnloadWinsock();
    SendAll(client, "still here");
    ASSERT_TRUE(PumpUntil([&] { return serverLog.received == "still here"; }, 2000));
}

TEST_F(SocketPair, TimeOutStopsAtTheFirstNotification) {
    client.SetTimeOutConnect(1);
    ConnectClient();
    PumpFor(1500);
    EXPECT_EQ(clientLog.Count("timeout"), 0);
    EXPECT_FALSE(client.TimerRunning());
}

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
    EXPECT_EQ(client.LastError(), 0);
    ASSERT_TRUE(PumpUntil([&] { return log.Count("connect") == 1; }, 5000));
    EXPECT_EQ(log.errors.front(), wsa::kECONNREFUSED);
    EXPECT_TRUE(log.connectedFlagAtConnect);
}

// A connect that never completes: the listener's backlog is full and nobody accepts.
TEST(LumoSocket, ConnectTimeOutClosesFirstThenNotifies) {
    test::StalledListener stalled;
    PumpFor(100);

    TLumoSocket client;
    Recorder log(client);
    client.SetTimeOutConnect(1);
    client.CreateSocket();
    client.SetAddress("127.0.0.1");
    client.SetPort(stalled.Port());
    client.Connect();
    ASSERT_TRUE(PumpUntil([&] { return log.Count("timeout") == 1; }, 5000));
    EXPECT_EQ(log.Count("connect"), 0);
    EXPECT_FALSE(log.socketOpenAtTimeOut);
    EXPECT_FALSE(client.TimerRunning());
}

TEST(LumoSocket, ServerTextWithLeadingDigitIsAnAddressAndEmptyKeepsThePrevious) {
    struct Case {
        std::string text, ip, host;
    };
    const Case cases[] = {
        {"192.0.2.7", "192.0.2.7", ""},
        {"ftp.example.org", "", "ftp.example.org"},
        {"9lives.example", "9lives.example", ""},
    };
    for (const Case& c : cases) {
        TLumoSocket socket;
        socket.SetFtpServer(c.text);
        EXPECT_EQ(socket.IPAddress(), c.ip) << c.text;
        EXPECT_EQ(socket.HostName(), c.host) << c.text;
        socket.SetFtpServer("");
        EXPECT_EQ(socket.IPAddress(), c.ip) << c.text;
        EXPECT_EQ(socket.HostName(), c.host) << c.text;
        EXPECT_EQ(socket.FtpServer(), "");
    }
}

TEST(LumoSocket, DottedTextThatIsNoAddressGivesTheBroadcastAddress) {
    TLumoSocket socket;
    socket.SetAddress("9lives.example");
    EXPECT_EQ(socket.GetAddressText(), "255.255.255.255");
    socket.SetAddress("10.0.0.7");
    EXPECT_EQ(socket.GetAddressText(), "10.0.0.7");
    socket.SetAddress(std::string(40, '1'));
    EXPECT_EQ(socket.GetAddressText(), "255.255.255.255");
}

TEST(LumoSocket, CloseOnAnIdleComponentChangesNothing) {
    TLumoSocket socket;
    char byte = 0;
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
    EXPECT_EQ(log.numbers, (std::vector<std::uint32_t>{1026, 1028, 1027, 1030}));
    EXPECT_EQ(log.params[1], 8);
}

TEST(LumoSocket, MessagesAtOrBelowSocketEventsAreNotHandedToOnMessage) {
    TLumoSocket socket;
    MessageLog log;
    socket.OnMessage = TLumoSocket::MessageEvent::Member<&MessageLog::Got>(&log);
    TLumoSocket::Message message;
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
    second.SetPort(first.GetLocalPort());
    second.CreateSocket();
    second.Listen();
    EXPECT_EQ(second.LastError(), wsa::kEADDRINUSE);
}

} // namespace
} // namespace lumo
