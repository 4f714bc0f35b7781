#include "net/tls_channel.h"

#include "net/socket_address.h"
#include "net/tls_context.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace lumo {
namespace {

constexpr int kMaxRecordPlaintext = TlsChannel::kMaxRecordPlaintext;
// Room a record needs in the ring beyond its plaintext: header, tag, padding, and a key update beside it.
constexpr int kRecordRoom = kMaxRecordPlaintext + 1024;
constexpr std::size_t kRingBytes = 4 * kRecordRoom;

bool IsNumericAddress(const std::string& host) {
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || SocketAddress::FromIpv6Text(host).has_value();
}

// Sets the name the certificate must carry; only names, never addresses, are announced to the server.
// Names are matched against the subjectAltName alone: a common name that looks like a host name names
// nothing (RFC 6125), as browsers see it too.
bool NameTheHost(SSL* ssl, const std::string& host) {
    if (IsNumericAddress(host)) {
        std::string address = host.substr(host.front() == '[' ? 1 : 0);
        address = address.substr(0, address.find_first_of("%]"));
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.c_str()) == 1;
    }
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
}

std::string ReasonText(unsigned long error) {
    const char* reason = error ? ERR_reason_error_string(error) : nullptr;
    return reason ? reason : "TLS error";
}

} // namespace

std::unique_ptr<TlsChannel> TlsChannel::Create(int handle, const TlsClientSettings& settings,
                                               const TlsChannel* resumeFrom, SocketError& error,
                                               std::string& problem) {
    SSL_CTX* context = ClientTlsContext(settings.caFile, problem);
    if (!context) {
        error = tls::kTrustUnavailable;
        return nullptr;
    }
    ERR_clear_error();
    SSL* ssl = SSL_new(context);
    BIO* internal = nullptr;
    BIO* network = nullptr;
    if (!ssl || BIO_new_bio_pair(&internal, kRingBytes, &network, kRingBytes) != 1) {
        SSL_free(ssl);
        error = wsa::kENOBUFS;
        problem = ReasonText(ERR_get_error());
        return nullptr;
    }
    std::unique_ptr<TlsChannel> channel(new TlsChannel(handle, ssl, network, settings));
    BIO* reader = channel->reader_.MakeBio();
    if (!reader) {
        BIO_free(internal);
        error = wsa::kENOBUFS;
        problem = ReasonText(ERR_get_error());
        return nullptr;
    }
    SSL_set_bio(ssl, reader, internal);
    SSL_set_connect_state(ssl);
    if (settings.hostName.empty() || !NameTheHost(ssl, settings.hostName)) {
        error = wsa::kEINVAL;
        problem = "no host name to check the certificate against";
        return nullptr;
    }
    if (resumeFrom) {
        if (SSL_SESSION* session = SSL_get1_session(resumeFrom->ssl_)) {
            SSL_set_session(ssl, session);
            SSL_SESSION_free(session);
        }
        channel->tiedToOrigin_ = true;
        channel->resumedTrusted_ = resumeFrom->trusted_;
        channel->resumedCertificate_ = resumeFrom->certificate_;
    }
    error = wsa::kNone;
    return channel;
}

TlsChannel::TlsChannel(int handle, SSL* ssl, BIO* network, const TlsClientSettings& settings)
    : handle_(handle), reader_(handle), ssl_(ssl), network_(network), settings_(settings) {}

TlsChannel::~TlsChannel() {
    SSL_free(ssl_);
    BIO_free(network_);
}

TlsChannel::Status TlsChannel::Handshake() {
    if (failure_)
        return Status::Failed;
    ERR_clear_error();
    errno = 0; // a cut reads as an error without errno
    const int result = SSL_do_handshake(ssl_);
    const int savedErrno = errno;
    handshakeDone_ = result == 1;
    const Status status = handshakeDone_ ? Status::Done : Outcome(result, savedErrno);
    Flush(); // our next flight, or the alert that ends it all
    return failure_ ? Status::Failed : status;
}

bool TlsChannel::CheckCertificate() {
    if (resumedTrusted_ && SessionReused()) {
        certificate_ = resumedCertificate_;
        trusted_ = true;
        return true;
    }
    certificate_ = {};
    X509* peer = SSL_get0_peer_certificate(ssl_);
    if (!peer) {
        certificate_.problem = "the server sent no certificate";
        trusted_ = false;
        return false;
    }
    certificate_ = DescribeCertificate(peer);
    const long verification = SSL_get_verify_result(ssl_);
    certificate_.verified = verification == X509_V_OK;
    if (!certificate_.verified)
        certificate_.problem = X509_verify_cert_error_string(verification);
    if (tiedToOrigin_) {
        // Whoever else holds a certificate that verifies for the name (a misissued one, a shared wildcard)
        // could answer this connection in the origin's place: only the origin's own certificate will do.
        trusted_ = resumedTrusted_ &&
                   SameFingerprint(certificate_.sha256Fingerprint, resumedCertificate_.sha256Fingerprint);
        if (!trusted_)
            certificate_.problem = kNotTheOriginsCertificate;
        return trusted_;
    }
    trusted_ = certificate_.verified ||
               SameFingerprint(certificate_.sha256Fingerprint, settings_.trustedFingerprint);
    return trusted_;
}

TlsChannel::Status TlsChannel::Read(void* buffer, int capacity, bool peek, int& received) {
    received = 0;
    if (failure_)
        return Status::Failed;
    if (capacity <= 0)
        return Status::Done;
    char* into = static_cast<char*>(buffer);
    Status status = Status::Done;
    // A record per call: on until the buffer is full, or the socket would block, or the stream ended.
    while (received < capacity) {
        ERR_clear_error();
        errno = 0; // a cut reads as an error without errno
        const int result =
            peek ? SSL_peek(ssl_, into, capacity) : SSL_read(ssl_, into + received, capacity - received);
        const int savedErrno = errno;
        if (result <= 0) {
            status = Outcome(result, savedErrno);
            break;
        }
        received += result;
        if (peek)
            break;
    }
    Flush(); // a read may have an answer to send (a key update, an alert)
    return received > 0 ? Status::Done : status;
}

