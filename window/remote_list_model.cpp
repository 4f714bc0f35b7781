#include "window/remote_list_model.h"

#include "base/decimal.h"
#include "ftp/listing_parser.h"
#include "window/listing_date_key.h"
#include "window/size_text.h"

#include <QDate>

namespace lumo {

namespace {

RemoteListModel::Item ServerItem(const std::string& name) {
    return {RemoteName(name, false), {}, {}, kServerImage};
}

} // namespace

RemoteListModel::RemoteListModel(QObject* parent) : PaneItemModel(parent) {}

void RemoteListModel::ShowServers(const ServerList& servers) {
    std::vector<Item> items;
    items.reserve(servers.size());
    for (const ServerEntry& entry : servers) {
        items.push_back(ServerItem(entry.Name));
    }
    Replace(std::move(items), true);
}

void RemoteListModel::AddServer(const std::string& name) {
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row);
    items_.push_back(ServerItem(name));
    UpdateSortPrefix(row);
    endInsertRows();
}

void RemoteListModel::SetServerCaption(int row, const std::string& name) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    items_[static_cast<std::size_t>(row)].name = RemoteName(name, false);
    UpdateSortPrefix(row);
    emit dataChanged(index(row, FilenameColumn), index(row, FilenameColumn));
}

void RemoteListModel::ShowListing(TFTPServerType serverType, const std::vector<std::string>& lines) {
    Replace(ListingItems(serverType, lines), false);
}

std::vector<RemoteListModel::Item> RemoteListModel::ListingItems(TFTPServerType serverType,
                                                                 const std::vector<std::string>& lines) {
    std::vector<Item> items;
    items.reserve(lines.size());
    const QDate today = QDate::currentDate();
    const CalendarMonth month{today.year(), today.month()};
    ListingParser parser; // this pass's own: a VMS name line left over elsewhere never joins it
    TListingEntry entry;  // reused, so its strings keep their buffers from line to line
    for (const std::string& line : lines) {
        if (!parser.ParseListingLine(serverType, line, entry)) {
            continue;
        }
        const bool isLink = entry.IsDirectory && IsUnixLinkLine(serverType, line);
        Item& item = items.emplace_back(
            Item{RemoteName(entry.EntryName, isLink), entry.IsDirectory ? std::string() : entry.SizeText,
                 entry.DateText, entry.IsDirectory ? kDirectoryImage : kFileImage});
        item.size = ParseUnsignedDecimal<std::int64_t>(item.sizeText).value_or(-1);
        item.dateKey = ListingDateKey(entry.DateText, month).value_or(-1);
    }
    return items;
}

void RemoteListModel::ClearListing() {
    Replace({}, false);
}

void RemoteListModel::Replace(std::vector<Item> items, bool serverList) {
    beginResetModel();
    items_ = std::move(items);
    serverList_ = serverList;
    RebuildSortPrefixes();
    endResetModel();
}

PaneItemKey RemoteListModel::KeyOf(int row) const {
    const Item& item = ItemAt(row);
    return {item.image, item.name.CaptionBytes()};
}

std::int64_t RemoteListModel::SizeKeyOf(int row) const {
    return ItemAt(row).size;
}

std::int64_t RemoteListModel::DateKeyOf(int row) const {
    return ItemAt(row).dateKey;
}

int RemoteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant RemoteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const Item& item = ItemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case FilenameColumn:
            return item.name.Caption();
        case SizeColumn:
            return item.size >= 0 ? ReadableSize(item.size) : VisibleText(item.sizeText);
        default:
            return VisibleText(item.dateText);
        }
    case Qt::ToolTipRole:
        switch (index.column()) {
        case FilenameColumn:
            return item.name.Caption();
        case SizeColumn:
            return item.size >= 0 ? ExactSize(item.size) : QString();
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn) {
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        }
        return {};
    default:
        return CommonData(index, role);
    }
}

} // namespace lumo
