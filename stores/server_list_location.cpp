/*
 * Decides which of two paths holds the server list. ForThisProgram finds the program's and the
 * user's directories and probes the first for writing; the constructor keeps both file paths and
 * that answer. FileToRead and FileToWrite then choose from these without probing again.
 */
#include "stores/server_list_location.h"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace lumo {

namespace {

constexpr std::string_view kProgramFolderName = "lumoftp";

} // namespace

std::filesystem::path HomeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    // Reached when HOME is unset or empty.
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        return user->pw_dir;
    return ".";
}

ServerListLocation::ServerListLocation(const std::filesystem::path& programDirectory,
                                       const std::filesystem::path& userDirectory,
                                       bool programDirectoryWritable)
    : programFile_(programDirectory / kServerListFileName), userFile_(userDirectory / kServerListFileName),
      programDirectoryWritable_(programDirectoryWritable) {}

ServerListLocation ServerListLocation::ForThisProgram() {
    const std::filesystem::path programDirectory = ProgramDirectory();
    return ServerListLocation(programDirectory, UserConfigDirectory(), CanCreateFilesIn(programDirectory));
}

std::filesystem::path ServerListLocation::FileToRead() const {
    if (programDirectoryWritable_)
        return programFile_;
    std::error_code ignored;
    // The program's copy is read only while the user's file is absent; once a save has created
    // that file, it takes over. An error from exists counts as absent.
    if (!std::filesystem::exists(userFile_, ignored) && std::filesystem::exists(programFile_, ignored))
        return programFile_;
    return userFile_;
}

std::filesystem::path ServerListLocation::FileToWrite() const {
    return programDirectoryWritable_ ? programFile_ : userFile_;
}

std::filesystem::path ProgramDirectory() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(".") : executable.parent_path();
}

std::filesystem::path UserConfigDirectory() {
    std::filesystem::path base;
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome && *configHome)
        base = configHome;
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
    if (!base.is_absolute())
        base = HomeDirectory() / ".config";
    return base / kProgramFolderName;
}

bool CanCreateFilesIn(const std::filesystem::path& directory) {
    std::string probe = (directory / ".ftplist-probe.XXXXXX").string();
    // mkostemp replaces the X's in `probe` itself, so the string must be writable and afterwards
    // holds the name that unlink needs. The unique name keeps the probe from touching an existing
    // file.
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

} // namespace lumo
