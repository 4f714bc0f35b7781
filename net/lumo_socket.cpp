#include "net/lumo_socket.h"

#include "net/tls_channel.h"
#include "net/tls_lingering_close.h"
#include "net/wake_up.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace lumo {
namespace {

// How many read notifications follow one another without a new poll while each
// receive fills the caller's whole buffer; bounded so other events still run.
constexpr int kReadBurst = 32;
constexpr std::size_t kMaxDottedText = 31;
constexpr int kListenBacklog = 2;

const QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage final : public QEvent {
public:
    explicit PostedMessage(const TLumoSocket::Message& posted)
        : QEvent(kPostedMessageEvent), message(posted) {}
    TLumoSocket::Message message;
};

std::intptr_t PackEvent(int event, SocketError error) {
    return static_cast<std::intptr_t>(static_cast<std::uint32_t>(event) |
                                      (static_cast<std::uint32_t>(error) << 16));
}
int EventOf(std::intptr_t lParam) {
    return static_cast<int>(lParam & 0xFFFF);
}
SocketError ErrorOf(std::intptr_t lParam) {
    return static_cast<SocketError>((lParam >> 16) & 0xFFFF);
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

// Stands in for the notification window: receives the component's timer ticks
// and posted messages from the event loop and hands them to the dispatcher.
class NotificationReceiver final : public QObject {
public:
    explicit NotificationReceiver(TLumoSocket& owner) : owner_(owner) {}

    bool event(QEvent* event) override {
        if (event->type() == kPostedMessageEvent) {
            TLumoSocket::Message message = static_cast<PostedMessage*>(event)->message;
            owner_.HandleNotification(message);
            return true;
        }
        if (event->type() == QEvent::Timer) {
            TLumoSocket::Message message;
            message.msg = TLumoSocket::kMsgTimer;
            message.wParam = static_cast<QTimerEvent*>(event)->timerId();
            owner_.HandleNotification(message);
            return true;
        }
        return QObject::event(event);
    }

private:
    TLumoSocket& owner_;
};

TLumoSocket::TLumoSocket()
    : window_(std::make_unique<NotificationReceiver>(*this)),
      readNotifier_(std::make_unique<QSocketNotifier>(QSocketNotifier::Read)),
      writeNotifier_(std::make_unique<QSocketNotifier>(QSocketNotifier::Write)),
      urgentNotifier_(std::make_unique<QSocketNotifier>(QSocketNotifier::Exception)),
      race_(ConnectRace::WinnerEvent::Member<&TLumoSocket::RaceWon>(this)) {
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    urgentNotifier_->setEnabled(false);
    QObject::connect(urgentNotifier_.get(), &QSocketNotifier::activated, window_.get(),
                     [this] { DiscardUrgent(); });
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, window_.get(),
                     [this] { ReadReady(); });
    QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, window_.get(),
                     [this] { WriteReady(); });
}

// Owners close first; closing here as well keeps a forgotten socket from leaking.
TLumoSocket::~TLumoSocket() {
    Close();
    library_.UnloadWinsock();
}

void TLumoSocket::SetFtpServer(const std::string& text) {
    ftpServer_ = text;
    if (text.empty())
        return;
    if (text[0] >= '0' && text[0] <= '9') {
        ipAddress_ = text;
        hostName_.clear();
    } else if (SocketAddress::FromIpv6Text(text)) {
        ipAddress_ = text.front() == '[' ? text.substr(1, text.size() - 2) : text;
        hostName_.clear();
    } else {
        hostName_ = text;
        ipAddress_.clear();
    }
}

void TLumoSocket::CreateSocket() {
    if (socketHandle_ >= 0)
        return;
    if (OpenFor(sockAddr_.Family()))
        lastError_ = wsa::kNone;
}

// A new socket of the family, in place of the one open (if any). False, with
// the error left behind, when the system gives none.
bool TLumoSocket::OpenFor(int family) {
    const int handle = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        lastError_ = SocketErrorFromErrno(errno);
        return false;
    }
    ReplaceHandle(handle, family);
    if (phase_ == Phase::Idle)
        phase_ = Phase::Open;
    return true;
}

