// TLS on the socket component against a TLS server in the test, with certificates
// of a throw-away authority: the handshake, the decrypted stream behind the usual
// notifications, the ends of a connection, the certificate checks and the
// resumption of a session.
#include "net/lumo_socket.h"
#include "net/tls_channel.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_test_peer.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <string>
#include <vector>

namespace lumo {
namespace {

using test::PumpUntil;
using test::TlsTestPeer;
using Behaviour = TlsTestPeer::Behaviour;

// Upper bound in milliseconds for the waits on the event loop, so that a missing notification
// becomes a failed assertion and not a hang.
constexpr int kWaitMs = 10000;

// Repeatable pseudo-random bytes: the same size and seed give the same string, so lost, doubled or
// reordered pieces show up as a mismatch, which a constant fill would hide.
std::string Pattern(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator repeat quickly: the
        // lowest byte has a period of 256, these bits one of 2^24, which is the length of the
        // largest payload here (16 << 20).
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

// A client socket that starts TLS as soon as it is connected, and everything it hears.
struct TlsClient {
    // The handlers hold this object's address, so a client must stay where it was constructed
    // while its socket can still notify.
    TlsClient() {
        socket.OnConnect = TLumoSocket::TNotifyEvent::Member<&TlsClient::Connected>(this);
        socket.OnTlsHandshake = TLumoSocket::TNotifyEvent::Member<&TlsClient::Handshaken>(this);
        socket.OnRead = TLumoSocket::TNotifyEvent::Member<&TlsClient::Read>(this);
        socket.OnWrite = TLumoSocket::TNotifyEvent::Member<&TlsClient::Write>(this);
        socket.OnClose = TLumoSocket::TNotifyEvent::Member<&TlsClient::Closed>(this);
        socket.OnTimeOut = TLumoSocket::TNotifyEvent::Member<&TlsClient::TimedOut>(this);
    }

    void ConnectTo(const std::string& address, std::uint16_t port) {
        // Without a name of its own the client checks the certificate against the numeric address.
        // This has to be settled before Connect, since Connected hands the settings to StartTls.
        if (settings.hostName.empty())
            settings.hostName = address;
        socket.CreateSocket();
        socket.SetAddress(address);
        socket.SetPort(port);
        socket.Connect();
    }
    bool WaitForHandshake() {
        // A time-out ends the wait early but counts as failure. True means only that the handshake
        // notification came; whether it brought success is in handshakeError, which the tests
        // check separately.
        return PumpUntil([&] { return handshakes > 0 || timeOuts > 0; }, kWaitMs) && handshakes > 0;
    }
    bool SendAll(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // Send may take part of the bytes or none without an error, so only what it took is
            // counted and the rest is offered again.
            sent += static_cast<std::size_t>(
                socket.Send(bytes.data() + sent, static_cast<int>(bytes.size() - sent)));
            if (socket.LastError() != 0)
                return false;
            // Lets the socket drain and the echoed bytes be read between sends; without it an
            // echoing peer and this loop could each wait for the other to read.
            QCoreApplication::processEvents();
        }
        return true;
    }
    bool WaitForBytes(std::size_t size) {
        // A close ends the wait at once, since nothing more can come, but the result still depends
        // on the byte count alone.
        return PumpUntil([&] { return received.size() >= size || closes > 0; }, kWaitMs) &&
               received.size() >= size;
    }

    void Connected(TLumoSocket* s) {
        events.push_back("connect");
        if (s->LastError() != 0)
            return;
        s->StartTls(settings, resumeFrom);
        // LastError is read after each call, before the next call on the socket can replace it.
        startError = s->LastError();
        // No event has been handled since StartTls, so the handshake cannot have ended yet; the
        // outcome of this early send is kept for the tests to check.
        sendDuringHandshake = s->Send("x", 1);
        sendErrorDuringHandshake = s->LastError();
    }
    void Handshaken(TLumoSocket* s) {
        events.push_back("handshake");
        ++handshakes;
        handshakeError = s->LastError();
        socketOpenAtHandshake = s->HasSocket();
        // The trust decision is made inside the notification. handshakeError keeps the original
        // refusal, so a test can see both the refusal and the connection that goes on after it.
        if (handshakeError == tls::kCertificateRejected && acceptAnyCertificate)
            s->AcceptPeerCertificate();
    }
    void Read(TLumoSocket* s) {
        ++reads;
        // With a capacity of 0 the notification is counted but the data stays in the socket, for
        // tests that call Receive themselves.
        if (readCapacity == 0)
            return;
        std::vector<char> buffer(static_cast<std::size_t>(readCapacity));
        const int got = s->Receive(buffer.data(), readCapacity);
        received.append(buffer.data(), static_cast<std::size_t>(got));
    }
    void Write(TLumoSocket*) { ++writes; }
    void Closed(TLumoSocket* s) {
        events.push_back("close");
        ++closes;
        closeError = s->LastError();
        // Taken at the moment of the close, so a test can tell whether all data was delivered
        // before it and not merely in the end.
        receivedAtClose = received.size();
    }
    void TimedOut(TLumoSocket*) {
        events.push_back("timeout");
        ++timeOuts;
    }

    TLumoSocket socket;
    TlsClientSettings settings;
    // Null asks for a fresh session. Otherwise the socket pointed to must still exist when the
    // connect notification passes it to StartTls.
    const TLumoSocket* resumeFrom = nullptr;
    bool acceptAnyCertificate = false;
    int readCapacity = 2048;

    std::vector<std::string> events;
    int handshakes = 0, reads = 0, writes = 0, closes = 0, timeOuts = 0;
    SocketError startError = 0, handshakeError = 0, closeError = 0, sendErrorDuringHandshake = 0;
    // Starts at -1 so that a test expecting 0 fails if the early send was never made.
    int sendDuringHandshake = -1;
    bool socketOpenAtHandshake = false;
    std::string received;
    std::size_t receivedAtClose = 0;
};

class TlsSocket : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(certificates.Create(&error)) << error;
    }

