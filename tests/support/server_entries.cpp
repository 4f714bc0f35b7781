/*
 * Builds ready-made server entries: one sets its fields by hand on a plain ServerEntry, the other
 * changes six fields of what NewServerEntry() returns and leaves the rest as they came.
 */
#include "tests/support/server_entries.h"

namespace lumo::test {

ServerEntry FullEntry() {
    ServerEntry entry;
    entry.Name = "Archive";
    // From a block reserved for documentation, so it names no real host.
    entry.Server = "192.0.2.7";
    entry.Port = 2121;
    entry.User = "guest";
    entry.Account = "acct";
    entry.Description = "Mirror of the archive";
    entry.LocalDir = "/home/u/archive";
    entry.InitialDir = "/pub";
    entry.ModifiedDate = "2024-05-01 12:00";
    entry.EMail = "me@example.com";
    entry.Anonymous = true;
    entry.SavePassword = false;
    entry.Security = ServerSecurity::TlsRequired;
    entry.Passive = true;
    return entry;
}

ServerEntry AnonymousEntry(const std::string& name, std::uint16_t port, const std::string& eMail) {
    ServerEntry entry = NewServerEntry();
    entry.Name = name;
    entry.Server = "127.0.0.1";
    entry.Port = port;
    entry.Anonymous = true;
    entry.SavePassword = false;
    entry.EMail = eMail;
    return entry;
}

} // namespace lumo::test