// Swaps the descriptor under the component, keeping its phase and error.
void TLumoSocket::ReplaceHandle(int handle, int family) {
    if (socketHandle_ >= 0) {
        WatchReads(false);
        WatchWrites(false);
        urgentNotifier_->setEnabled(false);
        ::close(socketHandle_);
    }
    socketHandle_ = handle;
    socketFamily_ = family;
    AttachNotifiers(handle);
}

// The urgent-data notifier stays on for the socket's whole life: with it the
// event loop keeps its record of the socket while reads and writes are
// switched on and off, so switching costs no allocation.
void TLumoSocket::AttachNotifiers(int handle) {
    ++socketGeneration_;
    readNotifier_->setSocket(handle);
    writeNotifier_->setSocket(handle);
    urgentNotifier_->setSocket(handle);
    urgentNotifier_->setEnabled(true);
}

// Nobody here asks for urgent data; drop it so the notifier does not fire again.
void TLumoSocket::DiscardUrgent() {
    char urgent = 0;
    if (::recv(socketHandle_, &urgent, 1, MSG_OOB) < 0 && !WouldBlock(errno))
        urgentNotifier_->setEnabled(false);
}

void TLumoSocket::SetAddress(const std::string& text) {
    const std::uint16_t port = sockAddr_.Port();
    if (const std::optional<SocketAddress> ipv6 = SocketAddress::FromIpv6Text(text))
        sockAddr_ = *ipv6;
    else
        sockAddr_ = SocketAddress::Ipv4(text.size() > kMaxDottedText ? INADDR_NONE : inet_addr(text.c_str()));
    sockAddr_.SetPort(port);
    alternates_.clear();
}

void TLumoSocket::SetPort(std::uint16_t port) {
    sockAddr_.SetPort(port);
}

void TLumoSocket::UseResolvedAddress() {
    const std::uint16_t port = sockAddr_.Port();
    sockAddr_ = resolvedAddrs_.empty() ? SocketAddress() : resolvedAddrs_.front();
    sockAddr_.SetPort(port);
    alternates_.clear();
    if (resolvedAddrs_.size() > 1)
        alternates_.assign(resolvedAddrs_.begin() + 1, resolvedAddrs_.end());
}

std::string TLumoSocket::GetAddressText() const {
    return sockAddr_.Text();
}

void TLumoSocket::ResolveHost(const std::string& hostName) {
    if (lookupHandle_ != 0)
        return;
    lookupHandle_ = CurrentHostResolver().Start(hostName, [this](const HostLookupResult& result) {
        lookupAnswer_ = result.addresses;
        Message message;
        message.msg = kMsgLookupDone;
        message.wParam = lookupHandle_;
        message.lParam = PackEvent(0, result.error);
        HandleNotification(message);
    });
    lastError_ = wsa::kNone;
    StartTimeOut(timeOutArp_);
}

// One time-out covers all the addresses of the connect; an address that fails at
// once gives way to the next before Connect returns.
void TLumoSocket::Connect() {
    std::vector<SocketAddress> rest = std::exchange(alternates_, {});
    for (SocketAddress& address : rest)
        address.SetPort(sockAddr_.Port());
    race_.Start(std::move(rest));
    if (socketHandle_ >= 0)
        phase_ = Phase::Connecting;
    SocketError error = StartOwnAttempt(false);
    if (error != wsa::kNone && !MoveToNextAttempt(error)) {
        race_.Cancel();
        lastError_ = error;
    }
    if (lastError_ == wsa::kNone) {
        WatchWrites(true); // writable means the connect has finished, either way
        StartTimeOut(timeOutConnect_);
    }
}

// Connects the component's own socket to SockAddr, on a new socket when asked
// (a socket whose connect failed cannot connect again) or when the open one is
// of the other family. 0 when the connect is under way.
SocketError TLumoSocket::StartOwnAttempt(bool newSocket) {
    if (socketHandle_ >= 0 && (newSocket || socketFamily_ != sockAddr_.Family()) &&
        !OpenFor(sockAddr_.Family()))
        return lastError_;
    if (::connect(socketHandle_, sockAddr_.Raw(), sockAddr_.Length()) != 0 && errno != EINPROGRESS)
        return SocketErrorFromErrno(errno);
    return wsa::kNone;
}

