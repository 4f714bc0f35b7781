/*
 * Sorts and filters a pane's rows for display, working on the model's typed keys instead of its
 * data roles. Every comparison ends in PaneOrderBefore when the chosen column does not decide.
 * SourceRow and ProxyRow translate row numbers between the sorted view and the model.
 */
#include "window/pane_sort_proxy.h"

#include <algorithm>

namespace lumo {

PaneSortProxy::PaneSortProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    setDynamicSortFilter(true);
    setFilterKeyColumn(PaneItemModel::FilenameColumn);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    sort(PaneItemModel::FilenameColumn, Qt::AscendingOrder);
}

void PaneSortProxy::SetNameFilter(const QString& text) {
    setFilterFixedString(text);
}

// Gives all source rows, whatever the name filter hides and whichever column the view is sorted
// by.
QList<int> PaneSortProxy::SourceRowsInPaneOrder() const {
    QList<int> rows;
    if (paneModel_ == nullptr) {
        return rows;
    }
    rows.reserve(paneModel_->rowCount());
    for (int row = 0; row < paneModel_->rowCount(); ++row) {
        rows.push_back(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [this](int left, int right) { return PaneOrderBefore(left, right); });
    return rows;
}

void PaneSortProxy::setSourceModel(QAbstractItemModel* sourceModel) {
    // A model of another kind casts to null, and the proxy is then left without a source. The
    // pointer is set before the base call because lessThan reads it as soon as sorting starts.
    paneModel_ = qobject_cast<PaneItemModel*>(sourceModel);
    QSortFilterProxyModel::setSourceModel(paneModel_);
}

int PaneSortProxy::SourceRow(int proxyRow) const {
    return mapToSource(index(proxyRow, PaneItemModel::FilenameColumn)).row();
}

// Gives -1 for a row the filter hides, as its mapped index is invalid.
int PaneSortProxy::ProxyRow(int sourceRow) const {
    if (paneModel_ == nullptr) {
        return -1;
    }
    return mapFromSource(paneModel_->index(sourceRow, PaneItemModel::FilenameColumn)).row();
}

bool PaneSortProxy::PaneOrderBefore(int left, int right) const {
    const PaneOrderPrefix& leftPrefix = paneModel_->SortPrefixOf(left);
    const PaneOrderPrefix& rightPrefix = paneModel_->SortPrefixOf(right);
    // Different prefixes settle the order without fetching the keys; equal ones prove nothing, so
    // the full keys are compared.
    if (leftPrefix != rightPrefix) {
        return leftPrefix < rightPrefix;
    }
    return PaneOrderLess(paneModel_->KeyOf(left), paneModel_->KeyOf(right));
}

bool PaneSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const int l = left.row();
    const int r = right.row();
    // The proxy turns the answer round for a descending sort: what must hold in both directions (the
    // kind first, PaneOrder between equals) is turned round here first.
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    const int leftImage = paneModel_->KeyOf(l).image;
    const int rightImage = paneModel_->KeyOf(r).image;
    if (leftImage != rightImage) {
        // Descending, with images 0 and 1: the proxy asks whether 1 is less than 0, false == false
        // gives true, and image 0 still comes first.
        return ascending == (leftImage < rightImage);
    }
    std::int64_t leftKey = 0;
    std::int64_t rightKey = 0;
    switch (sortColumn()) {
    case PaneItemModel::SizeColumn:
        leftKey = paneModel_->SizeKeyOf(l);
        rightKey = paneModel_->SizeKeyOf(r);
        break;
    case PaneItemModel::DateColumn:
        leftKey = paneModel_->DateKeyOf(l);
        rightKey = paneModel_->DateKeyOf(r);
        break;
    default:
        return PaneOrderBefore(l, r);
    }
    // A missing value, -1, sorts before real ones when ascending and after them when descending,
    // but only within its kind.
    if (leftKey != rightKey) {
        return leftKey < rightKey;
    }
    return ascending ? PaneOrderBefore(l, r) : PaneOrderBefore(r, l);
}

} // namespace lumo
