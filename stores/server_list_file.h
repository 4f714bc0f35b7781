// Reading and writing the server list file. Passwords are never written: see password_store.h.
#pragma once

#include "stores/server_list.h"
#include "stores/server_list_location.h"

#include <string>

namespace lumo {

struct ServerListLoad {
    bool ok = true; // false: the file exists but could not be read, and error says why
    ServerList entries;
    std::string error;
};

// The entries of the file; none when there is no file yet.
ServerListLoad LoadServerList(const ServerListLocation& location);

struct ServerListSave {
    bool ok = true;
    std::string error;
};

// Replaces the file with `list` in one step: after a failure the previous file is still there, whole.
ServerListSave SaveServerList(const ServerList& list, const ServerListLocation& location);

} // namespace lumo
