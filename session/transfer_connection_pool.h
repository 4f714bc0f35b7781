// TransferConnectionPool: up to N transfer connections to one server, opened when work needs one and closed
// after a while without work (30 s; a test sets less). The server may turn an extra connection away (421,
// or a refused login, as servers past their limit do): N then comes down to the connections it took, for
// as long as the pool lives, with a line in the log, and the work goes on over those.
//
// The runner asks Acquire for a connection; when none is free one is opened, and Events::available says
// when it can be asked again. A connection handed back with Release is free again; one that dropped is
// handed back with Discard.
#pragma once

#include "session/transfer_connection.h"

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lumo {

class TransferConnectionPool {
public:
    struct Events {
        std::function<void()> available; // a connection logged in, or the limit changed
        // No connection could be opened and none is open: the reason.
        std::function<void(const std::string& reason)> unreachable;
    };

    static constexpr std::chrono::milliseconds kDefaultIdleTime{30'000};
    // The first connection's number in the log: the browsing connection is the first.
    static constexpr int kFirstNumber = 2;

    TransferConnectionPool(const TransferConnectionSettings& settings, int most,
                           TransferConnection::LogSink log);
    TransferConnectionPool(const TransferConnectionPool&) = delete;
    TransferConnectionPool& operator=(const TransferConnectionPool&) = delete;
    ~TransferConnectionPool();

    void SetEvents(Events events) { events_ = std::move(events); }
    void SetIdleTime(std::chrono::milliseconds idleTime) { idleTime_ = idleTime; }

    // A free, logged-in connection, now held by the caller; none when all are busy or still logging in (one
    // more is opened if the limit allows).
    TransferConnection* Acquire();
    void Release(TransferConnection* connection);
    // The connection dropped or is of no more use: it goes, and a new one may take its place.
    void Discard(TransferConnection* connection);

    int Most() const { return most_; }
    int Open() const; // logged in or logging in
    int Held() const;

private:
    enum class SlotState { Opening, Free, Held };
    struct Slot {
        std::unique_ptr<TransferConnection> connection;
        SlotState state = SlotState::Opening;
        std::unique_ptr<QTimer> idle;
    };

    void OpenOne();
    void Opened(TransferConnection* connection, bool loggedIn, bool turnedAway, const std::string& reason);
    void Closed(TransferConnection* connection);
    Slot* SlotOf(const TransferConnection* connection);
    int FreeNumber() const;
    // Destroys the slot's connection once the engine's call that led here has returned.
    void Bury(TransferConnection* connection);

    TransferConnectionSettings settings_;
    int most_;
    TransferConnection::LogSink log_;
    Events events_;
    std::chrono::milliseconds idleTime_ = kDefaultIdleTime;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<TransferConnection>> buried_;
    QTimer burial_;
};

} // namespace lumo
