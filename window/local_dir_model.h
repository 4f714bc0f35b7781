// The items of the local pane (lvLoc): one per entry of a directory whose name does not begin with ".",
// with the size for a file as people read it ("4.0 MiB", the exact count in its tooltip; empty for a
// directory), the date and time of the last change as "dd/mm/yyyy hh:mm" in local time with the locale's
// date separator, and image 0 for a directory, 1 for a file. Symbolic links show as what they point to (a
// dangling one as a file). The name's tooltip is the whole name.
//
// Names keep the file system's bytes, so an entry whose name is not UTF-8 can still be renamed, deleted and
// uploaded; the caption shows them decoded, with control characters escaped. A fill resets the model once,
// so a PaneSortProxy over it sorts once.
#pragma once

#include "session/local_file_ops.h"
#include "window/pane_item_model.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <vector>

namespace lumo {

class LocalDirModel : public PaneItemModel {
    Q_OBJECT
public:
    struct Item {
        QByteArray name; // the file system's bytes
        QString caption;
        qint64 size = 0;
        qint64 modified = 0; // seconds since the epoch
        int image = kFileImage;
    };

    explicit LocalDirModel(QObject* parent = nullptr);

    // The locale whose date separator the "Date" column uses; the system's by default.
    void SetLocale(const QLocale& locale);
    static QChar DateSeparator(const QLocale& locale);

    // Replaces the items with the entries of `directory`, in the order the file system returns them. A
    // directory that cannot be read leaves the list empty, and the outcome says why.
    LocalOutcome FillLocalList(const QByteArray& directory);
    const QByteArray& Directory() const { return directory_; }
    // Reads one entry of the directory again: its item is added, changed or removed as the entry now is,
    // without a fill (the rest of the list, and what is selected in it, stays). True when the entry is or
    // was a directory.
    bool UpdateEntry(const QByteArray& name);

    const Item& ItemAt(int row) const { return items_[static_cast<std::size_t>(row)]; }
    bool IsDirectory(int row) const { return ItemAt(row).image == kDirectoryImage; }
    // The entry's full path: the directory joined with its name.
    QByteArray PathOf(int row) const;
    // "dd/mm/yyyy hh:mm" of a time in seconds, in local time, with the separator of the locale.
    QString DateText(qint64 secondsSinceEpoch) const;

    PaneItemKey KeyOf(int row) const override;
    std::int64_t SizeKeyOf(int row) const override;
    std::int64_t DateKeyOf(int row) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Drags also carry the files' addresses, for other programs.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    // The item of an entry, false when it has none: a name beginning with "." or an entry that is gone.
    bool ReadItem(int directoryFd, const char* name, Item& item) const;

    std::vector<Item> items_;
    QByteArray directory_;
    QChar dateSeparator_;
};

} // namespace lumo
