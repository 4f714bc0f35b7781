// The further attempts of a connect to a host with several addresses.
//
// The socket's own attempt goes to the first address; the race holds the rest.
// When the own attempt fails, the socket takes over an attempt of the race that
// is under way, or else the next address. Every kAttemptDelayMs without an
// answer the race starts one more attempt beside the others, so a host whose
// first address drops packets unanswered is still reached long before the
// connect time-out. An attempt of the race that connects first wins and every
// other attempt is closed. Nothing here blocks; it all runs on the event loop.
#pragma once

#include "net/callback.h"
#include "net/socket_address.h"

#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace lumo {

class ConnectRace {
public:
    struct Attempt {
        int handle = -1; // -1: not started
        SocketAddress address;
    };
    using WinnerEvent = Callback<Attempt>;

    static constexpr int kAttemptDelayMs = 250;

    explicit ConnectRace(WinnerEvent onWinner);
    ConnectRace(const ConnectRace&) = delete;
    ConnectRace& operator=(const ConnectRace&) = delete;
    ~ConnectRace();

    // The addresses after the one the socket itself tries, in order.
    void Start(std::vector<SocketAddress> rest);
    // For the socket whose own attempt failed: an attempt under way (handed over with
    // its socket), else the next address not tried yet, else nothing left.
    std::optional<Attempt> NextForOwnAttempt();
    // Closes every attempt of the race.
    void Cancel();

private:
    struct NotifierDeleter {
        void operator()(QSocketNotifier* notifier) const;
    };
    struct Running {
        Attempt attempt;
        std::unique_ptr<QSocketNotifier, NotifierDeleter> notifier;
    };

    void StartAnother();
    void Answered(int handle);

    WinnerEvent onWinner_;
    std::deque<SocketAddress> waiting_;
    std::vector<Running> running_;
    QTimer delay_;
};

} // namespace lumo
