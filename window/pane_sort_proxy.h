// The order of both panes' lists: a sort proxy over a PaneItemModel. By default, and for the "Filename"
// column, the comparison is PaneOrder; "Size" and "Date" sort by size and time, PaneOrder deciding between
// equals. Directories come before files in either direction, and equals stay in PaneOrder. It sorts on its
// own: once when the model is filled or reset, and item by item when single items are added or changed. A
// name filter narrows what it shows.
#pragma once

#include "window/pane_item_model.h"

#include <QSortFilterProxyModel>

namespace lumo {

class PaneSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit PaneSortProxy(QObject* parent = nullptr);

    // Takes only a PaneItemModel; anything else leaves the proxy without a source.
    void setSourceModel(QAbstractItemModel* sourceModel) override;
    PaneItemModel* PaneModel() const { return paneModel_; }

    // The source row of a proxy row, and back; -1 when there is none (or the row is filtered out).
    int SourceRow(int proxyRow) const;
    int ProxyRow(int sourceRow) const;
    // Only rows whose caption holds `text` (ASCII case aside) are shown; an empty text shows all.
    void SetNameFilter(const QString& text);
    // Every source row, shown or not, in PaneOrder: what the pane holds whatever the user sorts by or
    // filters.
    QList<int> SourceRowsInPaneOrder() const;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool PaneOrderBefore(int left, int right) const;

    PaneItemModel* paneModel_ = nullptr;
};

} // namespace lumo