    // A peer with the authority's certificate unless the options name another.
    void StartPeer(TlsTestPeer::Options options) {
        // Certificate and key are filled in as a pair, since a key only fits its own certificate;
        // options that name a certificate must therefore name its key too.
        if (options.certificateFile.empty()) {
            options.certificateFile = certificates.ServerCertificate();
            options.keyFile = certificates.ServerKey();
        }
        std::string error;
        ASSERT_TRUE(peer.Start(options, &error)) << error;
        // Connect uses this address, so the client goes where the peer was told to listen, IPv6
        // included.
        address = options.address;
    }
    TlsTestPeer::Options SelfSigned(Behaviour behaviour) const {
        TlsTestPeer::Options options;
        options.behaviour = behaviour;
        options.certificateFile = certificates.SelfSignedCertificate();
        options.keyFile = certificates.SelfSignedKey();
        return options;
    }
    static TlsTestPeer::Options With(Behaviour behaviour, std::string payload = {}) {
        TlsTestPeer::Options options;
        options.behaviour = behaviour;
        options.payload = std::move(payload);
        return options;
    }
    void Connect(TlsClient& client) {
        // Trusts the test authority unless the test chose a file itself. With useSystemStore the
        // file stays empty, which leaves the decision to the system's store.
        if (client.settings.caFile.empty() && !useSystemStore)
            client.settings.caFile = certificates.CaFile();
        client.ConnectTo(address, peer.Port());
    }
    // Uses EXPECT_TRUE because the fatal ASSERT macros can only be used in functions returning
    // void. After a failure the test goes on with whatever text is in the string.
    std::string OpensslFingerprint(const std::string& certificate) {
        std::string fingerprint, error;
        EXPECT_TRUE(certificates.Fingerprint(certificate, &fingerprint, &error)) << error;
        return fingerprint;
    }

    test::TestCertificates certificates;
    TlsTestPeer peer;
    std::string address = "127.0.0.1";
    bool useSystemStore = false;
};

struct StreamCase {
    std::string name;
    std::string address;
    // The rows named for TLS 1.3 leave this at 0; the TLS 1.2 row puts OpenSSL's version constant
    // here to cap the peer.
    int maxVersion;
};

class TlsStream : public TlsSocket, public ::testing::WithParamInterface<StreamCase> {};

