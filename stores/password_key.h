// The key under which an entry's password is filed: the account it opens, not the entry's name.
//
// A password belongs to a user on a server, so the key is built from Server, Port and User as
// "ftp://USER@SERVER:PORT". Renaming an entry keeps its password; two entries of the same name but for
// different servers or users never see each other's; and pointing an entry at another server does not hand
// the old server's password to the new one. Two entries for the same account share one password, as the
// server does. Port 0 is the default port 21; the server's name is compared without regard to ASCII case, as
// host names are; the user's name is compared exactly. Every byte other than an ASCII letter, digit, "-",
// ".", "_" or "~" is written as "%" and two hex digits, so the key is plain ASCII and no two accounts share
// one.
#pragma once

#include "stores/server_entry.h"

#include <string>

namespace lumo {

std::string PasswordKey(const ServerEntry& entry);

// Whether the two entries' passwords are one and the same in the store.
bool SharePassword(const ServerEntry& a, const ServerEntry& b);

} // namespace lumo