// The own attempt takes over an attempt of the race, or goes on to its next
// address. False when none is left; error is then the last attempt's.
bool TLumoSocket::MoveToNextAttempt(SocketError& error) {
    while (const std::optional<ConnectRace::Attempt> next = race_.NextForOwnAttempt()) {
        sockAddr_ = next->address;
        if (next->handle >= 0) {
            ReplaceHandle(next->handle, next->address.Family());
            return true;
        }
        if ((error = StartOwnAttempt(true)) == wsa::kNone)
            return true;
    }
    return false;
}

// Only when no address is left does the connect notification report a failure.
void TLumoSocket::OwnAttemptFailed(SocketError error) {
    if (MoveToNextAttempt(error))
        WatchWrites(true);
    else
        ConnectFinished(error);
}

void TLumoSocket::RaceWon(ConnectRace::Attempt winner) {
    sockAddr_ = winner.address;
    ReplaceHandle(winner.handle, winner.address.Family());
    ConnectFinished(wsa::kNone);
}

void TLumoSocket::ConnectFinished(SocketError error) {
    if (error == wsa::kNone) {
        race_.Cancel();
        phase_ = Phase::Connected;
        WatchReads(true);
        WatchWrites(true); // the first write notification follows the connect
    } else {
        phase_ = Phase::Open;
    }
    SocketEvent(FD_CONNECT, error);
}

void TLumoSocket::Listen() {
    if (socketHandle_ >= 0 && socketFamily_ != sockAddr_.Family() && !OpenFor(sockAddr_.Family()))
        return;
    if (::bind(socketHandle_, sockAddr_.Raw(), sockAddr_.Length()) != 0) {
        lastError_ = SocketErrorFromErrno(errno);
        return;
    }
    if (::listen(socketHandle_, kListenBacklog) != 0) {
        lastError_ = SocketErrorFromErrno(errno);
        return;
    }
    lastError_ = wsa::kNone;
    phase_ = Phase::Listening;
    WatchReads(true);
}

void TLumoSocket::Accept(TLumoSocket& listening) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int handle = ::accept4(listening.socketHandle_, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
    listening.WatchReads(true); // the next connection is announced, whatever became of this one
    if (handle < 0) {
        lastError_ = WouldBlock(errno) ? wsa::kEWOULDBLOCK : SocketErrorFromErrno(errno);
        return;
    }
    if (socketHandle_ >= 0)
        CloseHandle();
    sockAddr_ = SocketAddress::FromSystem(reinterpret_cast<const sockaddr*>(&peer), length);
    socketHandle_ = handle;
    socketFamily_ = sockAddr_.Family();
    lastError_ = wsa::kNone;
    connected_ = true;
    phase_ = Phase::Connected;
    AttachNotifiers(handle);
    WatchReads(true);
    WatchWrites(true); // the first write notification
}

int TLumoSocket::Send(const void* bytes, int length, bool moreFollows) {
    if (tls_)
        return SendTls(bytes, length, moreFollows);
    const int flags = MSG_NOSIGNAL | (moreFollows ? MSG_MORE : 0);
    const ssize_t sent = ::send(socketHandle_, bytes, static_cast<std::size_t>(length), flags);
    if (sent > 0) {
        lastError_ = wsa::kNone;
        return static_cast<int>(sent);
    }
    if (sent == 0)
        return 0;
    if (WouldBlock(errno)) {
        lastError_ = wsa::kNone;
        if (phase_ == Phase::Connected)
            WatchWrites(true);
        return 0;
    }
    lastError_ = SocketErrorFromErrno(errno);
    return 0;
}

