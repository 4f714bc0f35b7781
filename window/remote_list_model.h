// The items of the remote pane (FTPView). In server-list mode one item per server entry (the entry's Name,
// image 2, no details); in listing mode one item per accepted listing line (the entry's name, "Size" for a
// file, "Date", image 0 for a directory and 1 for a file). LIST's lines are read by the server's type and
// keep the server's text; MLSD's facts give a size in bytes and an exact time in UTC, shown as the local date
// and time ("2026-12-21 07:52"), and a link the server marks as one is named "name -> target" as LIST's UNIX
// lines name it. Names keep the server's bytes (RemoteName); the
// view shows them decoded, with control characters escaped, the whole name as the tooltip. A size the server
// gave in digits reads as people read it ("4.0 MiB"), the exact count in its tooltip.
//
// Whole fills reset the model once, so a PaneSortProxy over it sorts once; single items are added and
// changed in place and the proxy keeps them in order.
#pragma once

#include "ftp/ftp_types.h"
#include "ftp/machine_listing.h"
#include "session/remote_name.h"
#include "stores/server_list.h"
#include "window/pane_item_model.h"

#include <optional>
#include <string>
#include <vector>

namespace lumo {

class TLumoFtp;

// How a listing's lines are read: LIST's by the server's type, or MLSD's facts.
enum class ListingFormat { List, MachineReadable };

class RemoteListModel : public PaneItemModel {
    Q_OBJECT
public:
    struct Item {
        RemoteName name;
        std::string sizeText; // the server's bytes; empty for a directory and a server entry
        std::string dateText;
        int image = kFileImage;
        std::int64_t size = -1;               // the size text as a number; -1 where it is none
        std::int64_t dateKey = -1;            // the date text as ListingDateKey reads it; -1 where it cannot
        std::optional<UtcSeconds> modified{}; // the exact time, where MLSD's modify fact gave it
    };

    explicit RemoteListModel(QObject* parent = nullptr);

    bool IsServerList() const { return serverList_; }

    // Server-list mode with one item per entry, in list order.
    void ShowServers(const ServerList& servers);
    // Server-list mode: one more entry's item, or a new caption for one.
    void AddServer(const std::string& name);
    void SetServerCaption(int row, const std::string& name);

    // Listing mode with one item per line that ParseListingLine accepts under `serverType`, in order, in
    // one pass of a parser of its own; or, for MLSD, per line ShownMachineEntry shows.
    void ShowListing(TFTPServerType serverType, const std::vector<std::string>& lines,
                     ListingFormat format = ListingFormat::List);
    // The engine's last listing, read as it came.
    void ShowListing(const TLumoFtp& ftp);
    // The items of such a listing, without showing them.
    static std::vector<Item> ListingItems(TFTPServerType serverType, const std::vector<std::string>& lines,
                                          ListingFormat format = ListingFormat::List);
    static std::vector<Item> ListingItems(const TLumoFtp& ftp);
    // Listing mode with no items (logged in, no listing yet).
    void ClearListing();

    const Item& ItemAt(int row) const { return items_[static_cast<std::size_t>(row)]; }
    bool IsDirectory(int row) const { return ItemAt(row).image == kDirectoryImage; }

    PaneItemKey KeyOf(int row) const override;
    std::int64_t SizeKeyOf(int row) const override;
    std::int64_t DateKeyOf(int row) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void Replace(std::vector<Item> items, bool serverList);

    std::vector<Item> items_;
    bool serverList_ = true;
};

} // namespace lumo
