// TransferList: the queue's rows, one per file (or per folder not yet expanded into its files), in the
// order they are handed to connections, as a model a view shows: direction, local path, remote path, size,
// bytes done, speed and state (queued, in transit, done, skipped, failed with the reason). The user's
// commands on a row each have their one rule here (CanRetry, CanRemove, ...). Rows are named by ids that
// stay while rows move; the runner changes rows through the same calls.
#pragma once

#include "stores/queue_file_format.h"

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumo {

struct TransferRow {
    std::uint64_t id = 0;
    QueuedTransfer transfer;
    double bytesPerSecond = 0; // while in transit
};

// What the queue holds as a whole, for a status line.
struct TransferTotals {
    int files = 0;                 // rows not finished
    std::int64_t bytes = 0;        // their known sizes
    std::int64_t bytesLeft = 0;    // of those, what is still to move
    std::int64_t secondsLeft = -1; // at the speed of the files in transit; -1: not known
};

class TransferList : public QAbstractTableModel {
public:
    enum Column { Direction, LocalPath, RemotePath, Size, Done, Speed, State, ColumnCount };

    TransferList() = default;

    // Appends the transfers and gives their ids.
    std::vector<std::uint64_t> Append(const std::vector<QueuedTransfer>& transfers);
    // Puts the transfers in the place of the row (a folder expanded into its entries), in order.
    void ReplaceWith(std::uint64_t id, const std::vector<QueuedTransfer>& transfers);

    bool CanRetry(std::uint64_t id) const;
    bool CanRemove(std::uint64_t id) const;
    bool CanMove(std::uint64_t id) const;
    bool CanStop(std::uint64_t id) const;
    // Some row is done or skipped, which ClearFinished removes.
    bool CanClearFinished() const;
    // A failed row is queued again (a download goes on from its part).
    void Retry(std::uint64_t id);
    void Remove(std::uint64_t id);
    void MoveToTop(std::uint64_t id);
    void MoveToBottom(std::uint64_t id);
    // Asks the runner to end the row's transfer; the row fails with "stopped".
    void Stop(std::uint64_t id);
    // Removes every row that is done or skipped.
    void ClearFinished();
    // Every row goes, whatever its state (a queue read again from the file starts afresh).
    void Clear();

    // Called by Stop; the runner listens.
    void SetStopHandler(std::function<void(std::uint64_t id)> handler) { stopHandler_ = std::move(handler); }

    // The runner's changes.
    void SetState(std::uint64_t id, QueueState state, const std::string& reason = {});
    void SetProgress(std::uint64_t id, std::int64_t done, double bytesPerSecond);
    void SetSize(std::uint64_t id, std::int64_t size);
    void SetLocalPath(std::uint64_t id, const std::string& path);
    void SetRemotePath(std::uint64_t id, const std::string& path);

    const std::vector<TransferRow>& Rows() const { return rows_; }
    const TransferRow* Find(std::uint64_t id) const;
    // The first queued row, in order; none when none is queued.
    const TransferRow* FirstQueued() const;
    TransferTotals Totals() const;
    std::vector<QueuedTransfer> Transfers() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    int RowOf(std::uint64_t id) const;
    void RowChanged(int row);
    void MoveRow(int from, int to);

    std::vector<TransferRow> rows_;
    std::uint64_t nextId_ = 1;
    std::function<void(std::uint64_t)> stopHandler_;
};

// The state as the list shows it.
const char* QueueStateText(QueueState state);

} // namespace lumo
