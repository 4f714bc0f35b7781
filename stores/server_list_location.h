// Where the server list file lives: "ftplist.TXT" beside the program. An installed program's directory is
// usually not writable, and every save there would fail, so the list then lives in the user's configuration
// directory instead and is read from there too. Until the first save there, a list that already lies beside
// the program is still read, so the user's servers do not vanish from view.
#pragma once

#include <filesystem>
#include <string_view>

namespace lumo {

inline constexpr std::string_view kServerListFileName = "ftplist.TXT";

class ServerListLocation {
public:
    ServerListLocation(const std::filesystem::path& programDirectory,
                       const std::filesystem::path& userDirectory, bool programDirectoryWritable);

    // The directories of the running program and its user, decided once at start-up.
    static ServerListLocation ForThisProgram();

    std::filesystem::path FileToRead() const;
    std::filesystem::path FileToWrite() const;

private:
    std::filesystem::path programFile_;
    std::filesystem::path userFile_;
    bool programDirectoryWritable_;
};

// The directory of the running executable.
std::filesystem::path ProgramDirectory();

// The user's home directory: $HOME, or the one the user database gives.
std::filesystem::path HomeDirectory();

// The program's own folder in the user's configuration directory: $XDG_CONFIG_HOME/lumoftp, by default
// ~/.config/lumoftp. It need not exist yet.
std::filesystem::path UserConfigDirectory();

// Whether a new file can be made in `directory`, found by making one and removing it again: the permission
// bits alone do not tell (a read-only file system, a process that may ignore them).
bool CanCreateFilesIn(const std::filesystem::path& directory);

} // namespace lumo
