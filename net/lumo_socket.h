// TLumoSocket: one TCP socket, IPv4 or IPv6, that never blocks.
//
// Readiness of the socket, host lookup answers, one-second timer ticks and the
// component's own posted messages all arrive from Qt's event loop and pass
// through one dispatcher, HandleNotification, which turns them into callbacks:
//
//   lookup finished  -> HostResolved (virtual) -> OnHostResolved
//   connect finished -> OnConnect, with Connected() true even when it failed;
//                       a host with several addresses is connected on the first
//                       that answers (see net/connect_race.h)
//   data readable    -> OnRead, again after each receive while data remains
//   ready to send    -> OnWrite, once after the connect, then only after a send
//                       that would have blocked, or once when asked for
//                       (RequestWriteNotification)
//   incoming connect -> OnAccept
//   peer closed      -> OnClose once the data is drained; the socket is closed
//                       afterwards unless the callback already closed it
//   time-out expired -> Close, then OnTimeOut
//   posted message   -> OnMessage (numbers above kMsgSocketEvent), in order
//   TLS handshake    -> OnTlsHandshake, with LastError() 0 when the peer's
//                       certificate is trusted
//
// StartTls turns a connected socket into a TLS client. While the handshake
// runs the owner hears nothing but a time-out; after it, Send, Receive and the
// notifications above carry the decrypted stream, a close_notify from the peer
// reads as a graceful close and a close without one as a reset. TLS reads the
// socket in large pieces and each receive takes all it holds, up to the
// caller's length; what it still holds after a notification is announced by a
// wake-up of its own (net/wake_up.h), as the read notifier would announce the
// socket's. Closing sends close_notify, and what the peer has not taken yet
// still reaches it.
//
// Every outcome is left in LastError() in the socket library's numbering
// (net/winsock_errors.h); would-block is never an error. Callbacks may pump the
// event loop, so the component updates its own state before it calls out.
//
//   lumo_socket.cpp      the socket: connects, accepts, sends, receives, time-outs, the dispatcher
//   lumo_socket_tls.cpp  TLS: the handshake, the certificate's trust, sends and receives through the channel
#pragma once

#include "net/callback.h"
#include "net/connect_race.h"
#include "net/host_resolver.h"
#include "net/socket_address.h"
#include "net/socket_library.h"
#include "net/tls_certificate.h"
#include "net/tls_settings.h"
#include "net/winsock_errors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace lumo {

class NotificationReceiver;
class TlsChannel;
class WakeUp;

class TLumoSocket {
public:
    struct Message {
        std::uint32_t msg = 0;
        std::intptr_t wParam = 0;
        std::intptr_t lParam = 0;
        std::intptr_t result = 0;
    };
    using TNotifyEvent = Callback<TLumoSocket*>;
    using MessageEvent = Callback<TLumoSocket*, Message&>;

    // Notification numbers of the dispatcher.
    static constexpr std::uint32_t kMsgQueryEndSession = 17;
    static constexpr std::uint32_t kMsgTimer = 275;
    static constexpr std::uint32_t kMsgLookupDone = 1024;
    static constexpr std::uint32_t kMsgSocketEvent = 1025;
    // Socket events carried by kMsgSocketEvent.
    static constexpr int FD_READ = 1;
    static constexpr int FD_WRITE = 2;
    static constexpr int FD_ACCEPT = 8;
    static constexpr int FD_CONNECT = 16;
    static constexpr int FD_CLOSE = 32;

    TLumoSocket();
    TLumoSocket(const TLumoSocket&) = delete;
    TLumoSocket& operator=(const TLumoSocket&) = delete;
    virtual ~TLumoSocket();

    // Socket library binding.
    bool LoadWinsock(std::string_view fileName = {}) { return library_.LoadWinsock(fileName); }
    bool StartWinsock() { return library_.StartWinsock(); }
    void CleanupWinsock() { library_.CleanupWinsock(); }
    void UnloadWinsock() { library_.UnloadWinsock(); }
    bool LibLoaded() const { return library_.LibLoaded(); }
    bool WinsockStarted() const { return library_.WinsockStarted(); }

