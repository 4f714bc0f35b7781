/*
 * Reads a local directory into a flat list of items and presents them to Qt views as name, size
 * and date cells. ReadItem turns one entry into an item, and both the full fill and the
 * single-entry update go through it, so the two treat hidden names and links alike. Each change to
 * items_ is bracketed by the matching begin/end or dataChanged notice, with the sort prefixes
 * renewed before the closing notice. Paths are joined from directory_ and the raw name bytes, so
 * these two members must change together.
 */
#include "window/local_dir_model.h"

#include "session/remote_name.h"
#include "window/size_text.h"

#include <QFile>
#include <QMimeData>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

// The attributes of one entry: what a symbolic link points to, or the link itself when that is gone.
bool StatEntry(int directoryFd, const char* name, struct stat& status) {
    // The first call follows a link; the second runs when that fails, so a dangling link still
    // yields the link's own attributes.
    return fstatat(directoryFd, name, &status, 0) == 0 ||
           fstatat(directoryFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

LocalDirModel::LocalDirModel(QObject* parent)
    : PaneItemModel(parent), dateSeparator_(DateSeparator(QLocale::system())) {}

void LocalDirModel::SetLocale(const QLocale& locale) {
    dateSeparator_ = DateSeparator(locale);
    // An empty list would make the last row -1, which has no valid index to announce.
    if (!items_.empty()) {
        emit dataChanged(index(0, DateColumn), index(rowCount() - 1, DateColumn), {Qt::DisplayRole});
    }
}

QChar LocalDirModel::DateSeparator(const QLocale& locale) {
    // The first character of the short date format that is not part of a field ("dd.MM.yy" gives ".").
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    for (const QChar c : format) {
        // Letters stand for fields and quotes enclose literal text, so both are skipped:
        // "yyyy-MM-dd" gives "-".
        if (!c.isLetter() && c != QLatin1Char('\'')) {
            return c;
        }
    }
    return QLatin1Char('/');
}

bool LocalDirModel::ReadItem(int directoryFd, const char* name, Item& item) const {
    struct stat status {};
    // The leading dot test also drops "." and "..". An entry deleted between readdir and this call
    // fails the stat and is skipped.
    if (name[0] == '.' || !StatEntry(directoryFd, name, status)) {
        return false;
    }
    const bool isDirectory = S_ISDIR(status.st_mode);
    item.name = QByteArray(name);
    item.caption =
        VisibleText(std::string_view(item.name.constData(), static_cast<std::size_t>(item.name.size())));
    item.size = isDirectory ? 0 : qint64(status.st_size);
    item.modified = qint64(status.st_mtim.tv_sec);
    item.image = isDirectory ? kDirectoryImage : kFileImage;
    return true;
}

LocalOutcome LocalDirModel::FillLocalList(const QByteArray& directory) {
    std::vector<Item> items;
    LocalOutcome outcome;
    if (DIR* stream = opendir(directory.constData())) {
        // The descriptor belongs to the stream and closedir closes it, so it must not be closed
        // separately.
        const int fd = dirfd(stream);
        Item item;
        while (const dirent* entry = readdir(stream)) {
            if (ReadItem(fd, entry->d_name, item)) {
                // The moved-from item is reused for the next entry, which works because ReadItem
                // assigns every field before it returns true. A new field of Item must be set
                // there too.
                items.push_back(std::move(item));
            }
        }
        closedir(stream);
    } else {
        outcome.error = errno;
    }
    beginResetModel();
    // Reading is finished by now, so the reset stays short. After a failed opendir the list is
    // empty, yet directory_ still names the requested directory.
    items_ = std::move(items);
    directory_ = directory;
    RebuildSortPrefixes();
    endResetModel();
    return outcome;
}

bool LocalDirModel::UpdateEntry(const QByteArray& name) {
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.name == name; });
    // For an unknown name this equals items_.size(), the row an appended item gets: with three
    // items, row 3.
    const int row = static_cast<int>(found - items_.begin());
    Item item;
    bool exists = false;
    // A name with a slash could reach outside the directory. It counts as not existing, as does
    // any name when the directory cannot be opened.
    if (!name.isEmpty() && !name.contains('/')) {
        const int fd = open(directory_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            exists = ReadItem(fd, name.constData(), item);
            close(fd);
        }
    }
    // Worked out before the branches below move `item` or erase `found`. Old and new kind both
    // count, so a directory replaced by a file still gives true.
    const bool directory = (exists && item.image == kDirectoryImage) ||
                           (found != items_.end() && found->image == kDirectoryImage);
    if (found == items_.end()) {
        if (exists) {
            beginInsertRows({}, row, row);
            items_.push_back(std::move(item));
            UpdateSortPrefix(row);
            endInsertRows();
        }
    } else if (!exists) {
        beginRemoveRows({}, row, row);
        items_.erase(found);
        // Erasing shifts each later row up by one, so the prefixes are rebuilt as a whole; the
        // other branches touch a single row.
        RebuildSortPrefixes();
        endRemoveRows();
    } else {
        *found = std::move(item);
        UpdateSortPrefix(row);
        emit dataChanged(index(row, FilenameColumn), index(row, ColumnCount - 1));
    }
    return directory;
}

