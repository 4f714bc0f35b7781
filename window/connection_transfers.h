// ConnectionTransfers: the transfers of one session over connections of their own, for an entry with
// Connections above 0. It holds the pool (the session's server, password and trusted certificate), the
// runner that works off the window's transfer list, and the keeper of the list in the queue file. The
// overwrite question goes to the window's UserQuestions. When it goes (the session ended), rows in transit
// become queued again and the list is saved, so a later login finds them.
#pragma once

#include "dialogs/user_questions.h"
#include "session/overwrite_questions.h"
#include "session/queue_keeper.h"
#include "session/transfer_connection_pool.h"
#include "session/transfer_list.h"
#include "session/transfer_runner.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumo {

class ConnectionTransfers : private OverwriteQuestions {
public:
    ConnectionTransfers(TransferList& list, const TransferConnectionSettings& settings, int connections,
                        const std::filesystem::path& queueFile, UserQuestions& questions,
                        const TransferConnection::LogSink& log);
    ConnectionTransfers(const ConnectionTransfers&) = delete;
    ConnectionTransfers& operator=(const ConnectionTransfers&) = delete;
    ~ConnectionTransfers() override;

    // Appends what the queue file holds for the server; a message for the log, or empty.
    std::string Restore();
    // Rows still to move: queued or in transit.
    int Unfinished() const;
    void Start() { runner_.Start(); }
    void Add(const std::vector<QueuedTransfer>& transfers,
             const std::vector<std::optional<std::int64_t>>& sourceTimes = {}) {
        runner_.Add(transfers, sourceTimes);
    }
    // Called when the runner has nothing more in hand.
    void SetIdleHandler(std::function<void()> handler) { runner_.SetIdleHandler(std::move(handler)); }
    bool Busy() const { return runner_.Busy(); }

private:
    void Ask(const TransferConflict& conflict, std::function<void(const ConflictAnswer&)> answer) override;

    TransferList& list_;
    UserQuestions& questions_;
    QueueKeeper keeper_;
    TransferConnectionPool pool_;
    TransferRunner runner_;
};

} // namespace lumo
