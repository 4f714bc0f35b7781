// What both panes' lists have in common: the columns "Filename", "Size" and "Date", read-only items with an
// image index and a caption, PaneOrder's key per row (PaneSortProxy reads it without going through
// QVariant), and drags that name the pane they come from.
#pragma once

#include "session/pane_order.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <cstdint>
#include <vector>

namespace lumo {

class PaneItemModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column : int { FilenameColumn = 0, SizeColumn = 1, DateColumn = 2, ColumnCount = 3 };
    enum Role : int {
        ImageRole = Qt::UserRole + 1, // int: PaneImage
        CaptionBytesRole,             // QByteArray: the bytes PaneOrder compares
    };

    // The drag's type; its data names the model it came from (DragOrigin).
    static constexpr const char* kDragType = "application/x-lumoftp-pane-items";

    explicit PaneItemModel(QObject* parent = nullptr);

    // The key of PaneOrder for one row, and its prefix (kept by the model, see PaneOrderPrefix).
    virtual PaneItemKey KeyOf(int row) const = 0;
    // What the "Size" and "Date" columns sort by: bytes, and a number that grows with the time; -1 where
    // the row has none (a directory's size, a date the server wrote in no style the pane reads).
    virtual std::int64_t SizeKeyOf(int row) const = 0;
    virtual std::int64_t DateKeyOf(int row) const = 0;
    const PaneOrderPrefix& SortPrefixOf(int row) const {
        return sortPrefixes_[static_cast<std::size_t>(row)];
    }

    // Who a drag comes from: this process and this model, so a drop target can tell the panes apart (and a
    // drag from another running copy of the program is nobody's).
    QByteArray DragOrigin() const;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

protected:
    // Image, caption bytes and the icon for every model; models answer the rest.
    QVariant CommonData(const QModelIndex& index, int role) const;

    // Models call these when keys change, before they announce the change: after a fill, and for a row
    // that was changed or added at the end.
    void RebuildSortPrefixes();
    void UpdateSortPrefix(int row);

private:
    QByteArray dragOrigin_;
    std::vector<PaneOrderPrefix> sortPrefixes_;
};

} // namespace lumo
