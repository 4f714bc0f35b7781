/*
 * Runs the client side of TLS over a socket that the caller owns and keeps open for the life of
 * the stream. Connect performs the handshake, optionally resuming another stream's session, and
 * returns an object that owns the OpenSSL context and connection. Whenever OpenSSL cannot go on,
 * Await waits for the direction it asks for and the same call is repeated, in the handshake as in
 * Read, Write and Shutdown. The timeout applies to each such wait, not to the operation as a
 * whole.
 */
#include "tests/support/blocking_tls_stream.h"

#include "base/hex.h"
#include "tests/support/posix_socket.h"

#include <arpa/inet.h>
#include <csignal>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>

namespace lumo::test {

namespace {

// Reports the oldest error in OpenSSL's per-thread queue and empties the rest, so that leftovers
// cannot be blamed on a later call.
std::string OpensslError(const std::string& what) {
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return what + ": " + text;
}

bool IsAddress(const std::string& host) {
    // 16 bytes are enough for an IPv6 address, the larger of the two; the bytes themselves are not
    // used.
    unsigned char bytes[16];
    return inet_pton(AF_INET, host.c_str(), bytes) == 1 || inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

} // namespace

std::unique_ptr<BlockingTlsStream> BlockingTlsStream::Connect(int fd, const std::string& caFile,
                                                              const std::string& host,
                                                              const BlockingTlsStream* resumeFrom,
                                                              int timeoutMs, std::string* error) {
    // OpenSSL writes to the socket without MSG_NOSIGNAL: a write to a server that left must fail, not end
    // the test.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        *error = OpensslError("SSL_CTX_new");
        return nullptr;
    }
    if (!caFile.empty() && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
        *error = OpensslError("loading " + caFile);
        SSL_CTX_free(context);
        return nullptr;
    }
    // Verified, but not enforced: the checks want to see what a client would conclude.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL* ssl = SSL_new(context);
    // Takes ownership of both objects even when SSL_new failed. Every return from here on frees
    // them through the destructor, for which a null ssl is harmless.
    std::unique_ptr<BlockingTlsStream> stream(new BlockingTlsStream(fd, context, ssl));
    if (!ssl) {
        *error = OpensslError("SSL_new");
        return nullptr;
    }
    // Certificates list addresses and DNS names as different kinds of entries, so an address given
    // as a host name would not match. A mismatch shows up in VerifyResult.
    X509_VERIFY_PARAM* check = SSL_get0_param(ssl);
    if (IsAddress(host))
        X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str());
    else
        X509_VERIFY_PARAM_set1_host(check, host.c_str(), 0);
    if (resumeFrom) {
        // SSL_get1_session adds a reference and SSL_set_session takes one of its own, so ours is
        // released at once. If there is no session to offer, the handshake is simply a full one.
        if (SSL_SESSION* session = SSL_get1_session(resumeFrom->ssl_)) {
            SSL_set_session(ssl, session);
            SSL_SESSION_free(session);
        }
    }
    // SSL_set_fd does not pass on ownership: freeing the SSL object leaves the descriptor open for
    // the caller to close.
    SSL_set_fd(ssl, fd);
    for (;;) {
        const int result = SSL_connect(ssl);
        if (result == 1)
            return stream;
        // Await's message is prefixed, so that a failed handshake can be told from a failure in a
        // later read or write.
        if (!stream->Await(result, timeoutMs, error)) {
            *error = "TLS handshake: " + *error;
            return nullptr;
        }
    }
}

BlockingTlsStream::~BlockingTlsStream() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
}

// `result` must come from the latest call on ssl_, with no other OpenSSL call between, because
// SSL_get_error also looks at the error queue. True means that the same call is to be repeated.
bool BlockingTlsStream::Await(int result, int timeoutMs, std::string* error) {
    short events = 0;
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
        // The direction can differ from the caller's: a write may first have to read protocol
        // messages, and a read may have to send some.
        events = POLLIN;
        break;
    case SSL_ERROR_WANT_WRITE:
        events = POLLOUT;
        break;
    default:
        *error = OpensslError("TLS failed");
        return false;
    }
    if (WaitFor(fd_, events, timeoutMs) != Readiness::Ready) {
        *error = "timed out after " + std::to_string(timeoutMs) + " ms";
        return false;
    }
    return true;
}

// Returns the number of bytes, 0 at the end of the stream, or -1 with `error` set when waiting
// fails.
ssize_t BlockingTlsStream::Read(char* buffer, std::size_t capacity, int timeoutMs, std::string* error) {
    for (;;) {
        std::size_t got = 0;
        const int result = SSL_read_ex(ssl_, buffer, capacity, &got);
        if (result == 1)
            return static_cast<ssize_t>(got);
        const int reason = SSL_get_error(ssl_, result);
        if (reason == SSL_ERROR_ZERO_RETURN || reason == SSL_ERROR_SYSCALL || reason == SSL_ERROR_SSL) {
            // The end: close_notify, or a cut without it (which vsftpd's data connections may make).
            ERR_clear_error();
            return 0;
        }
        if (!Await(result, timeoutMs, error))
            return -1;
    }
}

bool BlockingTlsStream::Write(std::string_view bytes, int timeoutMs, std::string* error) {
    while (!bytes.empty()) {
        std::size_t written = 0;
        // After a wait OpenSSL expects the same data again. `bytes` moves on only after a success,
        // so the repeated call passes the same arguments.
        const int result = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written);
        if (result == 1) {
            bytes.remove_prefix(written);
            continue;
        }
        if (!Await(result, timeoutMs, error))
            return false;
    }
    return true;
}

void BlockingTlsStream::Shutdown(int timeoutMs) {
    std::string ignored;
    // A result of 0 means that our close_notify is sent and the server's has not come yet. That
    // ends the loop as well, so the server's answer is not waited for.
    for (int result = SSL_shutdown(ssl_); result < 0; result = SSL_shutdown(ssl_))
        if (!Await(result, timeoutMs, &ignored))
            return;
}

long BlockingTlsStream::VerifyResult() const {
    return SSL_get_verify_result(ssl_);
}

bool BlockingTlsStream::SessionReused() const {
    return SSL_session_reused(ssl_) == 1;
}

// Empty when the server has presented no certificate, as before a completed handshake.
std::string BlockingTlsStream::PeerFingerprint() const {
    X509* certificate = SSL_get1_peer_certificate(ssl_);
    if (!certificate)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    // SSL_get1_peer_certificate returned a reference of our own, which must be released; the
    // digest no longer needs it.
    X509_free(certificate);
    std::string text;
    // A SHA-256 digest has 32 bytes, and a colon precedes each but the first, which gives 95
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        AppendHexByte(text, digest[i]);
    }
    return text;
}

} // namespace lumo::test
