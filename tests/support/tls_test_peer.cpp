/*
 * Plays the server end of TLS connections, well-behaved or not, with OpenSSL on blocking sockets.
 * Start prepares the context and the listener, and a thread then accepts connections;
 * ServeConnectionTo dials out instead. Both ways lead to Adopt, which records the socket and gives
 * it a thread of its own. That thread runs Play, which picks the scenario from options_ and either
 * stays in clear text or does a handshake first. mutex_ guards the connection list, the command
 * log and the release flag that some scenarios wait for.
 */
#include "tests/support/tls_test_peer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {
namespace {

constexpr int kBlock = 16384;
constexpr char kSessionContext[] = "lumo-tls-test-peer";

// Each SSL_write of up to 16384 bytes goes out as one record, so recordSize sets how the data is
// cut: 40000 bytes by default make records of 16384, 16384 and 7232.
bool WriteAll(SSL* ssl, const char* data, std::size_t size, std::size_t recordSize = kBlock) {
    while (size > 0) {
        const int written = SSL_write(ssl, data, static_cast<int>(std::min(size, recordSize)));
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// send may take only part of the data, hence the loop. A size of 0 succeeds without sending, which
// SendSealed needs when the split is at 0.
bool SendRaw(int connection, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(connection, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads what the client still sends until it closes, so that closing here sends no reset.
void DrainUntilClosed(int connection) {
    char buffer[kBlock];
    while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
}

bool MakeAddress(const std::string& text, std::uint16_t port, sockaddr_storage& address, socklen_t& length) {
    address = {};
    if (text.find(':') != std::string::npos) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        length = sizeof v6;
        return inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1;
    }
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    length = sizeof v4;
    return inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1;
}

// A command line in clear, read a byte at a time so that nothing of the TLS handshake after it is taken.
bool ReadClearLine(int connection, std::string& line) {
    line.clear();
    char byte = 0;
    // The line is complete only at "\n", and a "\r" before it is dropped: "AUTH TLS\r\n" gives
    // "AUTH TLS". False means the client closed or the read failed first.
    while (::recv(connection, &byte, 1, 0) == 1) {
        if (byte == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        line.push_back(byte);
    }
    return false;
}

std::string UsualFtpReply(const std::string& verb) {
    static const std::map<std::string, std::string> replies = {
        {"USER", "331 Password required\r\n"},
        {"PASS", "230 Logged in\r\n"},
        {"PBSZ", "200 PBSZ=0\r\n"},
        {"PROT", "200 Protection level set\r\n"},
        {"SYST", "215 UNIX Type: L8\r\n"},
        {"QUIT", "221 Goodbye\r\n"},
    };
    // Verbs match exactly, in capitals; others get the 502 reply.
    const auto found = replies.find(verb);
    return found != replies.end() ? found->second : "502 Command not implemented\r\n";
}

} // namespace

bool TlsTestPeer::Start(const Options& options, std::string* error) {
    // Copied before any thread starts, so the server threads can read it without the lock.
    options_ = options;
    std::signal(SIGPIPE, SIG_IGN); // writes to a client that left must fail, not end the test
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_, options.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        char text[256] = "cannot make the server context";
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        *error = text;
        return false;
    }
    // Zero leaves the library's own highest version in place.
    if (options.maxVersion)
        SSL_CTX_set_max_proto_version(context_, options.maxVersion);
    // Sessions are tied to this identifier, which a server needs for resuming them reliably. The
    // closing null is left out of its length.
    SSL_CTX_set_session_id_context(context_, reinterpret_cast<const unsigned char*>(kSessionContext),
                                   sizeof kSessionContext - 1);
    // All three are needed: the cache serves session IDs, the option stops the tickets of TLS 1.2,
    // and TLS 1.3 would still send tickets unless their number is zero.
    if (!options.resumption) {
        SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
        SSL_CTX_set_options(context_, SSL_OP_NO_TICKET);
        SSL_CTX_set_num_tickets(context_, 0);
    }

    const bool ipv6 = options.address.find(':') != std::string::npos;
    sockaddr_storage address{};
    socklen_t length = 0;
    MakeAddress(options.address, options.port, address, length);
    listener_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1; // a port given may still have connections of an earlier listener winding down
    if (listener_ >= 0)
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 8) != 0) {
        *error = "cannot listen on " + options.address + ": " + std::strerror(errno);
        return false;
    }
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    // Read back from the socket, because with port 0 the system picks the number.
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                       : reinterpret_cast<sockaddr_in&>(address).sin_port);
    // Started last, since the new thread uses the listener, the context and the options at once.
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// The order matters. stopping_ makes Adopt refuse newcomers, Release frees the waiting scenarios,
// and the acceptor is joined before the connections are walked. Sockets are shut down to wake
// their threads but closed only after the joins, so that no thread uses a descriptor number
// already given to something else. It also works after a Start that failed halfway.
TlsTestPeer::~TlsTestPeer() {
    stopping_ = true;
    Release();
    if (listener_ >= 0)
        ::shutdown(listener_, SHUT_RDWR); // wakes the blocked accept
    if (acceptor_.joinable())
        acceptor_.join();
    {
        // The lock is dropped before the joins below, because a server thread may need it to note
        // a command or leave WaitForRelease.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const int connection : connections_)
            ::shutdown(connection, SHUT_RDWR); // wakes blocked reads and writes
    }
    for (std::thread& server : servers_)
        server.join();
    for (const int connection : connections_)
        ::close(connection);
    if (listener_ >= 0)
        ::close(listener_);
    SSL_CTX_free(context_);
}

void TlsTestPeer::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag stays set, so one call frees all present and later waiters.
    release_ = true;
    released_.notify_all();
}

