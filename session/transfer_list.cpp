/*
 * Holds the rows in a vector and names each by an id from a rising counter, since a row's position
 * shifts as others are inserted, removed or moved. Changes to the set or order of rows are
 * bracketed by the model's begin and end calls, and changes within a row raise dataChanged, so an
 * attached view stays in step. The user's commands check their Can rule first, while the runner's
 * setters write what they are given; both ignore an unknown id. Pointers from Find and FirstQueued
 * lead into the vector, so they must not be kept across a change to the rows.
 */
#include "session/transfer_list.h"

#include "session/remote_name.h"

#include <QString>
#include <algorithm>
#include <cmath>

namespace lumo {

const char* QueueStateText(QueueState state) {
    switch (state) {
    case QueueState::Queued:
        return "Queued";
    case QueueState::InTransit:
        return "In transit";
    case QueueState::Done:
        return "Done";
    case QueueState::Skipped:
        return "Skipped";
    case QueueState::Failed:
        return "Failed";
    }
    // Reached only by a value outside the enum; with no default label above, a compiler can warn
    // when a new state lacks its text.
    return "";
}

std::vector<std::uint64_t> TransferList::Append(const std::vector<QueuedTransfer>& transfers) {
    std::vector<std::uint64_t> ids;
    // Qt's insert range is inclusive, so an empty insert cannot be expressed and must be left out.
    if (transfers.empty())
        return ids;
    const int first = static_cast<int>(rows_.size());
    // With 5 rows present and 3 added, the range is 5 to 7.
    beginInsertRows({}, first, first + static_cast<int>(transfers.size()) - 1);
    for (const QueuedTransfer& transfer : transfers) {
        ids.push_back(nextId_);
        rows_.push_back({nextId_++, transfer, 0});
    }
    endInsertRows();
    return ids;
}

void TransferList::ReplaceWith(std::uint64_t id, const std::vector<QueuedTransfer>& transfers) {
    const int row = RowOf(id);
    if (row < 0)
        return;
    // The old row goes before the new ones come, as two separate model changes. Row 2 replaced by
    // three entries gives rows 2 to 4, all with new ids, and the old id no longer finds anything;
    // with no entries the row just disappears.
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    if (transfers.empty())
        return;
    beginInsertRows({}, row, row + static_cast<int>(transfers.size()) - 1);
    std::vector<TransferRow> added;
    for (const QueuedTransfer& transfer : transfers)
        added.push_back({nextId_++, transfer, 0});
    rows_.insert(rows_.begin() + row, added.begin(), added.end());
    endInsertRows();
}

bool TransferList::CanRetry(std::uint64_t id) const {
    const TransferRow* row = Find(id);
    return row && row->transfer.state == QueueState::Failed;
}

bool TransferList::CanRemove(std::uint64_t id) const {
    const TransferRow* row = Find(id);
    return row && row->transfer.state == QueueState::Queued;
}

bool TransferList::CanMove(std::uint64_t id) const {
    const TransferRow* row = Find(id);
    return row && row->transfer.state == QueueState::Queued;
}

bool TransferList::CanStop(std::uint64_t id) const {
    const TransferRow* row = Find(id);
    return row && row->transfer.state == QueueState::InTransit;
}

void TransferList::Retry(std::uint64_t id) {
    // SetState is called without a reason, which clears the failure text. The row keeps its place,
    // its id and its count of bytes done.
    if (CanRetry(id))
        SetState(id, QueueState::Queued);
}

void TransferList::Remove(std::uint64_t id) {
    // Only a queued row can go this way: one in transit has to be ended by Stop, and done or
    // skipped rows leave through ClearFinished.
    if (!CanRemove(id))
        return;
    const int row = RowOf(id);
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void TransferList::MoveToTop(std::uint64_t id) {
    if (CanMove(id))
        MoveRow(RowOf(id), 0);
}

void TransferList::MoveToBottom(std::uint64_t id) {
    if (CanMove(id))
        MoveRow(RowOf(id), static_cast<int>(rows_.size()) - 1);
}

void TransferList::Stop(std::uint64_t id) {
    // No state changes here: the row stays in transit until the handler's side calls SetState.
    if (CanStop(id) && stopHandler_)
        stopHandler_(id);
}

namespace {

bool Finished(QueueState state) {
    return state == QueueState::Done || state == QueueState::Skipped;
}

} // namespace

bool TransferList::CanClearFinished() const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const TransferRow& row) { return Finished(row.transfer.state); });
}

void TransferList::ClearFinished() {
    // Runs from the end so that an erase does not shift rows still to be visited. Finished rows
    // need not be neighbours, so each gets its own removal: for done, queued, skipped, row 2 goes
    // and then row 0.
    for (int row = static_cast<int>(rows_.size()) - 1; row >= 0; --row) {
        if (!Finished(rows_[static_cast<std::size_t>(row)].transfer.state))
            continue;
        beginRemoveRows({}, row, row);
        rows_.erase(rows_.begin() + row);
        endRemoveRows();
    }
}

void TransferList::Clear() {
    beginResetModel();
    // The id counter is not reset, so a late call with an id from before the clear cannot hit a
    // new row.
    rows_.clear();
    endResetModel();
}

void TransferList::SetState(std::uint64_t id, QueueState state, const std::string& reason) {
    const int row = RowOf(id);
    if (row < 0)
        return;
    TransferRow& changed = rows_[static_cast<std::size_t>(row)];
    changed.transfer.state = state;
    changed.transfer.reason = reason;
    // Totals adds up the speeds of queued rows too, so a rate left behind on a row queued again
    // would make the remaining time too short.
    if (state != QueueState::InTransit)
        changed.bytesPerSecond = 0;
    RowChanged(row);
}