    // The server as the caller gave it: a leading digit or an IPv6 text ("::1",
    // "[::1]") makes it a numeric address, anything else a host name to look
    // up; empty changes nothing.
    void SetFtpServer(const std::string& text);
    const std::string& FtpServer() const { return ftpServer_; }
    const std::string& IPAddress() const { return ipAddress_; }
    void SetIPAddress(const std::string& address) { ipAddress_ = address; }
    const std::string& HostName() const { return hostName_; }
    std::uint16_t FtpPort() const { return ftpPort_; }
    void SetFtpPort(std::uint16_t port) { ftpPort_ = port; }
    std::int32_t TimeOutConnect() const { return timeOutConnect_; }
    void SetTimeOutConnect(std::int32_t seconds) { timeOutConnect_ = seconds; }
    std::int32_t TimeOutArp() const { return timeOutArp_; }
    void SetTimeOutArp(std::int32_t seconds) { timeOutArp_ = seconds; }

    // Opens a socket of SockAddr's family. Connect and Listen open it anew when
    // the address they are given turns out to be of the other family.
    void CreateSocket();
    // An IPv6 text gives an IPv6 address; anything else reads as dotted IPv4,
    // and a text that is no address gives 255.255.255.255. The port is kept.
    void SetAddress(const std::string& text);
    void SetPort(std::uint16_t port);
    // The first address of the last lookup; the next Connect falls back on the others.
    void UseResolvedAddress();
    std::string GetAddressText() const;
    void ResolveHost(const std::string& hostName);
    void Connect();
    void Listen();
    void Accept(TLumoSocket& listening);
    // moreFollows lets the system gather small sends into full segments (over
    // TLS into full records) until one without it, or the close.
    int Send(const void* bytes, int length, bool moreFollows = false);
    // Over TLS, which has no urgent data, the bytes go in band like any others.
    int SendUrgent(const void* bytes, int length);
    // One write notification as soon as the socket can take more, at once if it can now: a sender that
    // stops before a send would block, so that other events have their turn, goes on from there.
    void RequestWriteNotification();
    int Receive(void* buffer, int capacity);
    void Close();
    std::string GetLocalAddress();
    std::uint16_t GetLocalPort();
    void StartTimeOut(std::int32_t seconds);

    // TLS as a client on the connected socket: the handshake runs on the event
    // loop under the connect time-out, and OnTlsHandshake tells its end; a
    // handshake that failed closes the socket after that callback. A data
    // connection passes the control connection's socket to resume its session;
    // it is trusted only when it resumes it or shows the certificate trusted
    // there (net/tls_channel.h), never for verifying alone. LastError() is 0 when
    // the handshake started. Sends before the handshake's end take nothing and
    // are answered by the write notification that follows it.
    void StartTls(const TlsClientSettings& settings, const TLumoSocket* resumeSessionOf = nullptr);
    // After OnTlsHandshake with tls::kCertificateRejected: the caller trusts the
    // certificate after all, and the connection goes on as if it had verified.
    // Otherwise the owner closes the socket; nothing was read or written.
    void AcceptPeerCertificate();
    bool TlsEstablished() const { return tlsPhase_ == TlsPhase::Established; }
    bool TlsSessionReused() const;
    // The peer's certificate as the last handshake found it; kept after the close.
    const TlsCertificate& PeerCertificate() const { return peerCertificate_; }
    // Why the last TLS step failed, in words; kept after the close.
    const std::string& TlsFailureText() const { return tlsFailureText_; }

    // Queues a message; it reaches OnMessage from the event loop.
    void PostMessage(std::uint32_t msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0);
    // The dispatcher every notification passes through.
    void HandleNotification(Message& message);

