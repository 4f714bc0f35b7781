/*
 * Blocks SIGINT and SIGTERM, reads them from a signalfd watched by the event loop, and keeps a
 * flag that the loop's owner can ask for.
 */
#include "bench/latency_relay_stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/signalfd.h>
#include <unistd.h>

namespace lumo::relay {

bool StopSignals::Start(EventLoop& loop, std::string* error) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Blocking comes first: an unblocked signal would take its default action and end the process.
    if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) {
        *error = std::string("sigprocmask: ") + std::strerror(errno);
        return false;
    }
    signals_.Reset(::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!signals_.Valid() || !loop.Watch(signals_.Get(), *this)) {
        *error = std::string("signalfd: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void StopSignals::OnReady(std::uint32_t) {
    signalfd_siginfo info;
    // Reads until nothing is queued; several signals still make one request.
    while (::read(signals_.Get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        requested_ = true;
}

} // namespace lumo::relay