void TransferList::SetProgress(std::uint64_t id, std::int64_t done, double bytesPerSecond) {
    const int row = RowOf(id);
    if (row < 0)
        return;
    TransferRow& changed = rows_[static_cast<std::size_t>(row)];
    changed.transfer.done = done;
    changed.bytesPerSecond = bytesPerSecond;
    RowChanged(row);
}

void TransferList::SetSize(std::uint64_t id, std::int64_t size) {
    const int row = RowOf(id);
    if (row < 0)
        return;
    rows_[static_cast<std::size_t>(row)].transfer.size = size;
    RowChanged(row);
}

void TransferList::SetLocalPath(std::uint64_t id, const std::string& path) {
    const int row = RowOf(id);
    if (row < 0)
        return;
    rows_[static_cast<std::size_t>(row)].transfer.localPath = path;
    RowChanged(row);
}

void TransferList::SetRemotePath(std::uint64_t id, const std::string& path) {
    const int row = RowOf(id);
    if (row < 0)
        return;
    rows_[static_cast<std::size_t>(row)].transfer.remotePath = path;
    RowChanged(row);
}

const TransferRow* TransferList::Find(std::uint64_t id) const {
    const int row = RowOf(id);
    return row < 0 ? nullptr : &rows_[static_cast<std::size_t>(row)];
}

const TransferRow* TransferList::FirstQueued() const {
    for (const TransferRow& row : rows_)
        if (row.transfer.state == QueueState::Queued)
            return &row;
    return nullptr;
}

TransferTotals TransferList::Totals() const {
    TransferTotals totals;
    double speed = 0;
    for (const TransferRow& row : rows_) {
        const QueuedTransfer& transfer = row.transfer;
        // Failed rows are left out along with the done and skipped ones.
        if (transfer.state != QueueState::Queued && transfer.state != QueueState::InTransit)
            continue;
        ++totals.files;
        // A negative size means not known: the row counts as a file but adds nothing to the bytes
        // or to the estimate.
        if (transfer.size >= 0) {
            totals.bytes += transfer.size;
            // Held at 0 in case more bytes have moved than the recorded size, which would
            // otherwise hide work left in other rows.
            totals.bytesLeft += std::max<std::int64_t>(0, transfer.size - transfer.done);
        }
        speed += row.bytesPerSecond;
    }
    // Rounded up, so the time does not reach 0 while bytes remain: 600 bytes left in one row and
    // 500 in another at 250 a second give 4.4, shown as 5. Without any speed the time stays -1
    // unless no bytes are left.
    if (speed > 0)
        totals.secondsLeft =
            static_cast<std::int64_t>(std::ceil(static_cast<double>(totals.bytesLeft) / speed));
    else if (totals.bytesLeft == 0)
        totals.secondsLeft = 0;
    return totals;
}

std::vector<QueuedTransfer> TransferList::Transfers() const {
    std::vector<QueuedTransfer> transfers;
    transfers.reserve(rows_.size());
    for (const TransferRow& row : rows_)
        transfers.push_back(row.transfer);
    return transfers;
}

int TransferList::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has rows; a valid parent is a cell, and cells in a table have no
    // children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TransferList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TransferList::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const TransferRow& row = rows_[static_cast<std::size_t>(index.row())];
    const QueuedTransfer& transfer = row.transfer;
    switch (index.column()) {
    case Direction:
        return transfer.direction == QueueDirection::Upload ? QStringLiteral("Upload")
                                                            : QStringLiteral("Download");
    case LocalPath:
        return QString::fromLocal8Bit(transfer.localPath);
    case RemotePath:
        return VisibleText(transfer.remotePath);
    case Size:
        // An invalid QVariant leaves the cell blank when the size is not known.
        return transfer.size < 0 ? QVariant() : QVariant(static_cast<qlonglong>(transfer.size));
    case Done:
        return static_cast<qlonglong>(transfer.done);
    case Speed: // a rate only while the bytes move
        return transfer.state == QueueState::InTransit ? QVariant(row.bytesPerSecond) : QVariant();
    case State:
        if (transfer.reason.empty())
            return QString::fromLatin1(QueueStateText(transfer.state));
        return QString::fromLatin1(QueueStateText(transfer.state)) + QStringLiteral(": ") +
               VisibleText(transfer.reason);
    default:
        return {};
    }
}

QVariant TransferList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // The texts must follow the order of the Column enum, as the section number is used as the
    // index.
    static constexpr const char* kHeaders[ColumnCount] = {"Direction", "Local file", "Remote file", "Size",
                                                          "Done",      "Speed",      "State"};
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromLatin1(kHeaders[section]);
}

int TransferList::RowOf(std::uint64_t id) const {
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [id](const TransferRow& row) { return row.id == id; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

void TransferList::RowChanged(int row) {
    // The whole row is reported whichever field changed, so callers need not know which columns
    // show it.
    dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void TransferList::MoveRow(int from, int to) {
    // Qt refuses a move of a row onto itself, so this case ends early.
    if (from == to)
        return;
    // Qt names the destination as the row before which the moved one lands.
    if (!beginMoveRows({}, from, from, {}, to > from ? to + 1 : to))
        return;
    // Here `to` is the row's final index, counted after the erase. Moving row 1 of 4 to the bottom
    // has `to` 3, and Qt is told 4; the erase leaves three rows and the insert at 3 appends.
    // Moving up needs no such shift.
    TransferRow moved = rows_[static_cast<std::size_t>(from)];
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, std::move(moved));
    endMoveRows();
}

} // namespace lumo
