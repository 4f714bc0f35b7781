// The engine's reply state machine under whatever a server may send. A TLumoFtp
// logs in to a peer in this process over loopback, starts an operation the input
// picks, and reads replies the input writes, cut where the input says. Nothing
// may crash or misbehave, and once the peer hangs up the session must end.
//
// Input: byte 0 picks the operation (its low four bits) and the way: with bit 7
// the session is explicit TLS, and the peer greets, agrees to AUTH TLS and
// completes the handshake with a certificate the engine trusts by its
// fingerprint, so that the pieces arrive through TLS; with bit 6 as well the
// pieces come in clear in place of the handshake; bit 5 ends TLS with
// close_notify rather than a cut. Then pieces (a length byte, that many bytes)
// that the peer sends one by one, running the event loop in between.
#include "ftp/lumo_ftp.h"
#include "fuzz/fuzz_check.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using lumo::TLumoFtp;

constexpr std::uint8_t kTls = 0x80;
constexpr std::uint8_t kClearInsteadOfHandshake = 0x40;
constexpr std::uint8_t kCloseNotify = 0x20;
constexpr int kRounds = 2000;

// The peer's side of TLS: a self-signed certificate made once, and its fingerprint for the engine to trust.
struct PeerTls {
    SSL_CTX* context = nullptr;
    std::string fingerprint;
};

const PeerTls& ThePeerTls() {
    static const PeerTls tls = [] {
        PeerTls made;
        EVP_PKEY* key = EVP_EC_gen("P-256");
        X509* certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("fuzz peer"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        lumo::fuzz::Require(X509_sign(certificate, key, EVP_sha256()) > 0, "the peer's certificate is made");
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        X509_digest(certificate, EVP_sha256(), digest, &length);
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (unsigned int i = 0; i < length; ++i) {
            if (i > 0)
                made.fingerprint += ':';
            made.fingerprint += kHex[digest[i] >> 4];
            made.fingerprint += kHex[digest[i] & 15];
        }
        made.context = SSL_CTX_new(TLS_server_method());
        lumo::fuzz::Require(SSL_CTX_use_certificate(made.context, certificate) == 1 &&
                                SSL_CTX_use_PrivateKey(made.context, key) == 1,
                            "the peer's context takes its certificate");
        X509_free(certificate);
        EVP_PKEY_free(key);
        return made;
    }();
    return tls;
}

// Reads what the engine sent until `text` has come, running the event loop; false if it did not.
bool AwaitClear(int peer, std::string_view text) {
    std::string received;
    char buffer[512];
    for (int round = 0; round < kRounds && received.find(text) == std::string::npos; ++round) {
        QCoreApplication::processEvents();
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0)
            return false;
        if (got > 0)
            received.append(buffer, static_cast<std::size_t>(got));
    }
    return received.find(text) != std::string::npos;
}

// The server's side of AUTH TLS on the non-blocking peer: nullptr when the engine did not get that far.
SSL* AcceptTls(int peer) {
    static constexpr char kGreeting[] = "220 fuzz peer\r\n";
    static constexpr char kYes[] = "234 go ahead\r\n";
    ::send(peer, kGreeting, sizeof kGreeting - 1, MSG_NOSIGNAL);
    if (!AwaitClear(peer, "AUTH TLS\r\n"))
        return nullptr;
    ::send(peer, kYes, sizeof kYes - 1, MSG_NOSIGNAL);
    SSL* ssl = SSL_new(ThePeerTls().context);
    SSL_set_fd(ssl, peer);
    for (int round = 0; round < kRounds; ++round) {
        QCoreApplication::processEvents();
        const int result = SSL_accept(ssl);
        if (result == 1)
            return ssl;
        const int error = SSL_get_error(ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            break;
    }
    SSL_free(ssl);
    return nullptr;
}

// Takes what the engine sent over TLS, so that it never waits for room.
void DrainTls(SSL* ssl) {
    char buffer[512];
    while (SSL_read(ssl, buffer, sizeof buffer) > 0) {
    }
}

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "fuzz_engine_session";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = [] {
        qputenv("QT_NO_GLIB", "1");
        return new QCoreApplication(argc, argv);
    }();
    (void)application;
}

