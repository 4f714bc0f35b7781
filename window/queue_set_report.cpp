/*
 * Turns the transfer list's change signals into began and ended calls on the notifier. Each data
 * change rescans the rows, and reported_ holds the ids of rows already counted in an earlier set,
 * so progress and outcome cover just the rows that are not in it. A row queued again loses its
 * mark, and a model reset drops all marks.
 */
#include "window/queue_set_report.h"

#include <QObject>

namespace lumo {

namespace {

// The root keeps its slash: "/a.txt" gives "/", "/home/u/a.txt" gives "/home/u", and a path
// without a slash gives an empty string.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

QueueSetReport::QueueSetReport(TransferList& list, DesktopNotifier& notifier)
    : list_(list), notifier_(notifier),
      changed_(QObject::connect(&list_, &TransferList::dataChanged, [this] { ListChanged(); })),
      reset_(QObject::connect(&list_, &TransferList::modelReset, [this] { reported_.clear(); })) {}

// The lambdas capture this and the connections have no receiver object that would end them, so
// they are cut here before the members go.
QueueSetReport::~QueueSetReport() {
    QObject::disconnect(changed_);
    QObject::disconnect(reset_);
}

void QueueSetReport::ListChanged() {
    bool inTransit = false;
    for (const TransferRow& row : list_.Rows()) {
        // A row retried belongs to the set that moves it again.
        if (row.transfer.state == QueueState::Queued || row.transfer.state == QueueState::InTransit)
            reported_.erase(row.id);
        inTransit = inTransit || row.transfer.state == QueueState::InTransit;
    }
    if (inTransit)
        notifier_.SetBegan([this] { return Progress(); });
}

std::optional<double> QueueSetReport::Progress() const {
    std::int64_t size = 0;
    std::int64_t done = 0;
    for (const TransferRow& row : list_.Rows()) {
        if (reported_.count(row.id) != 0 || row.transfer.folder || row.transfer.size < 0)
            continue;
        size += row.transfer.size;
        // A Done row counts in full, whatever its own counter says: a Done row of 100 and one of
        // 300 with 50 done give 150 / 400 = 0.375.
        done += row.transfer.state == QueueState::Done ? row.transfer.size : row.transfer.done;
    }
    if (size <= 0)
        return std::nullopt;
    return static_cast<double>(done) / static_cast<double>(size);
}

void QueueSetReport::Ended() {
    TransferSetOutcome outcome;
    for (const TransferRow& row : list_.Rows()) {
        // insert fails for an id already present, which keeps a row from being counted in two
        // sets.
        if (!reported_.insert(row.id).second)
            continue;
        const QueuedTransfer& transfer = row.transfer;
        if (transfer.state == QueueState::Failed)
            ++outcome.failed;
        if (transfer.state != QueueState::Done)
            continue;
        ++outcome.moved;
        if (outcome.localFolder.empty() && transfer.direction == QueueDirection::Download)
            outcome.localFolder = FolderOf(transfer.localPath);
    }
    notifier_.SetEnded(outcome);
}

} // namespace lumo
