/*
 * Ties one session's transfer list to its connection pool, its runner and the queue file. Rows
 * move through the runner, which brings overwrite conflicts back through Ask; the destructor puts
 * interrupted rows back in the queue and saves.
 */
#include "window/connection_transfers.h"

#include "session/remote_name.h"

namespace lumo {

namespace {

QueueServer ServerOf(const TransferConnectionSettings& settings) {
    return {settings.host, settings.port, settings.user};
}

} // namespace

// The runner takes the pool by name, so pool_ must stay declared before runner_; it is then also
// destroyed after it.
ConnectionTransfers::ConnectionTransfers(TransferList& list, const TransferConnectionSettings& settings,
                                         int connections, const std::filesystem::path& queueFile,
                                         UserQuestions& questions, const TransferConnection::LogSink& log)
    : list_(list), questions_(questions), keeper_(list, ServerOf(settings), queueFile),
      pool_(settings, connections, log), runner_(list, pool_, *this, log) {}

ConnectionTransfers::~ConnectionTransfers() {
    // The connections go with the pool; what they carried starts again (resuming) at the next login.
    std::vector<std::uint64_t> inTransit;
    // Ids are gathered first, so no row changes state while Rows() is being walked.
    for (const TransferRow& row : list_.Rows())
        if (row.transfer.state == QueueState::InTransit)
            inTransit.push_back(row.id);
    for (const std::uint64_t id : inTransit)
        list_.SetState(id, QueueState::Queued);
    // Flushed after the states are reset, so the saved list has these rows as queued.
    keeper_.Flush();
}

std::string ConnectionTransfers::Restore() {
    return keeper_.Restore();
}

int ConnectionTransfers::Unfinished() const {
    int unfinished = 0;
    for (const TransferRow& row : list_.Rows())
        if (row.transfer.state == QueueState::Queued || row.transfer.state == QueueState::InTransit)
            ++unfinished;
    return unfinished;
}

void ConnectionTransfers::Ask(const TransferConflict& conflict,
                              std::function<void(const ConflictAnswer&)> answer) {
    // The path is copied into the callback because the conflict is only a reference and the answer
    // may come later.
    questions_.AskOverwrite(conflict, [target = conflict.path,
                                       answer = std::move(answer)](const OverwriteAnswer& given) {
        // A path left as shown keeps its bytes, whatever their encoding; a typed one is taken as UTF-8.
        const bool typed = given.choice == TOverwriteChoice::ocSaveAs && given.newPath != VisibleText(target);
        answer({given.choice, typed ? ServerBytesOfTyped(given.newPath) : target});
    });
}

} // namespace lumo