// Every size through one connection and back, byte for byte, in both directions at once.
TEST_P(TlsStream, HandshakeThenDataBothWaysAcrossSizes) {
    // Has to come before StartPeer, which would fail instead of skip on a machine without an IPv6
    // loopback.
    if (GetParam().address == "::1" && !test::Ipv6LoopbackAvailable())
        GTEST_SKIP() << test::kNoIpv6Loopback;
    TlsTestPeer::Options options = With(Behaviour::Echo);
    options.address = GetParam().address;
    options.maxVersion = GetParam().maxVersion;
    StartPeer(options);
    TlsClient client;
    Connect(client); // the host name checked is the numeric address itself
    ASSERT_TRUE(client.WaitForHandshake());
    EXPECT_EQ(client.startError, 0);
    EXPECT_EQ(client.sendDuringHandshake, 0) << "a send before the handshake's end takes nothing";
    EXPECT_EQ(client.sendErrorDuringHandshake, 0);
    ASSERT_EQ(client.handshakeError, 0) << client.socket.TlsFailureText();
    EXPECT_TRUE(client.socket.TlsEstablished());
    EXPECT_TRUE(client.socket.PeerCertificate().verified);
    // The early send took nothing, so an owner with data waiting depends on this notification to
    // learn that it may send now.
    ASSERT_TRUE(PumpUntil([&] { return client.writes > 0; }, kWaitMs))
        << "no write notification after the handshake";

    std::string expected;
    // The sizes lie around the 16384 bytes of plaintext that one TLS record can hold: 16383 falls
    // short, 16384 fills one and 16385 needs a second. 65539 is four full records and 3 bytes,
    // 1048581 is 64 and 5 bytes.
    for (const std::size_t size : {1u, 2u, 1000u, 16383u, 16384u, 16385u, 65539u, 1048581u}) {
        SCOPED_TRACE(size);
        // The size is also the seed, so the blocks differ from one another and a repeated earlier
        // block would not pass for the current one.
        const std::string bytes = Pattern(size, static_cast<unsigned>(size));
        expected += bytes;
        ASSERT_TRUE(client.SendAll(bytes)) << client.socket.LastError();
        ASSERT_TRUE(client.WaitForBytes(expected.size()));
        ASSERT_EQ(client.received.size(), expected.size());
        // The whole stream so far is compared, not just the newest block. Comparing inside
        // ASSERT_TRUE keeps a mismatch from printing megabytes of bytes.
        ASSERT_TRUE(client.received == expected);
    }
    EXPECT_EQ(client.closes, 0);
    EXPECT_EQ(client.socket.GetAddressText(), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsStream,
                         ::testing::Values(StreamCase{"Tls13Ipv4", "127.0.0.1", 0},
                                           StreamCase{"Tls12Ipv4", "127.0.0.1", TLS1_2_VERSION},
                                           StreamCase{"Tls13Ipv6", "::1", 0}),
                         [](const auto& row) { return row.param.name; });

struct EndCase {
    std::string name;
    Behaviour behaviour;
    SocketError closeError;
};

class TlsEnd : public TlsSocket, public ::testing::WithParamInterface<EndCase> {};

// The data always comes first; then the peer's close_notify is a graceful close, a close without it a reset.
TEST_P(TlsEnd, ThePeersEndAfterItsData) {
    // 300000 bytes make 18 full records and 5088 bytes more. At 2048 bytes per receive the client
    // needs at least 147 receives, so the peer's end can easily arrive while data is still unread.
    const std::string payload = Pattern(300000);
    StartPeer(With(GetParam().behaviour, payload));
    TlsClient client;
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    ASSERT_EQ(client.handshakeError, 0) << client.socket.TlsFailureText();
    ASSERT_TRUE(PumpUntil([&] { return client.closes > 0; }, kWaitMs));
    EXPECT_EQ(client.closeError, GetParam().closeError) << client.socket.TlsFailureText();
    // Checks the order: a close announced ahead of the last bytes would leave this below 300000
    // even if those bytes came later.
    EXPECT_EQ(client.receivedAtClose, payload.size());
    EXPECT_TRUE(client.received == payload);
    EXPECT_FALSE(client.socket.HasSocket());
    EXPECT_FALSE(client.socket.Connected());
}

INSTANTIATE_TEST_SUITE_P(Ends, TlsEnd,
                         ::testing::Values(EndCase{"CloseNotify", Behaviour::SendThenCloseNotify, 0},
                                           EndCase{"CutWithoutCloseNotify", Behaviour::SendThenCut,
                                                   wsa::kECONNRESET}),
                         [](const auto& row) { return row.param.name; });

// The close_notify is already in when the owner reads the last bytes: the receive after them takes it off the
// socket, which then has nothing more to announce (the peer keeps TCP open), and the close still comes.
TEST_F(TlsSocket, ACloseNotifyThatAReceiveTookStillEndsTheConnection) {
    // 16384 bytes, exactly eight receives of 2048, so no receive comes back short to hint that the
    // end is near.
    const std::string payload = Pattern(8 * 2048);
    StartPeer(With(Behaviour::SendThenCloseNotify, payload));
    TlsClient client;
    client.readCapacity = 0; // nothing read until all of it is in
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    // Waiting for the peer's count as well as a read notification makes sure the payload has been
    // sent before the first byte is taken.
    ASSERT_TRUE(PumpUntil([&] { return peer.PayloadsSent() == 1 && client.reads > 0; }, kWaitMs));
    // Restored before the direct receive, so that the notifications following it read the other
    // seven pieces, 14336 bytes.
    client.readCapacity = 2048;
    char buffer[2048];
    client.received.append(buffer, static_cast<std::size_t>(client.socket.Receive(buffer, sizeof buffer)));
    ASSERT_TRUE(PumpUntil([&] { return client.closes > 0; }, kWaitMs))
        << client.received.size() << " bytes, no close";
    EXPECT_EQ(client.closeError, 0);
    EXPECT_TRUE(client.received == payload);
}

// Closing sends close_notify, and bytes the peer had not taken yet still reach it after the close.
TEST_F(TlsSocket, CloseDeliversWhatIsStillOnItsWayThenCloseNotify) {
    StartPeer(With(Behaviour::Sink));
    TlsClient client;
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    ASSERT_EQ(client.handshakeError, 0);
    // The peer reads nothing yet: send until nothing more is taken.
    const std::string block = Pattern(65536);
    long long accepted = 0;
    bool blocked = false;
    // No events are handled in this loop, so what has been sent can only pile up until Send takes
    // nothing. The round limit turns a Send that never stops accepting into a failed assertion.
    for (int round = 0; round < 100000 && !blocked; ++round) {
        const int sent = client.socket.Send(block.data(), static_cast<int>(block.size()));
        ASSERT_EQ(client.socket.LastError(), 0);
        // A send may take only part of the block, so what it reports is summed. This is the exact
        // number the peer must have received at the end.
        accepted += sent;
        blocked = sent == 0;
    }
    ASSERT_TRUE(blocked);
    client.socket.Close();
    // The socket is gone for its owner at once, although the bytes it accepted are still on their
    // way.
    EXPECT_FALSE(client.socket.HasSocket());
    // Only now does the peer start to read. Released before Close, it could have drained
    // everything, and the test would not show that data survives the close.
    peer.Release();
    ASSERT_TRUE(PumpUntil([&] { return peer.ClientCloseNotifies() > 0; }, kWaitMs))
        << peer.SinkBytes() << " of " << accepted << " bytes arrived";
    // The close_notify comes after all the data in the TLS stream, so once the peer has seen it
    // the byte count is final.
    EXPECT_EQ(peer.SinkBytes(), accepted);
}

TEST_F(TlsSocket, ASelfSignedCertificateIsRefusedWithWhatItSays) {
    StartPeer(SelfSigned(Behaviour::Echo));
    TlsClient client;
    client.settings.hostName = "localhost";
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    // The refusal is reported through the normal handshake notification, with the socket left
    // open, unlike a failed handshake, which closes it.
    EXPECT_EQ(client.handshakeError, tls::kCertificateRejected);
    EXPECT_TRUE(client.socketOpenAtHandshake) << "the caller may still decide to trust it";
    const TlsCertificate& certificate = client.socket.PeerCertificate();
    EXPECT_FALSE(certificate.verified);
    EXPECT_EQ(certificate.problem, "self-signed certificate");
    EXPECT_EQ(client.socket.TlsFailureText(), "self-signed certificate");
    EXPECT_EQ(certificate.sha256Fingerprint, OpensslFingerprint(certificates.SelfSignedCertificate()));
    EXPECT_EQ(certificate.subject, "CN = localhost, O = Lumo Self-Signed");
    EXPECT_EQ(certificate.issuer, certificate.subject);
    // The dates depend on when the certificate was made, so only the length of the text is
    // checked: 23 characters. The next check covers the values by their distance, two days or
    // 172800 seconds.
    EXPECT_EQ(certificate.notBefore.size(), std::string("2025-01-31 12:00:00 UTC").size())
        << certificate.notBefore;
    EXPECT_EQ(certificate.notAfterSeconds - certificate.notBeforeSeconds, 2 * 24 * 3600);
    // Nothing moves while it is not trusted.
    EXPECT_EQ(client.socket.Send("secret", 6), 0);
    EXPECT_EQ(client.socket.LastError(), 0);
    char buffer[16];
    EXPECT_EQ(client.socket.Receive(buffer, sizeof buffer), 0);
    // Any notification already under way is given the chance to arrive first; otherwise the two
    // zero counts below could pass merely because they were checked too early.
    ASSERT_TRUE(test::HandleEventsUntilSettled([&] { return client.reads + client.writes; }));
    EXPECT_EQ(client.reads, 0);
    EXPECT_EQ(client.writes, 0);
    client.socket.Close();
}

TEST_F(TlsSocket, ASelfSignedCertificateIsAcceptedByItsFingerprintWrittenAnyWay) {
    StartPeer(SelfSigned(Behaviour::Echo));
    std::string fingerprint = OpensslFingerprint(certificates.SelfSignedCertificate());
    // Turns the colon-separated text into bare lower-case digits, a spelling that a plain string
    // comparison with the original would reject.
    std::erase(fingerprint, ':');
    std::transform(fingerprint.begin(), fingerprint.end(), fingerprint.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    TlsClient client;
    client.settings.hostName = "localhost";
    client.settings.trustedFingerprint = fingerprint;
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    EXPECT_EQ(client.handshakeError, 0) << client.socket.TlsFailureText();
    // A matching fingerprint lets the connection through but does not make the certificate
    // verified, so the two must not be taken for one another.
    EXPECT_FALSE(client.socket.PeerCertificate().verified);
    ASSERT_TRUE(client.SendAll("hello"));
    ASSERT_TRUE(client.WaitForBytes(5));
    EXPECT_EQ(client.received, "hello");
}

TEST_F(TlsSocket, TheCallerMayTrustARefusedCertificateAndGoOn) {
    StartPeer(SelfSigned(Behaviour::Echo));
    TlsClient client;
    client.settings.hostName = "localhost";
    client.acceptAnyCertificate = true;
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    // This is the value stored before the client accepted. After AcceptPeerCertificate the socket
    // itself reports no error and an established connection.
    EXPECT_EQ(client.handshakeError, tls::kCertificateRejected);
    EXPECT_TRUE(client.socket.TlsEstablished());
    EXPECT_EQ(client.socket.LastError(), 0);
    // The write notification, withheld while the certificate is refused, has to come once it is
    // trusted; an owner waiting to send would otherwise stall.
    ASSERT_TRUE(PumpUntil([&] { return client.writes > 0; }, kWaitMs));
    ASSERT_TRUE(client.SendAll("after trust"));
    ASSERT_TRUE(client.WaitForBytes(11));
    EXPECT_EQ(client.received, "after trust");
}

TEST_F(TlsSocket, AnotherCertificateThanTheTrustedFingerprintIsStillRefused) {
    StartPeer(SelfSigned(Behaviour::Echo));
    TlsClient client;
    client.settings.hostName = "localhost";
    // A well-formed fingerprint of a real certificate, just not the one this peer shows, so the
    // refusal comes from the comparison and not from unreadable text.
    client.settings.trustedFingerprint = OpensslFingerprint(certificates.ServerCertificate());
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    EXPECT_EQ(client.handshakeError, tls::kCertificateRejected);
}

struct NameCase {
    std::string name;
    std::string hostName;
    // True leaves the authority file unset, so the chain is judged against the system's store.
    bool systemStore;
    SocketError error;
    // The expected text is OpenSSL's description of the verification error, empty when the
    // certificate is good.
    std::string problem;
};

class TlsName : public TlsSocket, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TlsName, TheCertificateMustNameTheHostAndLeadToATrustedAuthority) {
    StartPeer(With(Behaviour::Echo));
    // Must be set before Connect, which decides by it whether to fill in the authority file.
    useSystemStore = GetParam().systemStore;
    TlsClient client;
    client.settings.hostName = GetParam().hostName;
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    EXPECT_EQ(client.handshakeError, GetParam().error) << client.socket.TlsFailureText();
    EXPECT_EQ(client.socket.PeerCertificate().problem, GetParam().problem);
    // Checked for accepted and refused rows alike: the certificate's details are available
    // whatever the verdict.
    EXPECT_EQ(client.socket.PeerCertificate().issuer, "CN = Lumo Test Authority");
}

INSTANTIATE_TEST_SUITE_P(
    Names, TlsName,
    ::testing::Values(
        NameCase{"Localhost", "localhost", false, 0, ""}, NameCase{"UpperCase", "LOCALHOST", false, 0, ""},
        NameCase{"Address", "127.0.0.1", false, 0, ""},
        NameCase{"OtherName", "other.test", false, tls::kCertificateRejected, "hostname mismatch"},
        NameCase{"OtherAddress", "127.0.0.2", false, tls::kCertificateRejected, "IP address mismatch"},
        NameCase{"WildcardLookAlike", "localhost.test", false, tls::kCertificateRejected,
                 "hostname mismatch"},
        NameCase{"SystemStoreDoesNotKnowOurAuthority", "localhost", true, tls::kCertificateRejected,
                 "unable to get local issuer certificate"}),
    [](const auto& row) { return row.param.name; });

struct BrokenPeerCase {
    std::string name;
    Behaviour behaviour;
};

class TlsBrokenPeer : public TlsSocket, public ::testing::WithParamInterface<BrokenPeerCase> {};

// A clear failure, one notification, and the socket closed: never a hang.
TEST_P(TlsBrokenPeer, AHandshakeThatCannotSucceedFailsClearly) {
    StartPeer(With(GetParam().behaviour));
    TlsClient client;
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    EXPECT_EQ(client.handshakeError, tls::kHandshakeFailed);
    EXPECT_FALSE(client.socket.TlsFailureText().empty());
    // Lets late events arrive before the list is compared, so that a stray close or second
    // handshake notification would be caught.
    ASSERT_TRUE(test::HandleEventsUntilSettled([&] { return client.events.size(); }));
    // The socket closes itself on this failure, yet no close notification follows: the handshake
    // notification with its error is the only word the owner gets.
    EXPECT_EQ(client.events, (std::vector<std::string>{"connect", "handshake"}));
    EXPECT_FALSE(client.socket.HasSocket());
    EXPECT_FALSE(client.socket.TlsEstablished());
}

INSTANTIATE_TEST_SUITE_P(Peers, TlsBrokenPeer,
                         ::testing::Values(BrokenPeerCase{"CutsTheHandshake", Behaviour::CutHandshake},
                                           BrokenPeerCase{"SendsPlainText", Behaviour::Garbage}),
                         [](const auto& row) { return row.param.name; });

TEST_F(TlsSocket, APeerThatNeverAnswersTheHandshakeTimesOut) {
    StartPeer(With(Behaviour::Silent));
    TlsClient client;
    // Must be set before Connect. The limit covers the handshake too: the connect notification
    // comes, so TCP succeeded, and the time-out still strikes afterwards.
    client.socket.SetTimeOutConnect(1);
    Connect(client);
    ASSERT_TRUE(PumpUntil([&] { return client.timeOuts > 0; }, kWaitMs));
    // There is no handshake notification here, so an owner has to handle the time-out as another
    // way for StartTls to end.
    EXPECT_EQ(client.events, (std::vector<std::string>{"connect", "timeout"}));
    EXPECT_FALSE(client.socket.HasSocket());
}

TEST_F(TlsSocket, AnUnreadableCaFileFailsAtOnceAndLeavesTheConnectionPlain) {
    StartPeer(With(Behaviour::Echo));
    TlsClient client;
    client.settings.caFile = certificates.CaFile() + ".missing";
    Connect(client);
    // The connect event is recorded before StartTls runs, but the wait looks at it only between
    // events, when the handler has returned and startError is set.
    ASSERT_TRUE(PumpUntil([&] { return !client.events.empty(); }, kWaitMs));
    EXPECT_EQ(client.startError, tls::kTrustUnavailable);
    // The failure text has to name the file, so that whoever configured it can find the mistake.
    EXPECT_NE(client.socket.TlsFailureText().find(".missing"), std::string::npos)
        << client.socket.TlsFailureText();
    EXPECT_TRUE(client.socket.Connected());
    EXPECT_FALSE(client.socket.TlsEstablished());
}

TEST_F(TlsSocket, StartTlsNeedsAConnection) {
    TLumoSocket socket;
    socket.CreateSocket();
    // The socket exists but was never connected. The refusal is reported through LastError, with
    // no notification involved.
    socket.StartTls(TlsClientSettings{"localhost", "", ""});
    EXPECT_EQ(socket.LastError(), wsa::kENOTCONN);
}

// Data that TLS has decrypted but the owner has not received yet is announced without the socket becoming
// readable again: the owner here takes 100 bytes per notification of records of 16 KiB.
TEST_F(TlsSocket, DecryptedDataNotYetReceivedIsAnnouncedWithoutAPoll) {
    // Five full records, 81920 bytes. At 100 bytes a time one record takes 164 receives, while the
    // socket may become readable only once for it, so the other notifications must come from the
    // data held inside.
    const std::string payload = Pattern(5 * 16384);
    StartPeer(With(Behaviour::SendThenCloseNotify, payload));
    TlsClient client;
    client.readCapacity = 100;
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    ASSERT_TRUE(PumpUntil([&] { return client.closes > 0; }, kWaitMs)) << client.received.size() << " bytes";
    EXPECT_TRUE(client.received == payload);
}

TEST_F(TlsSocket, AReceiveOutsideTheCallbackThatLeavesDataBringsAnotherNotification) {
    const std::string payload = Pattern(16384);
    StartPeer(With(Behaviour::SendThenCloseNotify, payload));
    TlsClient client;
    client.readCapacity = 0; // the callback does not read
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    // While the owner reads nothing, the data is announced once and not over and over.
    ASSERT_TRUE(PumpUntil([&] { return client.reads == 1; }, kWaitMs));
    char buffer[100];
    // Leaves 16284 decrypted bytes behind. It is this receive that must bring the second
    // notification, as the first callback took nothing.
    ASSERT_EQ(client.socket.Receive(buffer, sizeof buffer), 100);
    ASSERT_TRUE(PumpUntil([&] { return client.reads == 2; }, kWaitMs));
}

// What a TLS 1.3 record of data adds to its plaintext: its header, its content type and its tag.
constexpr long kTls13RecordOverhead = 5 + 1 + 16;
constexpr long kFullRecord = 16384;
// 16406 bytes on the wire for 16384 of plaintext. The split positions below are computed from this
// and so hold only for TLS 1.3 records with a 16-byte tag.
constexpr long kSealedRecord = kFullRecord + kTls13RecordOverhead;

struct SplitCase {
    std::string name;
    long splitAt;            // where the peer's stream of three full records and its close_notify pauses
    long recordsBeforeSplit; // the records whole before it
};

class TlsSplit : public TlsSocket, public ::testing::WithParamInterface<SplitCase> {};

// The socket is read in large pieces: a record, or the close_notify, that one receive takes only a part of
// is completed by the next, once the rest arrives; a receive wants more than the first part holds.
TEST_P(TlsSplit, ARecordCutAcrossReceivesIsJoined) {
    const std::string payload = Pattern(3 * kFullRecord, 7);
    TlsTestPeer::Options options = With(Behaviour::SendThenCloseNotify, payload);
    options.splitAt = GetParam().splitAt;
    StartPeer(options);
    TlsClient client;
    // 262144 bytes, more than the whole payload of 49152, so a receive never stops because its
    // buffer is full.
    client.readCapacity = 256 * 1024;
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    ASSERT_EQ(client.handshakeError, 0) << client.socket.TlsFailureText();
    // The bytes that can be delivered before the release: with one whole record 16384, with three
    // 49152.
    const std::size_t before = static_cast<std::size_t>(GetParam().recordsBeforeSplit * kFullRecord);
    ASSERT_TRUE(client.WaitForBytes(before)) << client.received.size() << " bytes";
    // Nothing of the cut record may show yet: its tag covers the whole record, so no part of it
    // can be checked until the rest is in. Nor may the missing part be taken for an end of the
    // connection.
    EXPECT_EQ(client.received.size(), before);
    EXPECT_EQ(client.closes, 0);
    peer.Release();
    ASSERT_TRUE(PumpUntil([&] { return client.closes > 0; }, kWaitMs)) << client.received.size() << " bytes";
    EXPECT_EQ(client.closeError, 0) << client.socket.TlsFailureText();
    EXPECT_TRUE(client.received == payload);
}

// With 16406 bytes per sealed record, the first split falls at 16409, inside the second record's
// 5-byte header, and the second at 21406, inside its body. The third, at 49217, lacks a single
// byte of the third record. The last two fall at 49218, where the data is complete, and at 49220,
// two bytes into the close_notify.
INSTANTIATE_TEST_SUITE_P(Splits, TlsSplit,
                         ::testing::Values(SplitCase{"InAHeader", kSealedRecord + 3, 1},
                                           SplitCase{"InABody", kSealedRecord + 5000, 1},
                                           SplitCase{"JustBeforeTheLastTag", 3 * kSealedRecord - 1, 2},
                                           SplitCase{"BeforeTheCloseNotify", 3 * kSealedRecord, 3},
                                           SplitCase{"InTheCloseNotify", 3 * kSealedRecord + 2, 3}),
                         [](const auto& row) { return row.param.name; });

// Records that arrive together are all taken by one receive that has room for them, not one per notification.
TEST_F(TlsSocket, ManySmallRecordsArrivingTogetherAreTakenInFewReceives) {
    const std::string payload = Pattern(60000, 3);
    constexpr std::size_t kRecord = 37;
    // Rounded up: 60000 bytes in pieces of 37 make 1621 full records and one short one, 1622 in
    // all.
    const int records = static_cast<int>((payload.size() + kRecord - 1) / kRecord);
    TlsTestPeer::Options options = With(Behaviour::SendThenCloseNotify, payload);
    options.recordSize = kRecord;
    options.splitAt = 1L << 30; // all of it in one send
    StartPeer(options);
    TlsClient client;
    client.readCapacity = 256 * 1024;
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    ASSERT_TRUE(PumpUntil([&] { return client.closes > 0; }, kWaitMs)) << client.received.size() << " bytes";
    EXPECT_EQ(client.closeError, 0) << client.socket.TlsFailureText();
    EXPECT_TRUE(client.received == payload);
    // Fewer than 162 notifications for 1622 records. One record per notification would need ten
    // times that, while the slack allows for the stream arriving in several pieces.
    EXPECT_LT(client.reads, records / 10) << records << " records";
}

// Everything has arrived and the peer says nothing more, TCP open: what waits inside after the
// notifications' bound is announced all the same, and the close_notify still ends the connection later.
TEST_F(TlsSocket, DataHeldInsideIsDeliveredWhileTheSocketStaysQuiet) {
    const std::string payload = Pattern(64 * kFullRecord, 9);
    TlsTestPeer::Options options = With(Behaviour::SendThenCloseNotify, payload);
    // 64 sealed records of 16406 bytes end exactly here, so all the data goes out and only the
    // close_notify is held back.
    options.splitAt = 64 * kSealedRecord; // the close_notify once released
    StartPeer(options);
    TlsClient client;
    // The payload of 1048576 bytes takes at least 512 receives of this size.
    client.readCapacity = 2048; // far less per notification than a receive from the socket brings
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    // With the close_notify held back nothing new arrives to wake the socket, so the last bytes
    // come only if the data held inside is announced on its own.
    ASSERT_TRUE(client.WaitForBytes(payload.size())) << client.received.size() << " bytes";
    EXPECT_EQ(client.closes, 0);
    peer.Release();
    ASSERT_TRUE(PumpUntil([&] { return client.closes > 0; }, kWaitMs));
    EXPECT_EQ(client.closeError, 0) << client.socket.TlsFailureText();
    EXPECT_TRUE(client.received == payload);
}

// However fast the data comes, each notification takes a bounded share of it and the event loop runs on.
TEST_F(TlsSocket, AStreamThatIsAlwaysReadyLeavesRoomForOtherEvents) {
    // 16 MiB at 65536 bytes per receive means at least 256 receives, enough for a timer to get its
    // turn in between.
    const std::string payload = Pattern(16 << 20, 11);
    StartPeer(With(Behaviour::SendThenCloseNotify, payload));
    TlsClient client;
    client.readCapacity = 65536;
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    // The timer is started only once data is flowing; before that it could fire without competing
    // with the stream at all.
    ASSERT_TRUE(client.WaitForBytes(1));
    bool fired = false;
    std::size_t receivedWhenFired = 0;
    QTimer::singleShot(0, [&] {
        fired = true;
        receivedWhenFired = client.received.size();
    });
    // The timer's function refers to local variables, so the test waits for it to have run before
    // going on.
    ASSERT_TRUE(PumpUntil([&] { return fired; }, kWaitMs));
    // Had the stream been drained in one go, the timer would have fired only with everything
    // received.
    EXPECT_LT(receivedWhenFired, payload.size());
    ASSERT_TRUE(PumpUntil([&] { return client.closes > 0; }, kWaitMs)) << client.received.size() << " bytes";
    EXPECT_TRUE(client.received == payload);
}

struct ResumeCase {
    std::string name;
    int maxVersion;
};

class TlsResumption : public TlsSocket, public ::testing::WithParamInterface<ResumeCase> {
protected:
    // A first connection with some data both ways, so that the session's ticket has arrived.
    void OpenFirst(TlsClient& first) {
        Connect(first);
        ASSERT_TRUE(first.WaitForHandshake());
        ASSERT_TRUE(first.socket.TlsEstablished()) << first.socket.TlsFailureText();
        ASSERT_TRUE(first.SendAll("control"));
        ASSERT_TRUE(first.WaitForBytes(7));
    }
    // The first client must still be alive here. Host name and authority file are copied, but
    // acceptAnyCertificate is not, so a certificate refused on the second connection stays
    // refused.
    void OpenSecond(TlsClient& second, const TlsClient& first) {
        second.resumeFrom = &first.socket;
        second.settings = first.settings;
        Connect(second);
        ASSERT_TRUE(second.WaitForHandshake());
    }
};

TEST_P(TlsResumption, ASecondSocketResumesTheSessionOfTheFirst) {
    TlsTestPeer::Options options = With(Behaviour::Echo);
    options.maxVersion = GetParam().maxVersion;
    StartPeer(options);
    TlsClient first, second;
    OpenFirst(first);
    // The baseline: the first connection has nothing to resume, so a flag that is simply always
    // set would be caught.
    EXPECT_FALSE(first.socket.TlsSessionReused());
    OpenSecond(second, first);
    EXPECT_EQ(second.handshakeError, 0) << second.socket.TlsFailureText();
    EXPECT_TRUE(second.socket.TlsSessionReused());
    // The server's own count confirms what the client reports. It is waited for because the peer
    // may record it slightly later.
    EXPECT_TRUE(PumpUntil([&] { return peer.Resumed() == 1; }, kWaitMs)) << "the server resumed nothing";
    // A resumed handshake carries no certificate, so the second socket has to show the one known
    // from the first connection.
    EXPECT_EQ(second.socket.PeerCertificate().sha256Fingerprint,
              first.socket.PeerCertificate().sha256Fingerprint);
    ASSERT_TRUE(second.SendAll("data"));
    ASSERT_TRUE(second.WaitForBytes(4));
}

// The caller trusted the first connection's certificate; the second, resumed, needs no new decision.
TEST_P(TlsResumption, TrustGivenToTheFirstHoldsForTheResumedSecond) {
    TlsTestPeer::Options options = SelfSigned(Behaviour::Echo);
    options.maxVersion = GetParam().maxVersion;
    StartPeer(options);
    TlsClient first, second;
    first.settings.hostName = "localhost";
    first.acceptAnyCertificate = true;
    OpenFirst(first);
    OpenSecond(second, first);
    EXPECT_TRUE(second.socket.TlsSessionReused());
    // The second client accepts nothing by itself, so 0 here can only come from the trust given to
    // the first.
    EXPECT_EQ(second.handshakeError, 0) << second.socket.TlsFailureText();
}

// A server that resumes nothing makes a full handshake; the certificate trusted for the first is the one
// trusted.
TEST_P(TlsResumption, WithoutResumptionTheFirstsTrustedCertificateIsStillTrusted) {
    TlsTestPeer::Options options = SelfSigned(Behaviour::Echo);
    options.maxVersion = GetParam().maxVersion;
    // Forces a full handshake, in which the self-signed certificate is presented and judged again.
    options.resumption = false;
    StartPeer(options);
    TlsClient first, second;
    first.settings.hostName = "localhost";
    first.acceptAnyCertificate = true;
    OpenFirst(first);
    OpenSecond(second, first);
    EXPECT_FALSE(second.socket.TlsSessionReused());
    // Both handshakes must have been counted before the count of resumed ones is read; a 0 read
    // earlier would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return peer.Handshakes() == 2; }, kWaitMs));
    EXPECT_EQ(peer.Resumed(), 0);
    EXPECT_EQ(second.handshakeError, 0) << second.socket.TlsFailureText();
}

// A second connection that reaches someone else, who holds another certificate of the same authority for
// the same name: it verifies, but it is not the first connection's peer, so it is refused, and nothing of
// what that peer sends is read.
TEST_P(TlsResumption, AnotherPeerWithAVerifyingCertificateIsRefused) {
    TlsTestPeer::Options options = With(Behaviour::Echo);
    options.maxVersion = GetParam().maxVersion;
    StartPeer(options);
    TlsTestPeer other;
    TlsTestPeer::Options otherOptions = With(Behaviour::SendThenCloseNotify, "not the first peer's data");
    otherOptions.maxVersion = GetParam().maxVersion;
    // Another certificate for the same name from the same authority: the ordinary checks accept
    // it, which leaves the comparison with the first connection's certificate as the only ground
    // for refusal.
    otherOptions.certificateFile = certificates.OtherServerCertificate();
    otherOptions.keyFile = certificates.OtherServerKey();
    std::string error;
    ASSERT_TRUE(other.Start(otherOptions, &error)) << error;
    TlsClient first, second;
    OpenFirst(first);
    second.resumeFrom = &first.socket;
    second.settings = first.settings;
    // Goes around Connect, which would use the first peer's port. The authority file is set
    // already, copied with the first client's settings.
    second.ConnectTo(address, other.Port());
    ASSERT_TRUE(second.WaitForHandshake());
    EXPECT_EQ(second.handshakeError, tls::kCertificateRejected) << second.socket.TlsFailureText();
    EXPECT_FALSE(second.socket.TlsEstablished());
    EXPECT_FALSE(second.socket.TlsSessionReused());
    const TlsCertificate& shown = second.socket.PeerCertificate();
    // The owner sees verified true next to a refused handshake, so verified alone must not be read
    // as permission to go on.
    EXPECT_TRUE(shown.verified)
        << "it verifies for the name; only its tie to the first connection refuses it";
    EXPECT_EQ(shown.problem, TlsChannel::kNotTheOriginsCertificate);
    EXPECT_EQ(shown.sha256Fingerprint, OpensslFingerprint(certificates.OtherServerCertificate()));
    // Waits until the other peer has sent its data; otherwise no reads could simply mean that
    // there was nothing to read yet.
    ASSERT_TRUE(PumpUntil([&] { return other.PayloadsSent() == 1; }, kWaitMs));
    test::HandlePostedEvents();
    EXPECT_EQ(second.reads, 0);
    EXPECT_TRUE(second.received.empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsResumption,
                         ::testing::Values(ResumeCase{"Tls13", 0}, ResumeCase{"Tls12", TLS1_2_VERSION}),
                         [](const auto& row) { return row.param.name; });

// A common name that looks like the host names nothing: only the subjectAltName does (RFC 6125).
TEST_F(TlsSocket, ACommonNameWithoutSubjectAltNameNamesNoHost) {
    TlsTestPeer::Options options = With(Behaviour::Echo);
    options.certificateFile = certificates.CommonNameOnlyCertificate();
    options.keyFile = certificates.CommonNameOnlyKey();
    StartPeer(options);
    TlsClient client;
    // The same text as the certificate's common name. The issuer is the authority the client
    // trusts, so the name is the only thing left that can fail.
    client.settings.hostName = "localhost";
    Connect(client);
    ASSERT_TRUE(client.WaitForHandshake());
    EXPECT_EQ(client.handshakeError, tls::kCertificateRejected) << client.socket.TlsFailureText();
    EXPECT_EQ(client.socket.PeerCertificate().problem, "hostname mismatch");
    EXPECT_EQ(client.socket.PeerCertificate().subject, "CN = localhost, O = Lumo Common Name Only");
    EXPECT_EQ(client.socket.PeerCertificate().issuer, "CN = Lumo Test Authority");
}

TEST(TlsFingerprint, FingerprintTextsCompareWhateverTheirSpelling) {
    const std::string colons =
        "61:B0:C2:A8:E9:73:AE:06:3A:2D:36:63:44:3A:F6:15:0C:4B:54:CB:18:3E:96:B5:B3:C3:75:"
        "85:AE:F8:5D:7E";
    struct Case {
        std::string text;
        bool same;
    };
    // Case, colons, blanks and the label before the equals sign make no difference. The label
    // cannot be handled by merely skipping non-digits, as it holds hex digits itself, such as the
    // 256. A changed last digit, 62 or 66 digits instead of 64, or letters that are not hex make
    // the texts differ.
    const Case cases[] = {
        {colons, true},
        {"61b0c2a8e973ae063a2d3663443af6150c4b54cb183e96b5b3c37585aef85d7e", true},
        {"sha256 Fingerprint=" + colons, true},
        {" 61 B0 C2 A8 E9 73 AE 06 3A 2D 36 63 44 3A F6 15 0C 4B 54 CB 18 3E 96 B5 B3 C3 75 85 AE F8 5D 7E ",
         true},
        {"61b0c2a8e973ae063a2d3663443af6150c4b54cb183e96b5b3c37585aef85d7f", false},
        {"61b0c2a8e973ae063a2d3663443af6150c4b54cb183e96b5b3c37585aef85d", false},
        {"61b0c2a8e973ae063a2d3663443af6150c4b54cb183e96b5b3c37585aef85d7e00", false},
        {"zz" + colons.substr(2), false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameFingerprint(colons, c.text), c.same) << c.text;
    // Two empty texts do not match, so a fingerprint that was never set cannot count as trust.
    EXPECT_FALSE(SameFingerprint("", ""));
}

} // namespace
} // namespace lumo
