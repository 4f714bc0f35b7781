/*
 * Finds a server by name in the saved list, reads its password from the keyring and works out
 * where the list lies. PasswordStore answers through callbacks; ReadSavedPassword makes a plain
 * call of that by running a Qt event loop bounded by a timer, so a QCoreApplication must exist. An
 * unreadable list or keyring comes back as a warning.
 */
#include "tools/lumoftp_cli/saved_servers.h"

#include "stores/password_store.h"
#include "stores/server_list_file.h"

#include <QEventLoop>
#include <QTimer>
#include <system_error>

namespace lumo::cli {
namespace {

constexpr const char* kWindowProgram = "lumoftp";

// An empty directory is refused because the joined path would be looked for in the working
// directory. With the error code, a failed check counts as no program instead of throwing.
bool HoldsWindowProgram(const std::filesystem::path& directory) {
    std::error_code ignored;
    return !directory.empty() && std::filesystem::exists(directory / kWindowProgram, ignored);
}

} // namespace

SavedServerLookup FindSavedServer(const ServerListLocation& location, const std::string& name) {
    SavedServerLookup lookup;
    const ServerListLoad load = LoadServerList(location);
    if (!load.ok) {
        lookup.warning =
            "the server list " + location.FileToRead().string() + " could not be read: " + load.error;
        return lookup;
    }
    // An unknown name leaves both entry and warning empty, which tells it apart from a list that
    // could not be read.
    if (const int index = FindServerEntry(load.entries, name); index >= 0)
        lookup.entry = load.entries[static_cast<std::size_t>(index)];
    return lookup;
}

SavedPasswordRead ReadSavedPassword(const ServerEntry& entry, const std::string& service,
                                    int timeOutSeconds) {
    SavedPasswordRead read;
    PasswordStore store(service);
    QEventLoop loop;
    store.OnKeyringUnavailable = [&read](const std::string& reason) {
        read.warning = "the saved password could not be read from the keyring: " + reason;
    };
    bool answered = false;
    store.Read(entry, [&](std::optional<std::string> password) {
        answered = true;
        read.password = std::move(password);
        loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(timeOutSeconds * 1000);
    // The answer may come before Read returns. Its quit() then does nothing, as the loop is not
    // running yet, and exec() would wait out the whole timer.
    if (!answered)
        loop.exec();
    if (!answered)
        read.warning = "the keyring did not answer within " + std::to_string(timeOutSeconds) +
                       " seconds; no saved password is used";
    return read;
}

ServerListLocation WindowServerListLocation(const std::filesystem::path& driverDirectory,
                                            const std::filesystem::path& builtWindowDirectory) {
    // The order decides: a window program beside the driver wins over one in builtWindowDirectory.
    for (const std::filesystem::path& directory : {driverDirectory, builtWindowDirectory}) {
        if (HoldsWindowProgram(directory))
            return ServerListLocation(directory, UserConfigDirectory(), CanCreateFilesIn(directory));
    }
    // No window anywhere: only the user's own list can be the window's.
    return ServerListLocation(UserConfigDirectory(), UserConfigDirectory(), false);
}

} // namespace lumo::cli
