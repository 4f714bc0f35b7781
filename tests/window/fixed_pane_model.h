// A pane model over fixed (image, caption) items, for the proxy and the view.
#pragma once

#include "window/pane_item_model.h"

#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace lumo::test {

// Items given as (image, caption); captions are shown as they are.
class FixedPaneModel : public PaneItemModel {
public:
    void Set(std::vector<std::pair<int, std::string>> items) {
        beginResetModel();
        items_ = std::move(items);
        RebuildSortPrefixes();
        endResetModel();
    }
    void Append(int image, std::string caption) {
        beginInsertRows({}, rowCount(), rowCount());
        items_.emplace_back(image, std::move(caption));
        UpdateSortPrefix(rowCount() - 1);
        endInsertRows();
    }
    PaneItemKey KeyOf(int row) const override {
        const auto& item = items_[static_cast<std::size_t>(row)];
        return {item.first, item.second};
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(items_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.column() == FilenameColumn) {
            return QString::fromStdString(items_[static_cast<std::size_t>(index.row())].second);
        }
        return role == Qt::DisplayRole ? QVariant(QString()) : CommonData(index, role);
    }

private:
    std::vector<std::pair<int, std::string>> items_;
};

} // namespace lumo::test
