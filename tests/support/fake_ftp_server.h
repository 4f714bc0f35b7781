// A scripted FTP server for engine tests. It listens on 127.0.0.1 (or ::1; a free port), accepts one control
// connection and plays its script, step by step, on a thread of its own, so the engine under test keeps
// the test's main thread and its event loop. Write the script first, then Start():
//
//     FakeFtpServer server;
//     server.AcceptLogin("anonymous").Expect("PWD").Reply("257 \"/\"\r\n").Expect("QUIT").Reply("221
//     Bye\r\n"); server.Start();
//     ... drive the engine to server.Port() ...
//     EXPECT_TRUE(server.WaitDone(5000));
//     EXPECT_THAT(server.Failures(), IsEmpty());
//
// Every wait of a step is bounded by the step time-out. A mismatching Expect is recorded and the script goes
// on; a time-out, an unexpected close or a socket error is recorded and ends the script.
#pragma once

#include "tests/support/posix_socket.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumo::test {

class FakeFtpServer {
public:
    // On `address`: "127.0.0.1" or "::1".
    explicit FakeFtpServer(std::string address = "127.0.0.1");
    ~FakeFtpServer();
    FakeFtpServer(const FakeFtpServer&) = delete;
    FakeFtpServer& operator=(const FakeFtpServer&) = delete;

    // Control connection. Reply texts go out verbatim: the script writes the CR LF itself.
    FakeFtpServer& Reply(std::string text);
    // Sends `text` in pieces cut at the given byte offsets (increasing), pausing between the writes.
    FakeFtpServer& ReplyInPieces(std::string text, std::vector<size_t> cuts, int pauseMs);
    FakeFtpServer& Pause(int ms);
    // Holds the script until the test calls Release(), so a test sets the order in which the client sees
    // two things by waiting for what the client made of the first before the server sends the second.
    FakeFtpServer& WaitForRelease();
    // Reads one command line; records a failure unless it starts with `prefix`. Telnet commands (IAC ...)
    // and bytes that came as TCP urgent data are left out of the line, but kept in RawControlBytes().
    FakeFtpServer& Expect(std::string prefix);
    FakeFtpServer& ExpectAny();
    FakeFtpServer& CloseControl();
    // Abortive close: the client sees a reset.
    FakeFtpServer& ResetControl();
    // Waits until the client sends anything that is no command (the start of a TLS handshake, say); the
    // bytes are kept in RawControlBytes() only.
    FakeFtpServer& AwaitClientBytes();
    // Reads (and records) whatever the client still sends until it closes the control connection.
    FakeFtpServer& WaitForClientClose();

    // Data connection, active mode: the server connects to the address of the last PORT or EPRT command.
    FakeFtpServer& ConnectData();
    // The same from another local address (such as 127.0.0.2), to play a foreign peer.
    FakeFtpServer& ConnectDataFrom(std::string localAddress);
    FakeFtpServer& SendData(std::string bytes);
    FakeFtpServer& SendDataInPieces(std::string bytes, std::vector<size_t> cuts, int pauseMs);
    // Reads the data connection until the client closes it (a reset counts as a close); see DataReceived().
    FakeFtpServer& ReceiveDataUntilClose();
    FakeFtpServer& CloseData();

    // Data connection, passive mode: a listener on the server's address at a port the system picks, the
    // reply that names it, and the client's connection taken in.
    FakeFtpServer& ListenPassive();
    // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2).", naming `namedAddress` (dotted; the server's own
    // address when empty) with the listener's port.
    FakeFtpServer& ReplyPasv(std::string namedAddress = "");
    FakeFtpServer& ReplyEpsv(); // "229 Entering Extended Passive Mode (|||port|)"
    FakeFtpServer& AcceptData();
    // Listens on `address` too, at the passive listener's port, to see whether the client goes there:
    // ForeignDataConnections() counts what arrived by the end of the script.
    FakeFtpServer& WatchPassivePortAt(std::string address);

    // Common sequences.
    FakeFtpServer& Greet(); // "220 Fake FTP server ready"
    // Greeting, USER, PASS, SYST (UNIX) and FEAT (refused).
    FakeFtpServer& AcceptLogin(const std::string& user = "anonymous");
    FakeFtpServer& RefuseFeat(); // FEAT, "502 FEAT not implemented": the engine asks it after SYST
    FakeFtpServer& AcceptPort(); // PORT, "200 PORT command successful"
    FakeFtpServer& AcceptEprt(); // EPRT, "200 EPRT command successful"
    FakeFtpServer& AcceptPasv(std::string namedAddress = ""); // PASV, listener, 227
    FakeFtpServer& AcceptEpsv();                              // EPSV, listener, 229

    // The longest any single wait of a step may take; set it before Start(). Default 10 seconds.
    void SetStepTimeout(int ms) { stepTimeoutMs_ = ms; }

    void Start();
    // Lets the script go on past its next WaitForRelease (or the one it waits in now).
    void Release();
    // True once the script has finished (played to its end or ended by a failure) within `timeoutMs`.
    bool WaitDone(int timeoutMs);

    // Results; safe to read from any thread at any time.
    uint16_t Port() const { return port_; }
    std::vector<std::string> Commands() const; // every command line received, in order, without CR LF
    std::string RawControlBytes() const;       // every byte received on the control connection
    std::string UrgentBytes() const;           // the bytes that came as TCP urgent data
    std::string DataReceived() const;          // every byte received on data connections
    int DataConnectionsMade() const;           // data connections the script has opened or taken in so far
    int ForeignDataConnections() const;        // see WatchPassivePortAt
    std::vector<std::string> Failures() const;

private:
    struct Step {
        std::string name;
        std::function<bool()> play; // false ends the script
    };
    enum class Received { Bytes, Closed, Failed };

    FakeFtpServer& Add(std::string name, std::function<bool()> play);
    void Play();
    bool Fail(const std::string& what);
    Received ReceiveControl();
    bool ReadCommand(std::string* line);
    void RecordCompleteLines();
    bool SendInPieces(int fd, const std::string& bytes, const std::vector<size_t>& cuts, int pauseMs);
    bool Sleep(int ms);
    bool PlayExpect(const std::string& prefix, bool anyLine);
    bool PlayWaitForClientClose();
    bool PlayConnectData(const std::string& localAddress);
    bool PlayReceiveDataUntilClose();
    bool PlayListenPassive();
    bool PlayAcceptData();
    void CountForeignConnections();

    std::string address_;
    UniqueFd listener_;
    uint16_t port_ = 0;
    UniqueFd stopRead_;
    UniqueFd stopWrite_;
    UniqueFd releaseRead_;
    UniqueFd releaseWrite_;
    int stepTimeoutMs_ = 10000;
    std::vector<Step> script_;
    std::thread thread_;

    // Owned by the script thread while it runs.
    UniqueFd control_;
    UniqueFd data_;
    UniqueFd passiveListener_;
    std::vector<UniqueFd> foreignListeners_;
    std::string pendingInput_;
    std::string lastPortCommand_;
    size_t currentStep_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::vector<std::string> commands_;
    std::string rawControl_;
    std::string urgent_;
    std::string dataReceived_;
    int dataConnectionsMade_ = 0;
    int foreignDataConnections_ = 0;
    std::vector<std::string> failures_;
};

} // namespace lumo::test
