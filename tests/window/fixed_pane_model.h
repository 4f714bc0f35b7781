// A pane model over fixed (image, caption) items, for the proxy and the view.
#pragma once

#include "window/pane_item_model.h"

#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumo::test {

// Items given as (image, caption); captions are shown as they are. Sizes and dates, for the columns that
// sort by them, are given per row or else -1.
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
    void SetKeys(std::vector<std::int64_t> sizes, std::vector<std::int64_t> dates) {
        sizes_ = std::move(sizes);
        dates_ = std::move(dates);
    }
    std::int64_t SizeKeyOf(int row) const override { return KeyAt(sizes_, row); }
    std::int64_t DateKeyOf(int row) const override { return KeyAt(dates_, row); }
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
    static std::int64_t KeyAt(const std::vector<std::int64_t>& keys, int row) {
        return static_cast<std::size_t>(row) < keys.size() ? keys[static_cast<std::size_t>(row)] : -1;
    }

    std::vector<std::pair<int, std::string>> items_;
    std::vector<std::int64_t> sizes_;
    std::vector<std::int64_t> dates_;
};

} // namespace lumo::test
