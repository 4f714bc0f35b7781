#include "window/pane_sort_proxy.h"

namespace lumo {

PaneSortProxy::PaneSortProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
    sort(PaneItemModel::FilenameColumn, Qt::AscendingOrder);
}

void PaneSortProxy::setSourceModel(QAbstractItemModel* sourceModel) {
    paneModel_ = qobject_cast<PaneItemModel*>(sourceModel);
    QSortFilterProxyModel::setSourceModel(paneModel_);
}

int PaneSortProxy::SourceRow(int proxyRow) const {
    return mapToSource(index(proxyRow, PaneItemModel::FilenameColumn)).row();
}

int PaneSortProxy::ProxyRow(int sourceRow) const {
    if (paneModel_ == nullptr) {
        return -1;
    }
    return mapFromSource(paneModel_->index(sourceRow, PaneItemModel::FilenameColumn)).row();
}

bool PaneSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const PaneOrderPrefix& leftPrefix = paneModel_->SortPrefixOf(left.row());
    const PaneOrderPrefix& rightPrefix = paneModel_->SortPrefixOf(right.row());
    if (leftPrefix != rightPrefix) {
        return leftPrefix < rightPrefix;
    }
    return PaneOrderLess(paneModel_->KeyOf(left.row()), paneModel_->KeyOf(right.row()));
}

} // namespace lumo
