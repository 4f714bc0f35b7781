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

} // namespace

RecordingRelay::~RecordingRelay() {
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
    thread_ = std::thread([this] { Run(); });
    return true;
}

std::string RecordingRelay::FromClient() const {
    std::lock_guard lock(mutex_);
    return fromClient_;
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
                // Half-close the other way, so each end still hears the rest of what the other sends.
                ::shutdown(to, SHUT_WR);
                (side == 0 ? clientOpen : serverOpen) = false;
                continue;
            }
            if (side == 0) {
                std::lock_guard lock(mutex_);
                fromClient_.append(buffer, static_cast<std::size_t>(got));
            }
            std::string ignored;
            if (!SendAll(to, std::string_view(buffer, static_cast<std::size_t>(got)), kConnectTimeoutMs,
                         stopRead_.Get(), &ignored))
                return;
        }
    }
}

} // namespace lumo::test
