// The servers of the window's list, for a name that stands for the host in a URL ("ftp://Archive/pub/x"),
// and their passwords saved in the keyring.
#pragma once

#include "stores/server_entry.h"
#include "stores/server_list_location.h"

#include <optional>
#include <string>

namespace lumo::cli {

struct SavedServerLookup {
    std::optional<ServerEntry> entry; // none: no server of that name
    std::string warning;              // the list exists but could not be read
};

// The first entry of the list at `location` named exactly `name`.
SavedServerLookup FindSavedServer(const ServerListLocation& location, const std::string& name);

struct SavedPasswordRead {
    std::optional<std::string> password; // none: nothing saved, or the keyring could not tell
    std::string warning;                 // the keyring could not be reached, or did not answer in time
};

// The password saved for the entry's account in the keyring under `service` (the window's by default).
// Runs a local event loop until the keyring answers, for at most `timeOutSeconds`.
SavedPasswordRead ReadSavedPassword(const ServerEntry& entry, const std::string& service, int timeOutSeconds);

// Where the window keeps its list: its own program's directory (beside this one when both are installed
// together, else where the build put it, `builtWindowDirectory`) or the user's configuration directory,
// by the window's own rules.
ServerListLocation WindowServerListLocation(const std::filesystem::path& driverDirectory,
                                            const std::filesystem::path& builtWindowDirectory);

} // namespace lumo::cli