TlsChannel::Status TlsChannel::Write(const void* bytes, int length, bool moreFollows, int& accepted) {
    accepted = 0;
    if (failure_)
        return Status::Failed;
    Flush(moreFollows);
    const char* data = static_cast<const char*>(bytes);
    while (accepted < length && !failure_) {
        if (gatheredLength_ == kMaxRecordPlaintext && !EncryptGathered()) {
            SendRing(true);
            if (!EncryptGathered())
                break; // the ring is full until the socket takes some of it
        }
        const int take = std::min(length - accepted, kMaxRecordPlaintext - gatheredLength_);
        std::memcpy(gathered_.data() + gatheredLength_, data + accepted, static_cast<std::size_t>(take));
        gatheredLength_ += take;
        accepted += take;
    }
    if (!moreFollows)
        pushGathered_ = true;
    Flush(moreFollows);
    if (failure_)
        return Status::Failed;
    return accepted == 0 && length > 0 ? Status::WantWrite : Status::Done;
}

// The gathered bytes as one record into the ring; false while the ring has no room for it.
bool TlsChannel::EncryptGathered() {
    if (gatheredLength_ == 0)
        return true;
    if (BIO_ctrl_get_write_guarantee(SSL_get_wbio(ssl_)) < static_cast<std::size_t>(kRecordRoom))
        return false;
    ERR_clear_error();
    errno = 0; // a cut reads as an error without errno
    const int result = SSL_write(ssl_, gathered_.data(), gatheredLength_);
    const int savedErrno = errno;
    if (result <= 0) {
        Outcome(result, savedErrno);
        return false;
    }
    gatheredLength_ = 0;
    pushGathered_ = false;
    return true;
}

bool TlsChannel::Flush(bool moreFollows) {
    for (;;) {
        const bool pushing = pushGathered_ && gatheredLength_ > 0;
        const bool drained = SendRing(moreFollows || pushing);
        if (!pushing)
            return drained;
        if (!EncryptGathered())
            return false;
    }
}

bool TlsChannel::SendRing(bool moreFollows) {
    char* data = nullptr;
    int available = 0;
    while ((available = BIO_nread0(network_, &data)) > 0) {
        const bool last = static_cast<std::size_t>(available) >= BIO_ctrl_pending(network_);
        const int flags = MSG_NOSIGNAL | (moreFollows || !last ? MSG_MORE : 0);
        const ssize_t sent = ::send(handle_, data, static_cast<std::size_t>(available), flags);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return false;
        if (sent < 0) {
            // The peer is gone: what waits can never be delivered.
            if (!failure_)
                Fail(SocketErrorFromErrno(errno), std::strerror(errno));
            while ((available = BIO_nread0(network_, &data)) > 0)
                BIO_nread(network_, &data, available);
            gatheredLength_ = 0;
            return true;
        }
        BIO_nread(network_, &data, static_cast<int>(sent));
    }
    return true;
}

bool TlsChannel::OutputPending() const {
    return BIO_ctrl_pending(network_) > 0 || (pushGathered_ && gatheredLength_ > 0);
}

bool TlsChannel::InputHeld() const {
    return SSL_pending(ssl_) > 0 || reader_.Held() > 0 || InputEnded();
}

bool TlsChannel::Close() {
    if (failure_ || !handshakeDone_)
        return true; // a handshake broken off has nothing worth delivering
    pushGathered_ = true;
    if (gatheredLength_ > 0 && !Flush())
        return failure_ != wsa::kNone;
    if (!shutdownSent_ || shutdownStuck_) {
        Flush(); // room for the alert
        ERR_clear_error();
        const int result = SSL_shutdown(ssl_);
        shutdownSent_ = true;
        shutdownStuck_ = result < 0 && SSL_get_error(ssl_, result) == SSL_ERROR_WANT_WRITE;
    }
    const bool flushed = Flush();
    return failure_ != wsa::kNone || (flushed && !shutdownStuck_);
}

bool TlsChannel::SessionReused() const {
    return SSL_session_reused(ssl_) == 1;
}

TlsChannel::Status TlsChannel::Outcome(int result, int savedErrno) {
    const int code = SSL_get_error(ssl_, result);
    switch (code) {
    case SSL_ERROR_WANT_READ:
        return Status::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return Status::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        peerClosed_ = true;
        return Status::PeerClosed;
    default:
        break;
    }
    const bool handshaking = !handshakeDone_;
    const unsigned long error = ERR_peek_last_error();
    if (code == SSL_ERROR_SYSCALL && savedErrno != 0) {
        Fail(SocketErrorFromErrno(savedErrno), std::strerror(savedErrno));
    } else if (code == SSL_ERROR_SYSCALL || ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        // A close without close_notify: on an established connection the data may be cut short.
        if (handshaking)
            Fail(tls::kHandshakeFailed, "the peer closed the connection during the TLS handshake");
        else
            Fail(wsa::kECONNRESET, "the peer closed the connection without ending TLS");
    } else {
        Fail(handshaking ? tls::kHandshakeFailed : tls::kFailed, ReasonText(error));
    }
    ERR_clear_error();
    return Status::Failed;
}

void TlsChannel::Fail(SocketError error, std::string text) {
    failure_ = error;
    failureText_ = std::move(text);
}

} // namespace lumo