void TlsTestPeer::WaitForRelease() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Testing the flag covers a Release that came before this wait.
    released_.wait(lock, [this] { return release_; });
}

// Only the TCP direction is reversed: this end connects, yet it still acts as the TLS server,
// since the socket goes through Adopt like an accepted one.
bool TlsTestPeer::ServeConnectionTo(const std::string& address, std::uint16_t port, std::string* error) {
    sockaddr_storage peer{};
    socklen_t length = 0;
    if (!MakeAddress(address, port, peer, length)) {
        *error = "not an address: " + address;
        return false;
    }
    const int connection = ::socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The message is built before the close, which could change errno.
    if (connection < 0 || ::connect(connection, reinterpret_cast<sockaddr*>(&peer), length) != 0) {
        *error =
            "cannot connect to " + address + " port " + std::to_string(port) + ": " + std::strerror(errno);
        if (connection >= 0)
            ::close(connection);
        return false;
    }
    Adopt(connection);
    return true;
}

std::vector<std::string> TlsTestPeer::Commands() const {
    // Returns a copy, as server threads may still be adding commands.
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void TlsTestPeer::NoteCommand(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(line);
}

void TlsTestPeer::AcceptLoop() {
    while (!stopping_) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The destructor's shutdown of the listener makes accept4 fail, which ends the thread.
        if (connection < 0)
            return;
        Adopt(connection);
    }
}

void TlsTestPeer::Adopt(int connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested under the lock that the destructor takes to walk the connections: a socket is either
    // in the list by then, or closed here and given no thread.
    if (stopping_) {
        ::close(connection);
        return;
    }
    connections_.push_back(connection);
    servers_.emplace_back([this, connection] { Serve(connection); });
}

void TlsTestPeer::Serve(int connection) {
    // Counted once the scenario is over; the socket itself stays open until the destructor closes
    // it.
    Play(connection);
    ++connectionsEnded_;
}

void TlsTestPeer::Play(int connection) {
    char buffer[kBlock];
    switch (options_.behaviour) {
    // Takes the start of the client's handshake, then ends the sending side without an answer, so
    // the client sees the stream end mid-handshake.
    case Behaviour::CutHandshake:
        ::recv(connection, buffer, sizeof buffer, 0);
        ::shutdown(connection, SHUT_WR);
        DrainUntilClosed(connection);
        return;
    // The client gets readable text where it expects a TLS record.
    case Behaviour::Garbage: {
        ::recv(connection, buffer, sizeof buffer, 0);
        const char text[] = "220 Welcome. This is plain text, not TLS.\r\n";
        ::send(connection, text, sizeof text - 1, MSG_NOSIGNAL);
        ::shutdown(connection, SHUT_WR);
        DrainUntilClosed(connection);
        return;
    }
    // Never answers, so the client's handshake stays pending until it gives up or this object
    // goes.
    case Behaviour::Silent:
        DrainUntilClosed(connection);
        return;
    case Behaviour::ExplicitFtp:
        ServeFtp(connection);
        return;
    // The remaining behaviours begin with a handshake and are told apart in ServeTls.
    default:
        ServeTls(connection);
        return;
    }
}

void TlsTestPeer::ServeTls(int connection) {
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, connection);
    // SSL_set_fd does not hand over the socket, so SSL_free here and below leaves it open for the
    // destructor.
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return;
    }
    ++handshakes_;
    // Counted on top of handshakes_, so a full and then a resumed connection give 2 handshakes and
    // 1 resumed.
    if (SSL_session_reused(ssl))
        ++resumed_;
    switch (options_.behaviour) {
    case Behaviour::Echo:
        Echo(ssl);
        break;
    case Behaviour::Sink:
        Sink(ssl);
        break;
    case Behaviour::SendThenCloseNotify:
        SendPayloadThenEnd(ssl, connection, true);
        break;
    case Behaviour::SendThenCut:
        SendPayloadThenEnd(ssl, connection, false);
        break;
    default:
        break;
    }
    SSL_free(ssl);
}

void TlsTestPeer::ServeFtp(int connection) {
    const std::string greeting = "220 TLS test peer\r\n";
    std::string line;
    if (!SendRaw(connection, greeting.data(), greeting.size()) || !ReadClearLine(connection, line))
        return;
    NoteCommand(line);
    // Exactly one command is read in clear. Anything but "AUTH TLS" gets the 530 reply, after
    // which the connection is only drained.
    const std::string answer = line == "AUTH TLS" ? "234 Go ahead\r\n" : "530 AUTH TLS first\r\n";
    if (!SendRaw(connection, answer.data(), answer.size()) || line != "AUTH TLS") {
        DrainUntilClosed(connection);
        return;
    }
    // The 234 reply must be out before this, as the client starts its handshake on receiving it.
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, connection);
    if (SSL_accept(ssl) == 1) {
        ++handshakes_;
        AnswerFtpCommands(ssl);
    }
    SSL_free(ssl);
}

