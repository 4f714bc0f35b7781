// TLumoSocket's TLS half: the handshake, the certificate's trust, sends and
// receives through the channel, and the notifications while TLS runs.
#include "net/lumo_socket.h"
#include "net/tls_channel.h"
#include "net/wake_up.h"

#include <QSocketNotifier>
#include <memory>

namespace lumo {

void TLumoSocket::StartTls(const TlsClientSettings& settings, const TLumoSocket* resumeSessionOf) {
    if (phase_ != Phase::Connected || tls_) {
        lastError_ = tls_ ? wsa::kEISCONN : wsa::kENOTCONN;
        return;
    }
    peerCertificate_ = {};
    tlsFailureText_.clear();
    SocketError error = wsa::kNone;
    tls_ =
        TlsChannel::Create(socketHandle_, settings, resumeSessionOf ? resumeSessionOf->tls_.get() : nullptr,
                           error, tlsFailureText_);
    if (!tls_) {
        lastError_ = error;
        return;
    }
    if (!tlsWake_)
        tlsWake_ = std::make_unique<WakeUp>(Callback<>::Member<&TLumoSocket::TlsPendingWake>(this));
    tlsPhase_ = TlsPhase::Handshaking;
    writeOwed_ = false;
    readWaitsForWrite_ = false;
    lastError_ = wsa::kNone;
    WatchReads(true);
    WatchWrites(true); // the first flight leaves from the event loop, like every outcome
    StartTimeOut(timeOutConnect_);
}

void TLumoSocket::AcceptPeerCertificate() {
    if (tlsPhase_ != TlsPhase::AwaitingTrust)
        return;
    tls_->TrustCertificate();
    lastError_ = wsa::kNone;
    OpenTlsStream();
}

bool TLumoSocket::TlsSessionReused() const {
    return tls_ && tls_->SessionReused();
}

void TLumoSocket::ContinueHandshake() {
    const TlsChannel::Status status = tls_->Handshake();
    if (tls_->OutputPending())
        WatchWrites(true);
    switch (status) {
    case TlsChannel::Status::Done:
        HandshakeFinished();
        return;
    case TlsChannel::Status::WantRead:
        WatchReads(true);
        return;
    case TlsChannel::Status::WantWrite:
        WatchWrites(true);
        return;
    case TlsChannel::Status::PeerClosed:
    case TlsChannel::Status::Failed:
        HandshakeFailed();
        return;
    }
}

void TLumoSocket::HandshakeFinished() {
    KillTimer();
    const bool trusted = tls_->CheckCertificate();
    peerCertificate_ = tls_->Certificate();
    if (trusted) {
        lastError_ = wsa::kNone;
        OpenTlsStream();
    } else {
        tlsPhase_ = TlsPhase::AwaitingTrust;
        WatchReads(false);
        lastError_ = tls::kCertificateRejected;
        tlsFailureText_ = peerCertificate_.problem;
    }
    OnTlsHandshake(this);
}

// As after a failed connect the socket is of no more use: unless the callback
// closed it (or opened another), it is closed when the callback returns.
void TLumoSocket::HandshakeFailed() {
    KillTimer();
    lastError_ = tls_->Failure() != wsa::kNone ? tls_->Failure() : tls::kHandshakeFailed;
    tlsFailureText_ = tls_->FailureText().empty() ? std::string("the peer ended TLS during the handshake")
                                                  : tls_->FailureText();
    const std::uint64_t failing = socketGeneration_;
    OnTlsHandshake(this);
    if (socketGeneration_ == failing && socketHandle_ >= 0) {
        const SocketError error = lastError_;
        CloseHandle();
        lastError_ = error;
    }
}

void TLumoSocket::OpenTlsStream() {
    tlsPhase_ = TlsPhase::Established;
    WatchReads(true);
    writeOwed_ = true; // the first write notification, as after a connect
    WatchWrites(true);
    if (TlsHasUnannouncedInput())
        tlsWake_->Arm();
}

int TLumoSocket::SendTls(const void* bytes, int length, bool moreFollows) {
    if (length <= 0)
        return 0;
    if (tlsPhase_ != TlsPhase::Established) {
        lastError_ = wsa::kNone;
        writeOwed_ = true;
        return 0;
    }
    int accepted = 0;
    const TlsChannel::Status status = tls_->Write(bytes, length, moreFollows, accepted);
    if (tls_->OutputPending())
        WatchWrites(true); // the rest leaves in the background
    if (status == TlsChannel::Status::Failed) {
        NoteTlsFailure();
        return 0;
    }
    lastError_ = wsa::kNone;
    if (accepted == 0) {
        writeOwed_ = true;
        WatchWrites(true);
    }
    return accepted;
}

int TLumoSocket::ReceiveTls(void* buffer, int capacity) {
    lastReceiveFilled_ = false;
    if (tlsPhase_ != TlsPhase::Established) {
        lastError_ = wsa::kNone;
        return 0;
    }
    int received = 0;
    const TlsChannel::Status status = tls_->Read(buffer, capacity, false, received);
    if (tls_->OutputPending())
        WatchWrites(true);
    if (phase_ == Phase::Connected && !inReadCallback_) {
        WatchReads(true);
        if (TlsHasUnannouncedInput())
            tlsWake_->Arm();
    }
    lastReceiveFilled_ = received == capacity && capacity > 0;
    if (received > 0) {
        lastError_ = wsa::kNone;
        return received;
    }
    lastError_ = wsa::kNone; // nothing now, or the peer's close_notify
    if (status == TlsChannel::Status::Failed) {
        NoteTlsFailure();
    } else if (status == TlsChannel::Status::WantWrite) {
        readWaitsForWrite_ = true;
        WatchWrites(true);
    }
    return 0;
}

void TLumoSocket::NoteTlsFailure() {
    lastError_ = tls_->Failure();
    tlsFailureText_ = tls_->FailureText();
}

// Readable while TLS runs: the handshake goes on, or a probe tells data from
// the peer's close_notify, a cut or a damaged record.
void TLumoSocket::TlsReadable() {
    if (tlsPhase_ == TlsPhase::Handshaking) {
        ContinueHandshake();
        return;
    }
    if (tlsPhase_ != TlsPhase::Established) {
        WatchReads(false); // nothing moves before the caller trusts the certificate
        return;
    }
    char probe = 0;
    int peeked = 0;
    const TlsChannel::Status status = tls_->Read(&probe, 1, true, peeked);
    if (tls_->OutputPending())
        WatchWrites(true);
    switch (status) {
    case TlsChannel::Status::Done:
        DeliverReadable();
        return;
    case TlsChannel::Status::WantRead:
        return; // the rest of a record is on its way
    case TlsChannel::Status::WantWrite:
        WatchReads(false);
        readWaitsForWrite_ = true;
        WatchWrites(true);
        return;
    case TlsChannel::Status::PeerClosed:
        SocketEvent(FD_CLOSE, wsa::kNone);
        return;
    case TlsChannel::Status::Failed:
        tlsFailureText_ = tls_->FailureText();
        SocketEvent(FD_CLOSE, tls_->Failure());
        return;
    }
}

void TLumoSocket::TlsWritable() {
    if (!tls_->Flush()) {
        WatchWrites(true);
        return;
    }
    if (tlsPhase_ == TlsPhase::Handshaking) {
        ContinueHandshake();
        return;
    }
    if (tlsPhase_ != TlsPhase::Established)
        return;
    if (readWaitsForWrite_) {
        readWaitsForWrite_ = false;
        WatchReads(true);
    }
    if (writeOwed_) {
        writeOwed_ = false;
        SocketEvent(FD_WRITE, wsa::kNone);
    }
}

// What TLS has taken off the socket already, which no poll would announce:
// decrypted bytes, records not yet opened, or the end (close_notify, or a
// failure) that a receive met.
bool TLumoSocket::TlsHasUnannouncedInput() const {
    return tls_->InputHeld();
}

void TLumoSocket::TlsPendingWake() {
    if (tls_ && tlsPhase_ == TlsPhase::Established && readNotifier_->isEnabled() && TlsHasUnannouncedInput())
        ReadReady();
}

} // namespace lumo
