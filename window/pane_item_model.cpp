/*
 * Answers what does not depend on where a pane's rows come from: headers, flags, drag data and the
 * roles built from a row's key. A derived model supplies rowCount and KeyOf, and the sort prefixes
 * are computed from those two and cached by row number.
 */
#include "window/pane_item_model.h"

#include "window/pane_icons.h"

#include <QCoreApplication>
#include <QMimeData>
#include <atomic>

namespace lumo {

namespace {

QByteArray NewDragOrigin() {
    static std::atomic<quint64> serial{0};
    // Process id and counter together: in process 4120 the first two models get "4120:1" and
    // "4120:2". The atomic increment keeps the numbers distinct even if models are made on several
    // threads.
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(++serial);
}

} // namespace

PaneItemModel::PaneItemModel(QObject* parent) : QAbstractTableModel(parent), dragOrigin_(NewDragOrigin()) {}

QByteArray PaneItemModel::DragOrigin() const {
    return dragOrigin_;
}

int PaneItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PaneItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case FilenameColumn:
        return QStringLiteral("Filename");
    case SizeColumn:
        return QStringLiteral("Size");
    case DateColumn:
        return QStringLiteral("Date");
    default:
        return {};
    }
}

Qt::ItemFlags PaneItemModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList PaneItemModel::mimeTypes() const {
    return {QString::fromLatin1(kDragType)};
}

QMimeData* PaneItemModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) {
        return nullptr;
    }
    auto* data = new QMimeData;
    // The data holds only the origin, not the dragged rows; a receiver has to get those from the
    // source pane.
    data->setData(QString::fromLatin1(kDragType), dragOrigin_);
    return data;
}

Qt::DropActions PaneItemModel::supportedDragActions() const {
    return Qt::CopyAction;
}

// Calls the virtual rowCount and KeyOf, so it cannot run from this class's constructor. The resize
// also drops prefixes of rows that are gone.
void PaneItemModel::RebuildSortPrefixes() {
    const int rows = rowCount();
    sortPrefixes_.resize(static_cast<std::size_t>(rows));
    for (int row = 0; row < rows; ++row) {
        sortPrefixes_[static_cast<std::size_t>(row)] = PrefixOf(KeyOf(row));
    }
}

void PaneItemModel::UpdateSortPrefix(int row) {
    const auto at = static_cast<std::size_t>(row);
    // Grows the cache for an appended row: with 5 prefixes, row 5 makes it 6. A row further on
    // would leave default prefixes in between.
    if (at >= sortPrefixes_.size()) {
        sortPrefixes_.resize(at + 1);
    }
    sortPrefixes_[at] = PrefixOf(KeyOf(row));
}

QVariant PaneItemModel::CommonData(const QModelIndex& index, int role) const {
    // The row goes to KeyOf before the role is looked at, so the index must be valid.
    const PaneItemKey key = KeyOf(index.row());
    switch (role) {
    case ImageRole:
        return key.image;
    case CaptionBytesRole:
        return QByteArray(key.caption.data(), static_cast<qsizetype>(key.caption.size()));
    case Qt::DecorationRole:
        return index.column() == FilenameColumn ? QVariant(PaneIcon(key.image)) : QVariant();
    default:
        return {};
    }
}

} // namespace lumo
