// Reading and writing the server list file. Passwords are never written: see password_store.h.
#pragma once

#include "stores/server_list.h"
#include "stores/server_list_location.h"

#include <string>

namespace lumo {

struct ServerListLoad {
    bool Ok = true; // false: the file exists but could not be read, and Error says why
    ServerList Entries;
    std::string Error;
};

// The entries of the file; none when there is no file yet.
ServerListLoad LoadServerList(const ServerListLocation& location);

struct ServerListSave {
    bool Ok = true;
    std::string Error;
};

// Replaces the file with `list` in one step: after a failure the previous file is still there, whole.
ServerListSave SaveServerList(const ServerList& list, const ServerListLocation& location);

} // namespace lumo