QByteArray LocalDirModel::PathOf(int row) const {
    return JoinNativePath(directory_, ItemAt(row).name);
}

QString LocalDirModel::DateText(qint64 secondsSinceEpoch) const {
    const auto seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    const QChar separator = dateSeparator_;
    // tm_mon counts from 0 and tm_year from 1900: mday 5, mon 2, year 124, 07:09 gives "05/03/2024
    // 07:09" with "/". The repeated %2 is filled by one arg call.
    return QStringLiteral("%1%2%3%2%4 %5:%6")
        .arg(local.tm_mday, 2, 10, QLatin1Char('0'))
        .arg(separator)
        .arg(local.tm_mon + 1, 2, 10, QLatin1Char('0'))
        .arg(local.tm_year + 1900, 4, 10, QLatin1Char('0'))
        .arg(local.tm_hour, 2, 10, QLatin1Char('0'))
        .arg(local.tm_min, 2, 10, QLatin1Char('0'));
}

std::int64_t LocalDirModel::SizeKeyOf(int row) const {
    // -1 keeps directories apart from empty files, whose key is 0.
    return IsDirectory(row) ? -1 : ItemAt(row).size;
}

std::int64_t LocalDirModel::DateKeyOf(int row) const {
    return ItemAt(row).modified;
}

PaneItemKey LocalDirModel::KeyOf(int row) const {
    const Item& item = ItemAt(row);
    // The view points into the item's own bytes, so the key must not outlive a change to items_.
    return {item.image, std::string_view(item.name.constData(), static_cast<std::size_t>(item.name.size()))};
}

int LocalDirModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant LocalDirModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const Item& item = ItemAt(index.row());
    const bool file = item.image != kDirectoryImage;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case FilenameColumn:
            return item.caption;
        case SizeColumn:
            return file ? ReadableSize(item.size) : QString();
        default:
            return DateText(item.modified);
        }
    case Qt::ToolTipRole:
        switch (index.column()) {
        case FilenameColumn:
            return item.caption;
        case SizeColumn:
            return file ? ExactSize(item.size) : QString();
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

QMimeData* LocalDirModel::mimeData(const QModelIndexList& indexes) const {
    QMimeData* data = PaneItemModel::mimeData(indexes);
    if (data == nullptr) {
        return nullptr;
    }
    QSet<int> rows;
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes) {
        // A selected row can arrive as one index per column; the set keeps it to one URL.
        if (index.isValid() && !rows.contains(index.row())) {
            rows.insert(index.row());
            urls.push_back(QUrl::fromLocalFile(QFile::decodeName(PathOf(index.row()))));
        }
    }
    data->setUrls(urls);
    return data;
}

} // namespace lumo
