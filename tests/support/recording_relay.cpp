/*
 * Runs one thread that accepts a client, connects it to the target and carries bytes both ways
 * until both directions have ended, then takes the next client. What the client sends is recorded
 * before it is sent on; what the server sends goes through a filter that can hold it back from a
 * chosen TLS record on. The test's thread and the relay's share the record and the hold state
 * under one mutex. A pipe written by the destructor tells the relay's thread to stop.
 */
#include "tests/support/recording_relay.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {
namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kBlock = 65536;
// A TLS record: type, version, and the length of what follows in two bytes.
constexpr std::size_t kRecordHeader = 5;

} // namespace

RecordingRelay::~RecordingRelay() {
    // Start may have failed before the pipe or the thread existed, hence the two checks. The relay
    // polls the pipe but does not read the byte, so the pipe stays readable and stops later waits
    // too. The join has to come before the members are destroyed, since the thread uses them.
    if (stopWrite_.Valid()) {
        const char stop = 's';
        [[maybe_unused]] const ssize_t ignored = ::write(stopWrite_.Get(), &stop, 1);
    }
    if (thread_.joinable())
        thread_.join();
}

bool RecordingRelay::Start(const std::string& address, std::uint16_t port, std::string* error) {
    targetAddress_ = address;
    targetPort_ = port;
    listener_ = ListenOn("127.0.0.1", 0, error);
    if (!listener_.Valid())
        return false;
    port_ = LocalPort(listener_.Get());
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    stopRead_.Reset(pipeFds[0]);
    stopWrite_.Reset(pipeFds[1]);
    // Started last, because the thread reads the target, the listener and the pipe without a lock.
    thread_ = std::thread([this] { Run(); });
    return true;
}

std::string RecordingRelay::FromClient() const {
    std::lock_guard lock(mutex_);
    return fromClient_;
}

void RecordingRelay::HoldServerAfterRecords(int records) {
    std::lock_guard lock(mutex_);
    // With 0 nothing more passes. Bytes still held from an earlier call are dropped, not sent.
    serverRecordsToPass_ = records;
    heldFromServer_.clear();
}

bool RecordingRelay::HoldingServer() const {
    std::lock_guard lock(mutex_);
    return serverRecordsToPass_ >= 0;
}

std::string RecordingRelay::PassedFromServer(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (serverRecordsToPass_ < 0)
        return std::string(bytes);
    heldFromServer_.append(bytes);
    std::size_t passed = 0;
    while (serverRecordsToPass_ > 0 && heldFromServer_.size() >= passed + kRecordHeader) {
        const auto* header = reinterpret_cast<const unsigned char*>(heldFromServer_.data() + passed);
        // The length is big-endian: bytes 1 and 44 give 1 * 256 + 44 = 300, so the record takes
        // 305 bytes with its header. Until all of them have arrived it stays in heldFromServer_
        // for a later call.
        const std::size_t record = kRecordHeader + (static_cast<std::size_t>(header[3]) << 8 | header[4]);
        if (heldFromServer_.size() < passed + record)
            break;
        passed += record;
        --serverRecordsToPass_;
    }
    std::string passing = heldFromServer_.substr(0, passed);
    heldFromServer_.erase(0, passed);
    return passing;
}

void RecordingRelay::Run() {
    for (;;) {
        std::string error;
        const Readiness ready = WaitFor(listener_.Get(), POLLIN, -1, stopRead_.Get());
        if (ready != Readiness::Ready)
            return;
        UniqueFd client = AcceptOne(listener_.Get(), kConnectTimeoutMs, stopRead_.Get(), &error);
        if (!client.Valid())
            continue;
        UniqueFd server =
            ConnectTo(targetAddress_, targetPort_, "", kConnectTimeoutMs, stopRead_.Get(), &error);
        if (!server.Valid())
            continue;
        Relay(client.Get(), server.Get());
    }
}

// Until either side has closed and what it sent is through, or the relay stops.
void RecordingRelay::Relay(int client, int server) {
    char buffer[kBlock];
    bool clientOpen = true;
    bool serverOpen = true;
    while (clientOpen || serverOpen) {
        // A side that has ended no longer asks for POLLIN, since its end of file would count as
        // readable on every pass.
        pollfd fds[3] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0},
                         {server, static_cast<short>(serverOpen ? POLLIN : 0), 0},
                         {stopRead_.Get(), POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[2].revents)
            return;
        for (int side = 0; side < 2; ++side) {
            if (!fds[side].revents)
                continue;
            const int from = side == 0 ? client : server;
            const int to = side == 0 ? server : client;
            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (got <= 0) {
                // Half-close the other way, so each end still hears the rest of what the other sends;
                // the server's end is held with the rest of what it says.
                if (side == 0 || !HoldingServer())
                    ::shutdown(to, SHUT_WR);
                (side == 0 ? clientOpen : serverOpen) = false;
                continue;
            }
            const std::string_view bytes(buffer, static_cast<std::size_t>(got));
            std::string passing;
            if (side == 0) {
                // Recorded before sending, so a test that has seen the server's answer finds the
                // request in FromClient(). The lock ends with this block and is not held while
                // SendAll waits.
                std::lock_guard lock(mutex_);
                fromClient_.append(bytes);
                passing = bytes;
            } else {
                passing = PassedFromServer(bytes);
            }
            std::string ignored;
            if (!SendAll(to, passing, kConnectTimeoutMs, stopRead_.Get(), &ignored))
                return;
        }
    }
}

} // namespace lumo::test
