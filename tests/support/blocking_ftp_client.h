// A minimal blocking FTP client, only to check the fixtures without the engine under test: IPv4 or IPv6,
// active (PORT, EPRT) or passive (PASV, EPSV), in clear or with explicit TLS on both connections.
#pragma once

#include "tests/support/posix_socket.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::test {

class BlockingTlsStream;

class BlockingFtpClient {
public:
    static constexpr int kTimeoutMs = 5000;

    BlockingFtpClient();
    ~BlockingFtpClient();
    BlockingFtpClient(const BlockingFtpClient&) = delete;
    BlockingFtpClient& operator=(const BlockingFtpClient&) = delete;

    // To 127.0.0.1, or to `address` ("::1").
    bool Connect(uint16_t port);
    bool Connect(const std::string& address, uint16_t port);
    // One whole reply, every line with its CR LF; empty when none came (see Error()).
    std::string ReadReply();
    bool Send(std::string_view bytes, int flags = 0);
    // Sends the line with CR LF and returns the reply.
    std::string Command(const std::string& line);
    // USER, PASS and the final reply.
    std::string Login(const std::string& user, const std::string& password);

    // TLS on the control connection, once AUTH TLS was answered with 234. The server's certificate is
    // checked against `caFile` (empty: nothing is trusted) for the address connected to; the outcome is
    // kept for TlsVerifyResult, not enforced.
    bool StartTls(const std::string& caFile);
    // X509_V_OK when the certificate verified and named the host, else OpenSSL's reason.
    long TlsVerifyResult() const;
    // The server's certificate as `openssl x509 -noout -fingerprint -sha256` prints it.
    std::string TlsPeerFingerprint() const;

    // Listens on 127.0.0.1 and returns the matching "PORT h1,h2,h3,h4,p1,p2" command.
    std::string OpenDataPort();
    // Listens on the control connection's own address and returns the matching "EPRT |f|address|port|".
    std::string OpenExtendedDataPort();
    // Accepts the server's data connection; DataPeerAddress() tells where it came from.
    bool AcceptData();
    // Connects to the port of a 227 or 229 reply, at the address of the control connection's peer.
    bool ConnectPassive(const std::string& reply);
    // TLS on the data connection, as the client (whichever side connected). Resuming the control
    // connection's session is what servers such as vsftpd demand.
    bool StartDataTls(bool resumeSession);
    bool DataSessionReused() const;
    std::string DataPeerAddress() const { return dataPeer_; }
    std::string ReadDataUntilClose();
    bool SendData(std::string_view bytes);
    // Over TLS sends close_notify first.
    void CloseData();
    enum class Ending { None, Closed, Reset };
    // How the server ended the control connection, reading past anything it still sent.
    Ending WaitForControlEnd();
    void Close();
    const std::string& Error() const { return error_; }

    // The address and port a 227 reply names, and the port of a 229 reply.
    struct PassiveTarget {
        std::string address; // empty for 229, which names none
        uint16_t port = 0;
    };
    static std::optional<PassiveTarget> ParsePassiveReply(const std::string& reply);

private:
    bool ReceiveControl();

    UniqueFd control_;
    UniqueFd listener_;
    UniqueFd data_;
    std::unique_ptr<BlockingTlsStream> controlTls_;
    std::unique_ptr<BlockingTlsStream> dataTls_;
    std::string caFile_;
    std::string pending_;
    std::string dataPeer_;
    std::string error_;
};

} // namespace lumo::test
