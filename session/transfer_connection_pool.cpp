/*
 * Keeps one slot per connection, which goes from Opening to Free once logged in and then between
 * Free and Held as Acquire and Release are called. Acquire does not wait: it hands out a free
 * connection, or returns null after perhaps starting a login, and the available event tells the
 * caller to ask again. A connection that fails, drops, idles out or is discarded leaves through
 * Bury, which takes it out of the slots at once but destroys it later from the event loop. The
 * limit most_ only ever comes down, when a login is turned away while others are open.
 */
#include "session/transfer_connection_pool.h"

#include <algorithm>

namespace lumo {

TransferConnectionPool::TransferConnectionPool(const TransferConnectionSettings& settings, int most,
                                               TransferConnection::LogSink log)
    : settings_(settings), most_(std::max(1, most)), log_(std::move(log)) {
    // A single shot of 0 ms fires once control is back in the event loop, so connections buried
    // during one callback are destroyed together after it has unwound.
    burial_.setSingleShot(true);
    burial_.setInterval(0);
    QObject::connect(&burial_, &QTimer::timeout, [this] { buried_.clear(); });
}

TransferConnectionPool::~TransferConnectionPool() {
    // Handlers are dropped first, so that nothing a connection reports while it is being destroyed
    // reaches a half-destroyed pool or its owner.
    events_ = {};
    for (Slot& slot : slots_)
        slot.connection->SetEvents({});
}

TransferConnection* TransferConnectionPool::Acquire() {
    for (Slot& slot : slots_) {
        if (slot.state != SlotState::Free)
            continue;
        slot.state = SlotState::Held;
        // Left running, the timer would close the connection under its new holder.
        slot.idle->stop();
        return slot.connection.get();
    }
    // With a limit of 3, one slot Held and one Opening, this returns null without a third login;
    // that one can start from a later Acquire, once the second has finished.
    const bool opening = std::any_of(slots_.begin(), slots_.end(),
                                     [](const Slot& slot) { return slot.state == SlotState::Opening; });
    // One login at a time: a server that turns connections away says so before the next is tried.
    if (!opening && static_cast<int>(slots_.size()) < most_)
        OpenOne();
    return nullptr;
}

void TransferConnectionPool::Release(TransferConnection* connection) {
    // A connection already buried has no slot, so handing it back late does nothing. Release
    // raises no event: a caller with more work asks Acquire itself.
    Slot* slot = SlotOf(connection);
    if (!slot)
        return;
    slot->state = SlotState::Free;
    slot->idle->start(idleTime_);
}

void TransferConnectionPool::Discard(TransferConnection* connection) {
    Bury(connection);
}

int TransferConnectionPool::Open() const {
    return static_cast<int>(slots_.size());
}

int TransferConnectionPool::Held() const {
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(),
                                          [](const Slot& slot) { return slot.state == SlotState::Held; }));
}

void TransferConnectionPool::OpenOne() {
    Slot slot;
    slot.connection = std::make_unique<TransferConnection>(FreeNumber(), settings_, log_);
    // The callbacks capture the connection and not the slot, because slots move when the vector
    // grows or erases while the connection stays where it is.
    TransferConnection* connection = slot.connection.get();
    slot.idle = std::make_unique<QTimer>();
    slot.idle->setSingleShot(true);
    QObject::connect(slot.idle.get(), &QTimer::timeout, [this, connection] {
        if (log_)
            log_("[" + std::to_string(connection->Number()) + "] Closing the idle transfer connection");
        // Should Close report closed before it returns, Closed has already buried the connection
        // and the Bury below finds nothing.
        connection->Close();
        Bury(connection);
    });
    TransferConnection::Events events;
    events.opened = [this, connection](bool loggedIn, bool turnedAway, const std::string& reason) {
        Opened(connection, loggedIn, turnedAway, reason);
    };
    events.closed = [this, connection] { Closed(connection); };
    connection->SetEvents(std::move(events));
    // The slot must be in place before Open is called, as Opened looks the connection up and
    // ignores one without a slot.
    slots_.push_back(std::move(slot));
    connection->Open();
}

void TransferConnectionPool::Opened(TransferConnection* connection, bool loggedIn, bool turnedAway,
                                    const std::string& reason) {
    Slot* slot = SlotOf(connection);
    if (!slot)
        return;
    if (loggedIn) {
        slot->state = SlotState::Free;
        slot->idle->start(idleTime_);
        if (events_.available)
            events_.available();
        return;
    }
    // Counted before Bury shrinks the vector. As logins run one at a time, the others are all
    // logged in: with a limit of 4 and the third connection turned away, others is 2 and so is the
    // new limit.
    const int others = static_cast<int>(slots_.size()) - 1;
    Bury(connection);
    if (turnedAway && others > 0) {
        most_ = others;
        if (log_)
            log_("The server turned away transfer connection " + std::to_string(connection->Number()) + " (" +
                 reason + "): transfers go on over " + std::to_string(most_) + " connection" +
                 (most_ == 1 ? "" : "s"));
        if (events_.available)
            events_.available();
        return;
    }
    // Any other failure leaves the limit alone, so a later Acquire may try again.
    if (others > 0) {
        if (events_.available)
            events_.available();
        return;
    }
    // With no other connection open, even a login turned away ends here, which keeps the limit
    // from falling to 0.
    if (events_.unreachable)
        events_.unreachable(reason);
}

void TransferConnectionPool::Closed(TransferConnection* connection) {
    Bury(connection);
    if (events_.available)
        events_.available();
}

TransferConnectionPool::Slot* TransferConnectionPool::SlotOf(const TransferConnection* connection) {
    for (Slot& slot : slots_)
        if (slot.connection.get() == connection)
            return &slot;
    return nullptr;
}

int TransferConnectionPool::FreeNumber() const {
    // Takes the lowest number no slot uses: with 2 and 4 open, the next is 3.
    for (int number = kFirstNumber;; ++number)
        if (std::none_of(slots_.begin(), slots_.end(),
                         [number](const Slot& slot) { return slot.connection->Number() == number; }))
            return number;
}

void TransferConnectionPool::Bury(TransferConnection* connection) {
    const auto found = std::find_if(slots_.begin(), slots_.end(), [connection](const Slot& slot) {
        return slot.connection.get() == connection;
    });
    if (found == slots_.end())
        return;
    found->connection->SetEvents({});
    // The connection may be the one whose callback is running, so it is moved out before the
    // erase, which would otherwise destroy it along with the slot.
    buried_.push_back(std::move(found->connection));
    slots_.erase(found);
    burial_.start();
}

} // namespace lumo
