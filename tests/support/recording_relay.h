// A TCP relay on 127.0.0.1 that records what a client sends: the test points the client at Port(), the
// relay connects each client it takes to the target and passes bytes both ways unchanged, on a thread of
// its own, keeping every byte that came from the client. What a wire tap between the two would see: a test
// looks there for a password that must never travel in clear. It can also hold back what the server says
// from some point on, as someone in the middle who cannot read TLS can still do.
#pragma once

#include "tests/support/posix_socket.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace lumo::test {

class RecordingRelay {
public:
    RecordingRelay() = default;
    RecordingRelay(const RecordingRelay&) = delete;
    RecordingRelay& operator=(const RecordingRelay&) = delete;
    ~RecordingRelay();

    // Listens, and relays one connection at a time to `address`:`port`.
    bool Start(const std::string& address, std::uint16_t port, std::string* error);
    std::uint16_t Port() const { return port_; }

    // Every byte the clients sent so far, in order.
    std::string FromClient() const;

    // From now on the next `records` TLS records from the server go through, and what the server sends
    // after them, its close included, is held until the relay ends. Call it while the server is quiet, so
    // that its next bytes begin a record.
    void HoldServerAfterRecords(int records);

private:
    void Run();
    void Relay(int client, int server);
    // What of these bytes from the server goes on to the client now; the rest is held.
    std::string PassedFromServer(std::string_view bytes);
    bool HoldingServer() const;

    std::string targetAddress_;
    std::uint16_t targetPort_ = 0;
    UniqueFd listener_;
    UniqueFd stopRead_;
    UniqueFd stopWrite_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string fromClient_;
    int serverRecordsToPass_ = -1; // below 0: everything passes
    std::string heldFromServer_;
};

} // namespace lumo::test