int ListenOnLoopback(std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lumo::fuzz::Require(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    lumo::fuzz::Require(::listen(listener, 1) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

void StartOperation(TLumoFtp& ftp, std::uint8_t choice) {
    ftp.SetRemoteFile("remote.bin");
    switch (choice & 7) {
    case 0:
        ftp.ListDirectory();
        return;
    case 1:
        ftp.SetLocalFile("/dev/null");
        ftp.RetrieveFile(false);
        return;
    case 2:
        ftp.SetLocalFile("/dev/null");
        ftp.StoreFile(choice & 8);
        return;
    case 3:
        ftp.MakeDirectory("dir");
        return;
    case 4:
        ftp.RenameFile("a", "b");
        return;
    case 5:
        ftp.ChangeDirectory("/pub");
        return;
    case 6:
        ftp.Quit();
        return;
    default:
        ftp.SendCommand("NOOP");
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    EnsureApplication();
    // A write to a peer that is gone must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::uint8_t operation = data[0];
    const bool tls = operation & kTls;
    std::uint16_t port = 0;
    const int listener = ListenOnLoopback(port);
    {
        TLumoFtp ftp;
        ftp.SetFtpServer("127.0.0.1");
        ftp.SetFtpPort(port);
        ftp.SetUserName("user");
        ftp.SetUserPassword("password");
        ftp.SetTimeOutReply(0);
        if (tls) {
            ftp.SetSecurity(lumo::FtpSecurity::TlsRequired);
            ftp.SetTrustedFingerprint(ThePeerTls().fingerprint);
        }
        ftp.Login();
        int peer = -1;
        for (int round = 0; round < kRounds && peer < 0; ++round) {
            QCoreApplication::processEvents();
            peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        }
        lumo::fuzz::Require(peer >= 0, "the engine connects to the peer");

        SSL* ssl = nullptr;
        if (tls && !(operation & kClearInsteadOfHandshake)) {
            ssl = AcceptTls(peer);
            lumo::fuzz::Require(ssl != nullptr,
                                "the engine completes TLS with a peer whose certificate it trusts");
        } else if (tls) {
            static constexpr char kGreeting[] = "220 fuzz peer\r\n234 go ahead\r\n";
            ::send(peer, kGreeting, sizeof kGreeting - 1, MSG_NOSIGNAL);
        }
        bool started = false;
        std::size_t at = 1;
        while (at < size) {
            const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
            if (ssl && length > 0) {
                for (int round = 0;
                     round < kRounds && SSL_write(ssl, data + at + 1, static_cast<int>(length)) <= 0; ++round)
                    QCoreApplication::processEvents();
            } else if (!ssl) {
                ::send(peer, data + at + 1, length, MSG_NOSIGNAL);
            }
            at += 1 + length;
            for (int round = 0; round < 4; ++round) {
                QCoreApplication::processEvents();
                if (ssl)
                    DrainTls(ssl);
            }
            if (!started && ftp.FtpConnected() && !ftp.Busy() && ftp.State() == TLumoFtp::stIdle) {
                started = true;
                StartOperation(ftp, operation);
            }
        }
        if (ssl) {
            if (operation & kCloseNotify)
                SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        ::close(peer);
        for (int round = 0; round < kRounds && ftp.FtpConnected(); ++round)
            QCoreApplication::processEvents();
        lumo::fuzz::Require(!ftp.FtpConnected(), "the session ends when the server hangs up");
    }
    ::close(listener);
    // Notifications the component posted to itself die with it; nothing else may be left.
    QCoreApplication::processEvents();
    return 0;
}