int TLumoSocket::SendUrgent(const void* bytes, int length) {
    if (tls_)
        return SendTls(bytes, length, false); // TLS has no urgent data: the bytes go in band
    const ssize_t sent =
        ::send(socketHandle_, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_OOB);
    if (sent > 0) {
        lastError_ = wsa::kNone;
        return static_cast<int>(sent);
    }
    if (sent == 0)
        return 0;
    if (WouldBlock(errno)) {
        lastError_ = wsa::kNone;
        if (phase_ == Phase::Connected)
            WatchWrites(true);
        return 0;
    }
    lastError_ = SocketErrorFromErrno(errno);
    return 0;
}

void TLumoSocket::RequestWriteNotification() {
    if (phase_ != Phase::Connected)
        return;
    if (tls_)
        writeOwed_ = true; // once the channel's records are out as well
    WatchWrites(true);
}

int TLumoSocket::Receive(void* buffer, int capacity) {
    ++receiveCount_;
    if (tls_)
        return ReceiveTls(buffer, capacity);
    const ssize_t received = ::recv(socketHandle_, buffer, static_cast<std::size_t>(capacity), 0);
    if (phase_ == Phase::Connected && !inReadCallback_)
        WatchReads(true);
    lastReceiveFilled_ = received == capacity && capacity > 0;
    if (received > 0) {
        lastError_ = wsa::kNone;
        return static_cast<int>(received);
    }
    if (received == 0)
        return 0;
    lastError_ = WouldBlock(errno) ? wsa::kNone : SocketErrorFromErrno(errno);
    return 0;
}

void TLumoSocket::Close() {
    if (lookupHandle_ != 0) {
        CurrentHostResolver().Cancel(lookupHandle_);
        lookupHandle_ = 0;
    }
    KillTimer();
    if (socketHandle_ >= 0)
        CloseHandle();
}

void TLumoSocket::CloseHandle() {
    race_.Cancel();
    WatchReads(false);
    WatchWrites(false);
    urgentNotifier_->setEnabled(false);
    int result = 0;
    if (tls_ && tls_->EndsGracefully()) {
        TlsLingeringClose::Start(std::move(tls_), socketHandle_);
    } else {
        tls_.reset();
        result = ::close(socketHandle_);
    }
    lastError_ = result == 0 ? wsa::kNone : SocketErrorFromErrno(errno);
    tlsPhase_ = TlsPhase::None;
    socketHandle_ = -1;
    connected_ = false;
    phase_ = Phase::Idle;
}

std::string TLumoSocket::GetLocalAddress() {
    if (socketHandle_ < 0)
        return {};
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(socketHandle_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        lastError_ = SocketErrorFromErrno(errno);
        return {};
    }
    lastError_ = wsa::kNone;
    return SocketAddress::FromSystem(reinterpret_cast<const sockaddr*>(&local), length).Text();
}

std::uint16_t TLumoSocket::GetLocalPort() {
    if (socketHandle_ < 0)
        return 0;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(socketHandle_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        lastError_ = SocketErrorFromErrno(errno);
        return 0;
    }
    lastError_ = wsa::kNone;
    return SocketAddress::FromSystem(reinterpret_cast<const sockaddr*>(&local), length).Port();
}

void TLumoSocket::StartTimeOut(std::int32_t seconds) {
    KillTimer();
    if (seconds == 0)
        return;
    timeOutCount_ = seconds;
    timerId_ = window_->startTimer(1000);
}

void TLumoSocket::KillTimer() {
    if (timerId_ == 0)
        return;
    window_->killTimer(timerId_);
    timerId_ = 0;
}

void TLumoSocket::PostMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
    Message message;
    message.msg = msg;
    message.wParam = wParam;
    message.lParam = lParam;
    QCoreApplication::postEvent(window_.get(), new PostedMessage(message));
}

void TLumoSocket::HostResolved() {
    OnHostResolved(this);
}

