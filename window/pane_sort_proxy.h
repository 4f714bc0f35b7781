// The order of both panes' lists: a sort proxy over a PaneItemModel whose comparison is PaneOrder, whatever
// the column. It sorts on its own: once when the model is filled or reset, and item by item when single
// items are added or changed.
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

    // The source row of a proxy row, and back; -1 when there is none.
    int SourceRow(int proxyRow) const;
    int ProxyRow(int sourceRow) const;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    PaneItemModel* paneModel_ = nullptr;
};

} // namespace lumo
