// One TLS client session over a connected non-blocking socket.
//
// The socket is read in large pieces (net/tls_socket_reader.h): a receive
// takes whatever the socket holds, up to 256 KiB, and the session's records are
// opened from there. So bytes can be held here that no poll of the socket will
// announce any more: the decrypted rest of a record, records not yet opened,
// or the end of the stream (close_notify, or a failure) that a read met.
// InputHeld says when there are; the owner announces them itself.
// Read takes everything already decrypted or readable, record after record,
// until the caller's buffer is full or the socket has nothing more.
// Written bytes count as sent once they are held here: while the caller says
// more follows they gather into full records (a record per small send costs
// time and bytes), and records go into a fixed ring that Flush hands to the
// socket. Everything is of fixed size, made with the channel, so memory is
// bounded and nothing here allocates on the data path.
//
// The handshake always runs to its end; the certificate is judged afterwards
// (CheckCertificate), and nothing is read or written for the caller before it
// is trusted.
#pragma once

#include "net/tls_certificate.h"
#include "net/tls_settings.h"
#include "net/tls_socket_reader.h"
#include "net/winsock_errors.h"

#include <array>
#include <memory>
#include <string>

struct bio_st;
struct ssl_st;

namespace lumo {

class TlsChannel {
public:
    enum class Status { Done, WantRead, WantWrite, PeerClosed, Failed };

    // nullptr when the trust could not be loaded; error and problem say why. With resumeFrom the
    // channel belongs to the same peer as that one (an FTP data connection beside its control
    // connection): the handshake offers that channel's session, and the peer is trusted only when it
    // resumes it or shows the very certificate that channel trusted. Another certificate is refused
    // even when it verifies.
    static std::unique_ptr<TlsChannel> Create(int handle, const TlsClientSettings& settings,
                                              const TlsChannel* resumeFrom, SocketError& error,
                                              std::string& problem);
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;
    ~TlsChannel();

    Status Handshake();
    // After the handshake: describes the peer's certificate and tells whether it is trusted, that is
    // verified, or named by the trusted fingerprint; for a channel made with resumeFrom, the session
    // resumed or that channel's certificate (problem then says kNotTheOriginsCertificate).
    bool CheckCertificate();
    // The caller trusts the certificate although it did not verify.
    void TrustCertificate() { trusted_ = true; }

    // Decrypted bytes into the buffer: every record already received or readable, until the buffer
    // is full. With peek, only what the next record holds, and it stays to be read again. Done when
    // anything came; what stopped the reading then shows in InputHeld and the next Read.
    Status Read(void* buffer, int capacity, bool peek, int& received);
    // Takes as much as fits and hands on what makes records; accepted counts the bytes taken.
    // Bytes written with moreFollows wait for more, or for a write without it, or for Close.
    Status Write(const void* bytes, int length, bool moreFollows, int& accepted);
    // Hands waiting records to the socket; true once none is left.
    bool Flush(bool moreFollows = false);
    bool OutputPending() const;
    // Input taken off the socket that a Read would find without it: decrypted bytes, records not
    // yet opened, or the end that a read met.
    bool InputHeld() const;
    // The peer's close_notify was read, or reading failed: whatever the socket says, nothing more will come.
    bool InputEnded() const { return peerClosed_ || failure_ != wsa::kNone; }
    // Sends close_notify (once the handshake is over) and everything still waiting. True when all
    // of it is out, or cannot go out any more; otherwise call again when the socket is writable.
    bool Close();
    // Whether the connection can still end with close_notify: the handshake finished and nothing failed.
    bool EndsGracefully() const { return handshakeDone_ && failure_ == wsa::kNone; }

    bool SessionReused() const;
    const TlsCertificate& Certificate() const { return certificate_; }
    SocketError Failure() const { return failure_; }
    const std::string& FailureText() const { return failureText_; }

    static constexpr int kMaxRecordPlaintext = 16384;
    // The problem of a certificate refused on a channel made with resumeFrom.
    static constexpr const char* kNotTheOriginsCertificate =
        "not the certificate of the connection whose session was offered, and that session was not resumed";

private:
    TlsChannel(int handle, ssl_st* ssl, bio_st* network, const TlsClientSettings& settings);
    bool SendRing(bool moreFollows);
    bool EncryptGathered();
    Status Outcome(int result, int savedErrno);
    void Fail(SocketError error, std::string text);

    int handle_;
    TlsSocketReader reader_; // outlives ssl_, which reads through it
    ssl_st* ssl_;
    bio_st* network_; // our end of the ring; the session writes into the other
    TlsClientSettings settings_;
    // What a resumed session carries over from the channel it came from.
    bool tiedToOrigin_ = false; // made with resumeFrom: only that channel's peer is trusted
    TlsCertificate resumedCertificate_;
    bool resumedTrusted_ = false;

    TlsCertificate certificate_;
    std::array<char, kMaxRecordPlaintext> gathered_{};
    int gatheredLength_ = 0;
    bool pushGathered_ = false; // a write without moreFollows, or the close, wants them out
    bool trusted_ = false;
    bool handshakeDone_ = false;
    bool peerClosed_ = false;
    bool shutdownSent_ = false;
    bool shutdownStuck_ = false;
    SocketError failure_ = wsa::kNone;
    std::string failureText_;
};

} // namespace lumo