void TLumoSocket::HandleNotification(Message& message) {
    if (message.msg > kMsgSocketEvent) {
        OnMessage(this, message);
        return;
    }
    switch (message.msg) {
    case kMsgQueryEndSession:
        message.result = 1;
        return;
    case kMsgTimer:
        TimerTick();
        return;
    case kMsgLookupDone:
        KillTimer();
        lastError_ = ErrorOf(message.lParam);
        if (lastError_ == wsa::kNone)
            resolvedAddrs_ = lookupAnswer_;
        lookupHandle_ = 0;
        HostResolved();
        return;
    case kMsgSocketEvent:
        KillTimer();
        lastError_ = ErrorOf(message.lParam);
        switch (EventOf(message.lParam)) {
        case FD_READ:
            OnRead(this);
            return;
        case FD_WRITE:
            OnWrite(this);
            return;
        case FD_ACCEPT:
            OnAccept(this);
            return;
        case FD_CONNECT:
            connected_ = true;
            OnConnect(this);
            return;
        case FD_CLOSE: {
            const std::uint64_t closing = socketGeneration_;
            OnClose(this);
            // Unless the callback closed it (or already opened another), this socket ends here.
            if (socketGeneration_ == closing && socketHandle_ >= 0) {
                const SocketError error = lastError_;
                CloseHandle();
                lastError_ = error;
            }
            connected_ = socketHandle_ >= 0 && connected_;
            return;
        }
        default:
            return;
        }
    default:
        return;
    }
}

void TLumoSocket::SocketEvent(int event, SocketError error) {
    Message message;
    message.msg = kMsgSocketEvent;
    message.wParam = socketHandle_;
    message.lParam = PackEvent(event, error);
    HandleNotification(message);
}

void TLumoSocket::TimerTick() {
    if (--timeOutCount_ != 0)
        return;
    Close();
    OnTimeOut(this);
}

void TLumoSocket::ReadReady() {
    if (inReadCallback_) {
        // A read callback of this socket pumps the loop; it reads on when it returns.
        WatchReads(false);
        return;
    }
    switch (phase_) {
    case Phase::Listening:
        // As with reads: the next accept notification waits for an accept.
        WatchReads(false);
        SocketEvent(FD_ACCEPT, wsa::kNone);
        return;
    case Phase::Connected: {
        if (tls_) {
            TlsReadable();
            return;
        }
        char probe = 0;
        const ssize_t peeked = ::recv(socketHandle_, &probe, 1, MSG_PEEK);
        if (peeked > 0)
            DeliverReadable();
        else if (peeked == 0)
            SocketEvent(FD_CLOSE, wsa::kNone);
        else if (!WouldBlock(errno))
            SocketEvent(FD_CLOSE, SocketErrorFromErrno(errno));
        return;
    }
    default:
        WatchReads(false);
        return;
    }
}

// A read callback is never re-entered for its own socket, and after a callback
// that did not receive, no further read notification comes until a receive.
void TLumoSocket::DeliverReadable() {
    inReadCallback_ = true;
    bool received = false;
    for (int round = 0; round < kReadBurst; ++round) {
        const std::uint64_t before = receiveCount_;
        lastReceiveFilled_ = false;
        SocketEvent(FD_READ, wsa::kNone);
        if (phase_ != Phase::Connected) {
            inReadCallback_ = false;
            return;
        }
        received = receiveCount_ != before;
        if (!received || !lastReceiveFilled_)
            break;
    }
    inReadCallback_ = false;
    WatchReads(received);
    if (received && tls_ && TlsHasUnannouncedInput())
        tlsWake_->Arm();
}

void TLumoSocket::WriteReady() {
    WatchWrites(false);
    if (phase_ == Phase::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socketHandle_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error == 0)
            ConnectFinished(wsa::kNone);
        else
            OwnAttemptFailed(SocketErrorFromErrno(error));
        return;
    }
    if (phase_ != Phase::Connected)
        return;
    if (tls_)
        TlsWritable();
    else
        SocketEvent(FD_WRITE, wsa::kNone);
}

void TLumoSocket::WatchReads(bool on) {
    on = on && socketHandle_ >= 0;
    if (readNotifier_->isEnabled() != on)
        readNotifier_->setEnabled(on);
}

void TLumoSocket::WatchWrites(bool on) {
    on = on && socketHandle_ >= 0;
    if (writeNotifier_->isEnabled() != on)
        writeNotifier_->setEnabled(on);
}

} // namespace lumo
