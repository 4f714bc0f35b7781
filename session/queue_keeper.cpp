/*
 * Mirrors the transfer list into the queue file: the list's signals start a single-shot timer,
 * whose timeout runs Flush, which writes only if the formatted rows differ from lastSaved_.
 * Restore sets the first text to compare with. The list is held by reference and must outlive the
 * keeper.
 */
#include "session/queue_keeper.h"

namespace lumo {

QueueKeeper::QueueKeeper(TransferList& list, QueueServer server, std::filesystem::path file)
    : list_(list), server_(std::move(server)), file_(std::move(file)) {
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelay);
    QObject::connect(&saveTimer_, &QTimer::timeout, [this] { Flush(); });
    const auto changed = [this] { Changed(); };
    connections_ = {
        QObject::connect(&list_, &QAbstractItemModel::rowsInserted, changed),
        QObject::connect(&list_, &QAbstractItemModel::rowsRemoved, changed),
        QObject::connect(&list_, &QAbstractItemModel::rowsMoved, changed),
        QObject::connect(&list_, &QAbstractItemModel::modelReset, changed),
        QObject::connect(&list_, &QAbstractItemModel::dataChanged, changed),
    };
}

QueueKeeper::~QueueKeeper() {
    // The handlers capture this, and the list lives on.
    for (const QMetaObject::Connection& connection : connections_)
        QObject::disconnect(connection);
    Flush();
}

std::string QueueKeeper::Restore() {
    const QueueFileLoad load = LoadQueueFile(file_);
    for (const ServerQueue& queue : load.queues) {
        if (queue.server != server_)
            continue;
        std::vector<QueuedTransfer> transfers = queue.transfers;
        // Nothing is in transit yet, so such a row waits again.
        for (QueuedTransfer& transfer : transfers)
            if (transfer.state == QueueState::InTransit)
                transfer.state = QueueState::Queued;
        list_.Append(transfers);
    }
    // Append has started the timer through Changed; what was just read needs no save.
    saveTimer_.stop();
    lastSaved_ = FormatQueueFile({{server_, list_.Transfers()}});
    return load.message;
}

std::string QueueKeeper::Flush() {
    saveTimer_.stop();
    const ServerQueue queue{server_, list_.Transfers()};
    const std::string text = FormatQueueFile({queue});
    if (text == lastSaved_)
        return {};
    lastError_ = SaveServerQueue(file_, queue);
    // After a failed save lastSaved_ keeps the old text, so the next Flush tries again.
    if (lastError_.empty())
        lastSaved_ = text;
    return lastError_;
}

void QueueKeeper::Changed() {
    // A running timer is not restarted, so steady changes cannot put the save off: changes at 0,
    // 200 and 400 ms are saved at 500.
    if (!saveTimer_.isActive())
        saveTimer_.start();
}

} // namespace lumo
