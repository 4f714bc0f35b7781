/*
 * Turns server entries or listing lines into one common kind of row and answers the view's and the
 * sorter's questions about those rows. Lines of either listing form end up as the same Item, so
 * display and sorting don't need to know which form a row came from. Whole fills go through
 * Replace, which swaps rows and mode together, while AddServer and SetServerCaption touch a single
 * row. Each Item carries text for showing and numbers for sorting side by side, and a number of -1
 * means that the text gave none.
 */
#include "window/remote_list_model.h"

#include "base/decimal.h"
#include "ftp/listing_parser.h"
#include "ftp/lumo_ftp.h"
#include "window/listing_date_key.h"
#include "window/size_text.h"

#include <QDate>

namespace lumo {

namespace {

RemoteListModel::Item ServerItem(const std::string& name) {
    return {RemoteName(name, false), {}, {}, kServerImage};
}

// Callers read this once before their loop, so every line of a listing is dated against the same
// month even if the month changes meanwhile.
CalendarMonth ThisMonth() {
    const QDate today = QDate::currentDate();
    return {today.year(), today.month()};
}

ListingFormat FormatOf(const TLumoFtp& ftp) {
    return ftp.ListingMachineReadable() ? ListingFormat::MachineReadable : ListingFormat::List;
}

std::vector<RemoteListModel::Item> MachineListingItems(const std::vector<std::string>& lines) {
    std::vector<RemoteListModel::Item> items;
    items.reserve(lines.size());
    const CalendarMonth month = ThisMonth();
    MachineEntry facts; // reused, as the entry below, so their strings keep their buffers
    TListingEntry entry;
    for (const std::string& line : lines) {
        // A line that does not parse, or that ShownMachineEntry declines, leaves no row, so row
        // numbers can fall behind line numbers.
        if (!ParseMachineListingLine(line, facts) || !ShownMachineEntry(facts, ShownZone::Local, entry))
            continue;
        RemoteListModel::Item& item = items.emplace_back(RemoteListModel::Item{
            RemoteName(entry.EntryName, facts.type == MachineEntryType::Link), entry.SizeText, entry.DateText,
            entry.IsDirectory ? kDirectoryImage : kFileImage});
        // Directories and links keep the default of -1, so data() shows their size text unchanged
        // and gives them no exact-size tooltip.
        if (facts.type == MachineEntryType::File)
            item.size = facts.size.value_or(-1);
        // The minute as a LIST date of the same local time numbers it, so both compare alike.
        item.dateKey = ListingDateKey(entry.DateText, month).value_or(-1);
        // May be empty; DateKeyOf then falls back to the key set just above.
        item.modified = facts.modify;
    }
    return items;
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

// The row number is taken before the append, since beginInsertRows must announce the position the
// item will have. The sort prefix is brought up to date before endInsertRows, because a sorting
// proxy may compare the new row as soon as that signal arrives.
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
    // Only the name is replaced; the other fields of a server item don't depend on it. The prefix
    // must follow before dataChanged goes out, or a proxy would sort the row by its old caption.
    items_[static_cast<std::size_t>(row)].name = RemoteName(name, false);
    UpdateSortPrefix(row);
    emit dataChanged(index(row, FilenameColumn), index(row, FilenameColumn));
}

void RemoteListModel::ShowListing(TFTPServerType serverType, const std::vector<std::string>& lines,
                                  ListingFormat format) {
    Replace(ListingItems(serverType, lines, format), false);
}

void RemoteListModel::ShowListing(const TLumoFtp& ftp) {
    ShowListing(ftp.ServerType(), ftp.ListingLines(), FormatOf(ftp));
}

std::vector<RemoteListModel::Item> RemoteListModel::ListingItems(const TLumoFtp& ftp) {
    return ListingItems(ftp.ServerType(), ftp.ListingLines(), FormatOf(ftp));
}

std::vector<RemoteListModel::Item> RemoteListModel::ListingItems(TFTPServerType serverType,
                                                                 const std::vector<std::string>& lines,
                                                                 ListingFormat format) {
    if (format == ListingFormat::MachineReadable)
        return MachineListingItems(lines);
    std::vector<Item> items;
    items.reserve(lines.size());
    const CalendarMonth month = ThisMonth();
    ListingParser parser; // this pass's own: a VMS name line left over elsewhere never joins it
    TListingEntry entry;  // reused, so its strings keep their buffers from line to line
    for (const std::string& line : lines) {
        if (!parser.ParseListingLine(serverType, line, entry)) {
            continue;
        }
        // The raw line is examined only for entries the parser reports as directories, so a link
        // reported as a file is not marked here.
        const bool isLink = entry.IsDirectory && IsUnixLinkLine(serverType, line);
        Item& item = items.emplace_back(
            Item{RemoteName(entry.EntryName, isLink), entry.IsDirectory ? std::string() : entry.SizeText,
                 entry.DateText, entry.IsDirectory ? kDirectoryImage : kFileImage});
        // Read from the item's own text, which was just emptied for directories: "4096" gives
        // 4096, while a directory or text that is no number gives -1.
        item.size = ParseUnsignedDecimal<std::int64_t>(item.sizeText).value_or(-1);
        item.dateKey = ListingDateKey(entry.DateText, month).value_or(-1);
    }
    return items;
}

void RemoteListModel::ClearListing() {
    Replace({}, false);
}

// Rows, mode and sort prefixes all change between the two reset signals, so no listener sees new
// rows with old prefixes or the wrong mode. The prefixes are rebuilt from items_, so the move has
// to come first.
void RemoteListModel::Replace(std::vector<Item> items, bool serverList) {
    beginResetModel();
    items_ = std::move(items);
    serverList_ = serverList;
    RebuildSortPrefixes();
    endResetModel();
}

// Pairs the kind with the caption's raw bytes, so the decoded, escaped text on screen plays no
// part in the key.
PaneItemKey RemoteListModel::KeyOf(int row) const {
    const Item& item = ItemAt(row);
    return {item.image, item.name.CaptionBytes()};
}

std::int64_t RemoteListModel::SizeKeyOf(int row) const {
    return ItemAt(row).size;
}

std::int64_t RemoteListModel::DateKeyOf(int row) const {
    // An exact time sorts to the second; an MLSD entry without one sorts first, as an unread LIST date.
    const Item& item = ItemAt(row);
    return item.modified ? *item.modified : item.dateKey;
}

int RemoteListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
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
            // Zero is a known size and is formatted like any other; only -1 falls back to the
            // server's own text.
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
