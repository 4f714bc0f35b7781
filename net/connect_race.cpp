/*
 * Addresses move from waiting_ to running_ as their non-blocking connects begin, prompted by the
 * delay timer or by a failed attempt. A descriptor that turns writable leads to Answered, which
 * discards a failure or reports the winner. The race owns the descriptors in running_ until it
 * closes them or hands one out through NextForOwnAttempt or onWinner_; from then on the receiver
 * must close it.
 */
#include "net/connect_race.h"

#include <QSocketNotifier>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo {

// A notifier may be dropped from inside its own signal: it goes once the signal is done.
void ConnectRace::NotifierDeleter::operator()(QSocketNotifier* notifier) const {
    notifier->setEnabled(false);
    notifier->deleteLater();
}

ConnectRace::ConnectRace(WinnerEvent onWinner) : onWinner_(onWinner) {
    delay_.setInterval(kAttemptDelayMs);
    QObject::connect(&delay_, &QTimer::timeout, [this] { StartAnother(); });
}

ConnectRace::~ConnectRace() {
    Cancel();
}

void ConnectRace::Start(std::vector<SocketAddress> rest) {
    Cancel();
    waiting_.assign(rest.begin(), rest.end());
    if (!waiting_.empty())
        delay_.start();
}

std::optional<ConnectRace::Attempt> ConnectRace::NextForOwnAttempt() {
    if (!running_.empty()) {
        Attempt attempt = running_.front().attempt;
        // Erasing removes the notifier but leaves the descriptor open for the caller, who now owns
        // it.
        running_.erase(running_.begin());
        return attempt;
    }
    if (waiting_.empty())
        return std::nullopt;
    Attempt attempt{-1, waiting_.front()};
    waiting_.pop_front();
    if (waiting_.empty())
        delay_.stop();
    return attempt;
}

void ConnectRace::Cancel() {
    delay_.stop();
    waiting_.clear();
    for (Running& running : running_)
        ::close(running.attempt.handle);
    running_.clear();
}

// Starts the next address; one that fails at once gives way to the one after it.
void ConnectRace::StartAnother() {
    while (!waiting_.empty()) {
        const SocketAddress address = waiting_.front();
        waiting_.pop_front();
        const int handle = ::socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (handle < 0)
            continue;
        // EINPROGRESS is the usual answer of a non-blocking connect; one that succeeds at once
        // also goes on, as its socket is writable and the notifier fires.
        if (::connect(handle, address.Raw(), address.Length()) != 0 && errno != EINPROGRESS) {
            ::close(handle);
            continue;
        }
        Running running{{handle, address}, {new QSocketNotifier(handle, QSocketNotifier::Write), {}}};
        QObject::connect(running.notifier.get(), &QSocketNotifier::activated, running.notifier.get(),
                         [this, handle] { Answered(handle); });
        running_.push_back(std::move(running));
        break;
    }
    if (waiting_.empty())
        delay_.stop();
}

void ConnectRace::Answered(int handle) {
    std::size_t index = 0;
    while (index < running_.size() && running_[index].attempt.handle != handle)
        ++index;
    if (index == running_.size())
        return;
    // Writable only means the connect has ended; SO_ERROR tells how, with 0 for success.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        ::close(handle);
        running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
        StartAnother();
        return;
    }
    // The winner leaves the list first so that Cancel does not close its descriptor, and the event
    // comes last, when the race is already empty.
    const Attempt winner = running_[index].attempt;
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(index));
    Cancel();
    onWinner_(winner);
}

} // namespace lumo