// Commands need not line up with records. pending keeps what has arrived, so "USER a\r\nPASS
// b\r\n" in one read gives two replies in turn, and half a line waits for the rest.
void TlsTestPeer::AnswerFtpCommands(SSL* ssl) {
    std::string pending;
    char buffer[kBlock];
    for (;;) {
        const std::size_t end = pending.find("\r\n");
        if (end == std::string::npos) {
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            if (got <= 0)
                return;
            pending.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        NoteCommand(line);
        // Without a space, find gives npos and the whole line is the verb: "PBSZ 0" gives "PBSZ",
        // "QUIT" stays "QUIT".
        const std::string verb = line.substr(0, line.find(' '));
        const auto scripted = options_.ftpReplies.find(verb);
        // A scripted reply wins over the usual one. An empty scripted reply sends nothing, which
        // leaves the client waiting.
        const std::string reply =
            scripted != options_.ftpReplies.end() ? scripted->second : UsualFtpReply(verb);
        if (!WriteAll(ssl, reply.data(), reply.size()))
            return;
        // QUIT ends the session even when its reply was scripted.
        if (verb == "QUIT") {
            SSL_shutdown(ssl);
            return;
        }
    }
}

void TlsTestPeer::Echo(SSL* ssl) {
    char buffer[kBlock];
    for (;;) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) {
            // Only a close_notify from the client gives this code; a connection that is merely cut
            // is not counted.
            if (SSL_get_error(ssl, got) == SSL_ERROR_ZERO_RETURN) {
                ++clientCloseNotifies_;
                SSL_shutdown(ssl);
            }
            return;
        }
        if (!WriteAll(ssl, buffer, static_cast<std::size_t>(got)))
            return;
    }
}

void TlsTestPeer::Sink(SSL* ssl) {
    // Nothing is read until Release, so a client that keeps sending fills the socket buffers and
    // finds its writes blocked.
    WaitForRelease();
    char buffer[kBlock];
    for (;;) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) {
            if (SSL_get_error(ssl, got) == SSL_ERROR_ZERO_RETURN)
                ++clientCloseNotifies_;
            return;
        }
        sinkBytes_ += got;
    }
}

void TlsTestPeer::SendPayloadThenEnd(SSL* ssl, int connection, bool closeNotify) {
    // A splitAt of 0 or more asks for the ciphertext to be cut at that byte; a negative one sends
    // it record by record.
    if (options_.splitAt >= 0) {
        SendSealed(ssl, connection, closeNotify);
        return;
    }
    if (!WriteAll(ssl, options_.payload.data(), options_.payload.size(), options_.recordSize))
        return;
    // The two ends a client must tell apart: a close_notify with TCP still open, or the end of TCP
    // without a close_notify, which looks like truncated data.
    if (closeNotify)
        SSL_shutdown(ssl); // and TCP stays open until the client closes
    else
        ::shutdown(connection, SHUT_WR);
    ++payloadsSent_;
    // Raw bytes are enough here, since what the client still sends is thrown away undecrypted.
    DrainUntilClosed(connection);
}

// The records and the close_notify are made in memory first, so that the client's socket gets them
// together, cut where the test says.
void TlsTestPeer::SendSealed(SSL* ssl, int connection, bool closeNotify) {
    BIO* memory = BIO_new(BIO_s_mem());
    // Only writing is redirected, and only after the handshake, so the memory holds just the
    // payload records and the close_notify.
    SSL_set0_wbio(ssl, memory); // the session owns it
    if (!WriteAll(ssl, options_.payload.data(), options_.payload.size(), options_.recordSize))
        return;
    if (closeNotify)
        SSL_shutdown(ssl);
    // Points into the memory BIO without copying, so it is valid only until the next write to the
    // BIO or SSL_free.
    char* sealed = nullptr;
    const std::size_t length = static_cast<std::size_t>(BIO_get_mem_data(memory, &sealed));
    // Counts encrypted bytes, record headers included: 3 cuts inside the first record's 5-byte
    // header. A value past the end is brought down to length, and all goes out at once.
    const std::size_t split = std::min(static_cast<std::size_t>(options_.splitAt), length);
    if (!SendRaw(connection, sealed, split))
        return;
    // The rest is held back until Release, so a test can look at the client while it has only the
    // first part.
    if (split < length) {
        WaitForRelease();
        if (!SendRaw(connection, sealed + split, length - split))
            return;
    }
    // With a close_notify, TCP is left open until the client closes.
    if (!closeNotify)
        ::shutdown(connection, SHUT_WR);
    ++payloadsSent_;
    DrainUntilClosed(connection);
}

} // namespace lumo::test
