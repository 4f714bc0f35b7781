// Names and texts that come from a server. They are bytes in no declared encoding: the pane shows them
// decoded as UTF-8, with every byte that is not part of valid UTF-8 shown as its Latin-1 character, and the
// commands send the bytes back exactly as they came, so a name in another encoding can still be opened,
// renamed, deleted and downloaded. Control characters never reach a widget raw: they show as escapes.
#pragma once

#include "ftp/ftp_types.h"

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

// Which control characters a text keeps as they are; every other one shows as an escape.
enum class KeptControls {
    None,             // names and log lines: everything is escaped
    TabsAndLineFeeds, // the text viewer: tabs and line feeds lay the text out
};

// The bytes as a widget may show them. Control characters (C0, DEL, C1), the Unicode line and paragraph
// separators and the bidirectional formatting characters show as "\x1b" (code points up to 0xff) or
// "\u202e" (above). The log passes every text of the server through this too.
QString VisibleText(std::string_view bytes, KeptControls kept = KeptControls::None);
void AppendVisibleText(QString& out, std::string_view bytes, KeptControls kept = KeptControls::None);

// True for a listing line of a symbolic link under the server types whose lines the UNIX rule reads: the
// entry's name is then "name -> target".
bool IsUnixLinkLine(TFTPServerType serverType, std::string_view line);

// A name typed by the user goes to the server as UTF-8.
std::string ServerBytesOfTyped(const QString& typed);

// One entry's name from a listing: the caption the pane shows and orders by, and the name that every
// command naming the entry on the server uses. For a link the caption keeps "name -> target" while the
// server name is the link's own name, the text before the first " -> ".
class RemoteName {
public:
    RemoteName() = default;
    RemoteName(std::string entryName, bool isLink);

    // The entry's name as the listing gave it: the bytes the pane orders by.
    const std::string& CaptionBytes() const { return entryName_; }
    // The bytes that commands send (CWD, RETR, DELE, RNFR, RMD).
    std::string_view ServerName() const { return std::string_view(entryName_).substr(0, serverNameLength_); }
    // The caption as the pane shows it.
    const QString& Caption() const { return caption_; }
    // A symbolic link whose caption names its target.
    bool IsLink() const { return serverNameLength_ < entryName_.size(); }

private:
    std::string entryName_;
    std::size_t serverNameLength_ = 0;
    QString caption_;
};

} // namespace lumo