    SocketError LastError() const { return lastError_; }
    bool Connected() const { return connected_; }
    bool HasSocket() const { return socketHandle_ >= 0; }
    int SocketHandle() const { return socketHandle_; }
    bool LookupOutstanding() const { return lookupHandle_ != 0; }
    bool TimerRunning() const { return timerId_ != 0; }
    // The address to connect or bind to; after an accept the peer's, after the
    // connect notification the one that answered.
    const SocketAddress& SockAddr() const { return sockAddr_; }

    TNotifyEvent OnHostResolved;
    TNotifyEvent OnConnect;
    TNotifyEvent OnClose;
    TNotifyEvent OnTimeOut;
    TNotifyEvent OnRead;
    TNotifyEvent OnWrite;
    TNotifyEvent OnAccept;
    TNotifyEvent OnTlsHandshake;
    MessageEvent OnMessage;

protected:
    virtual void HostResolved();

private:
    friend class NotificationReceiver;
    enum class Phase { Idle, Open, Connecting, Connected, Listening };
    enum class TlsPhase { None, Handshaking, AwaitingTrust, Established };

    void SocketEvent(int event, SocketError error);
    bool OpenFor(int family);
    void ReplaceHandle(int handle, int family);
    SocketError StartOwnAttempt(bool newSocket);
    bool MoveToNextAttempt(SocketError& error);
    void OwnAttemptFailed(SocketError error);
    void RaceWon(ConnectRace::Attempt winner);
    void ConnectFinished(SocketError error);
    void ReadReady();
    void WriteReady();
    void DeliverReadable();
    void TimerTick();
    void KillTimer();
    void CloseHandle();
    void AttachNotifiers(int handle);
    void DiscardUrgent();
    void WatchReads(bool on);
    void WatchWrites(bool on);
    int SendTls(const void* bytes, int length, bool moreFollows);
    int ReceiveTls(void* buffer, int capacity);
    void ContinueHandshake();
    void HandshakeFinished();
    void HandshakeFailed();
    void OpenTlsStream();
    void TlsReadable();
    void TlsWritable();
    void TlsPendingWake();
    bool TlsHasUnannouncedInput() const;
    void NoteTlsFailure();

    SocketLibraryBinding library_;
    std::unique_ptr<NotificationReceiver> window_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<QSocketNotifier> urgentNotifier_;

    int socketHandle_ = -1;
    int socketFamily_ = AF_INET;
    std::uint64_t socketGeneration_ = 0; // descriptors are reused; this is not
    Phase phase_ = Phase::Idle;
    SocketAddress sockAddr_;
    bool connected_ = false;
    SocketError lastError_ = wsa::kNone;

    HostResolver::Handle lookupHandle_ = 0;
    std::vector<SocketAddress> resolvedAddrs_;
    std::vector<SocketAddress> lookupAnswer_;
    // Where the next Connect goes after SockAddr, and the connect's further attempts.
    std::vector<SocketAddress> alternates_;
    ConnectRace race_;

    int timerId_ = 0;
    std::int32_t timeOutCount_ = 0;
    std::int32_t timeOutConnect_ = 0;
    std::int32_t timeOutArp_ = 0;

    std::string ftpServer_;
    std::string ipAddress_;
    std::string hostName_;
    std::uint16_t ftpPort_ = 0;

    // Read notifications: whether the callback received anything, and whether
    // its last receive filled the whole buffer (more is likely waiting).
    std::uint64_t receiveCount_ = 0;
    bool lastReceiveFilled_ = false;
    bool inReadCallback_ = false;

    std::unique_ptr<TlsChannel> tls_;
    std::unique_ptr<WakeUp> tlsWake_; // made with the first TLS session, kept for the next
    TlsPhase tlsPhase_ = TlsPhase::None;
    bool writeOwed_ = false;         // a send took nothing, or one was asked: a write notification follows
    bool readWaitsForWrite_ = false; // TLS must send before it can read on
    TlsCertificate peerCertificate_;
    std::string tlsFailureText_;
};

} // namespace lumo
