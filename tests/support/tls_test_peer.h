// A TLS server on a loopback port for the socket tests: blocking OpenSSL on
// threads of its own, one behaviour for every connection it takes, and a record
// of what it saw. The threads end with the object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

namespace lumo::test {

class TlsTestPeer {
public:
    enum class Behaviour {
        Echo,                // sends back whatever it reads, until the client ends TLS
        Sink,                // reads and counts, once Release() let it, until the client ends TLS
        SendThenCloseNotify, // sends the payload, then close_notify
        SendThenCut,         // sends the payload, then ends TCP without close_notify
        CutHandshake,        // reads the client's first flight and closes
        Garbage,             // answers the client's first flight with text that is no TLS
        Silent,              // takes the connection and never says a word
        // An FTP server with explicit TLS, for the login alone: greets in clear, answers AUTH TLS with 234,
        // then each command over TLS with the reply its verb has in ftpReplies, or with a server's usual
        // yes (331 to USER, 230 to PASS, 200 to PBSZ and PROT, 215 UNIX to SYST, 221 to QUIT) or 502.
        ExplicitFtp,
    };
    struct Options {
        std::string address = "127.0.0.1";
        std::uint16_t port = 0; // 0: a port the system picks
        std::string certificateFile;
        std::string keyFile;
        Behaviour behaviour = Behaviour::Echo;
        std::string payload;    // what the Send... behaviours send
        int maxVersion = 0;     // e.g. TLS1_2_VERSION; 0 for the newest
        bool resumption = true; // whether sessions may be resumed
        // The largest record the Send... behaviours make.
        std::size_t recordSize = 16384;
        // Zero or more: the Send... behaviours seal every record and what ends them first, then send
        // the first splitAt bytes of that in one go, and the rest once Release() was called. Negative:
        // each record goes out as it is made.
        long splitAt = -1;
        // ExplicitFtp: replies by verb ("PBSZ" -> "500 Not understood\r\n"), each with its CR LF.
        std::map<std::string, std::string> ftpReplies;
    };

    TlsTestPeer() = default;
    TlsTestPeer(const TlsTestPeer&) = delete;
    TlsTestPeer& operator=(const TlsTestPeer&) = delete;
    ~TlsTestPeer();

    bool Start(const Options& options, std::string* error);
    std::uint16_t Port() const { return port_; }

    // Lets a Sink start reading, or a split payload go on.
    void Release();

    // Connects to a listener (as an FTP server's active data connection does) and plays the behaviour on
    // that connection too, as the TLS server. False, with the reason, when the connect failed.
    bool ServeConnectionTo(const std::string& address, std::uint16_t port, std::string* error);

    // Connections whose handshake finished, and how many of them resumed a session.
    int Handshakes() const { return handshakes_; }
    int Resumed() const { return resumed_; }
    // Connections where the client's close_notify arrived.
    int ClientCloseNotifies() const { return clientCloseNotifies_; }
    // Connections to which the payload and what ends it have gone out.
    int PayloadsSent() const { return payloadsSent_; }
    // Bytes a Sink has read so far, over all connections.
    long long SinkBytes() const { return sinkBytes_; }
    // Connections this peer is done with, whatever their end.
    int ConnectionsEnded() const { return connectionsEnded_; }
    // ExplicitFtp: the command lines read, in order, without their CR LF.
    std::vector<std::string> Commands() const;

private:
    void AcceptLoop();
    void Serve(int connection);
    void Play(int connection);
    void ServeTls(int connection);
    void SendPayloadThenEnd(ssl_st* ssl, int connection, bool closeNotify);
    void SendSealed(ssl_st* ssl, int connection, bool closeNotify);
    void Echo(ssl_st* ssl);
    void Sink(ssl_st* ssl);
    void ServeFtp(int connection);
    void AnswerFtpCommands(ssl_st* ssl);
    void NoteCommand(const std::string& line);
    void WaitForRelease();
    void Adopt(int connection);

    Options options_;
    ssl_ctx_st* context_ = nullptr;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::vector<int> connections_;
    std::vector<std::thread> servers_;
    std::atomic<int> handshakes_{0};
    std::atomic<int> resumed_{0};
    std::atomic<int> clientCloseNotifies_{0};
    std::atomic<long long> sinkBytes_{0};
    std::atomic<int> payloadsSent_{0};
    std::atomic<int> connectionsEnded_{0};
    std::vector<std::string> commands_;
};

} // namespace lumo::test
