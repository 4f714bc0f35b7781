// An FTP-aware TCP relay on 127.0.0.1 for the faults a client with several connections meets: the test
// points the client at Port() and the relay passes every control connection to the target, on a thread of
// its own. It takes the data connections in too (the passive replies, 227 and 229, are rewritten to name a
// port of its own), so it can cut a transfer in the middle: that data connection and its control connection
// closed on both sides, as when the network goes away. A chosen control connection goes to another peer
// instead (a scripted server that says 421, or refuses the login).
#pragma once

#include "tests/support/posix_socket.h"

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lumo::test {

class FtpFaultRelay {
public:
    FtpFaultRelay() = default;
    FtpFaultRelay(const FtpFaultRelay&) = delete;
    FtpFaultRelay& operator=(const FtpFaultRelay&) = delete;
    ~FtpFaultRelay();

    bool Start(const std::string& address, std::uint16_t port, std::string* error);
    std::uint16_t Port() const { return port_; }

    // The control connection of this number (the first taken in is 1) goes to 127.0.0.1:`port`.
    void SendConnectionTo(int number, std::uint16_t port);
    // How a cut ends a transfer: its control and data connections at once, or (a download's) data
    // connection first and the control connection once the client has closed its end of the data.
    enum class CutOrder { AllAtOnce, DataFirst };
    // The next `times` data connections that carry more than `bytes` (either way) are cut once `bytes` have
    // passed.
    void CutTransfersAfter(std::int64_t bytes, int times, CutOrder order = CutOrder::AllAtOnce);

    // No data passes until this many control connections have been taken in, so a client with several
    // connections has them all logged in while its first transfers wait.
    void HoldDataUntil(int controls);
    // No data of the control connection of this number passes until it is called again with another
    // (0: none held), so its transfer stays in the middle while the others go on.
    void HoldDataOf(int number);

    int ControlConnections() const; // taken in so far
    int OpenControlConnections() const;
    int Cuts() const;
    // The command lines the client sent on the control connection of this number, without CR LF.
    std::vector<std::string> Commands(int number) const;

private:
    struct Pipe {
        UniqueFd client;
        UniqueFd server;
        int number = 0; // of the control connection; a data connection has its control's
        bool data = false;
        bool clientOpen = true;
        bool serverOpen = true;
        std::int64_t moved = 0;
        std::string fromClient; // a control connection's partial line, each way
        std::string fromServer;
    };
    struct PassiveListener {
        UniqueFd listener;
        std::uint16_t targetPort = 0;
        int number = 0;
    };

    void Run();
    void TakeControl();
    void TakeData(PassiveListener& passive);
    void Move(Pipe& pipe, bool fromClient);
    std::string ClientLines(Pipe& pipe, std::string_view bytes);
    std::string ServerLines(Pipe& pipe, std::string_view bytes);
    std::string Rewritten(const std::string& line, int number);
    bool CutDue(const Pipe& pipe, std::int64_t more);
    void Cut(int number, bool upload);
    void CloseAll(int number);

    std::string targetAddress_;
    std::uint16_t targetPort_ = 0;
    UniqueFd listener_;
    UniqueFd stopRead_;
    UniqueFd stopWrite_;
    std::uint16_t port_ = 0;
    std::thread thread_;

    // Owned by the relay's thread.
    std::list<Pipe> pipes_;
    std::list<PassiveListener> passives_;
    std::set<int> cutting_; // control connections whose data went first: the server's side waits

    mutable std::mutex mutex_;
    std::map<int, std::uint16_t> routes_;
    std::int64_t cutAfter_ = 0;
    int cutsLeft_ = 0;
    CutOrder cutOrder_ = CutOrder::AllAtOnce;
    int holdDataUntil_ = 0;
    int heldControl_ = 0;
    int cuts_ = 0;
    int controls_ = 0;
    int openControls_ = 0;
    std::map<int, std::vector<std::string>> commands_;
};

} // namespace lumo::test
