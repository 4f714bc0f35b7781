// What an ftp:// or ftpes:// address handed to the program logs in with: a saved server of that host and
// port first (the desktop opens such addresses with the program), else a new server's defaults with the
// address's user, password and folder. ftpes:// asks for explicit TLS, required.
#pragma once

#include "stores/server_entry.h"
#include "stores/server_list.h"

#include <QString>

namespace lumo {

struct UrlLogin {
    ServerEntry entry;
    bool saved = false; // the entry is the list's, with the address's password and folder in it
    QString error;      // why the address cannot be used; empty when it can
};

// ftp://[user[:password]@]host[:port][/path]: the path, decoded, is relative to the login directory unless
// it starts with "%2F". A saved server fits when its host (ASCII case aside) and port are the address's,
// and its user too when the address names one.
UrlLogin LoginForUrl(const QString& address, const ServerList& servers);

} // namespace lumo
