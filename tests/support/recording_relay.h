// A TCP relay on 127.0.0.1 that records what a client sends: the test points the client at Port(), the
// relay connects each client it takes to the target and passes bytes both ways unchanged, on a thread of
// its own, keeping every byte that came from the client. What a wire tap between the two would see: a test
// looks there for a password that must never travel in clear.
#pragma once

#include "tests/support/posix_socket.h"

#include <cstdint>
#include <mutex>
#include <string>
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

private:
    void Run();
    void Relay(int client, int server);

    std::string targetAddress_;
    std::uint16_t targetPort_ = 0;
    UniqueFd listener_;
    UniqueFd stopRead_;
    UniqueFd stopWrite_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string fromClient_;
};

} // namespace lumo::test
