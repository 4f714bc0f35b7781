/*
 * Builds a temporary folder of symbolic links that shows one chosen key under a fixed name, beside
 * the user's known_hosts. Make checks the key, creates the folder and fills it; the object it
 * returns owns the folder and removes it when destroyed, so it must outlive each use of Path.
 */
#include "tools/lumoftp_cli/identity_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace lumo::cli {
namespace {

// A name the engine looks for in an OpenSSH folder; the key's type plays no part in it.
constexpr const char* kKeyName = "id_ed25519";

// An empty result means the file could be opened; otherwise it is the system's reason.
std::string ReadError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return {};
}

} // namespace

// key_ is built from the member path_, as the parameter has been moved from by then; path_ must
// therefore stay declared before key_.
IdentityFolder::IdentityFolder(std::string path, std::string identity)
    : path_(std::move(path)), identity_(std::move(identity)), key_(path_ + "/" + kKeyName) {}

IdentityFolder::~IdentityFolder() {
    std::error_code ignored;
    // remove_all deletes the links themselves and does not follow them, so the user's key files
    // and known_hosts stay. The error code keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

std::unique_ptr<IdentityFolder> IdentityFolder::Make(const std::string& identity,
                                                     const std::string& sshDirectory, std::string* error) {
    if (const std::string why = ReadError(identity); !why.empty()) {
        *error = "cannot read the key " + identity + ": " + why;
        return nullptr;
    }
    std::error_code failed;
    // A relative link target would be resolved from the temporary folder, so the key's path is
    // made absolute first.
    const std::filesystem::path absolute = std::filesystem::absolute(identity, failed);
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/lumoftp-ssh-XXXXXX";
    if (failed || !::mkdtemp(pattern.data())) {
        *error = "no folder for the key " + identity + ": " + std::strerror(errno);
        return nullptr;
    }
    // From here on the object owns the folder, so a return after a failed link also removes it.
    // mkdtemp has replaced the X's in pattern with the real name.
    std::unique_ptr<IdentityFolder> folder(new IdentityFolder(pattern, identity));
    const std::filesystem::path place(folder->path_);
    const std::filesystem::path publicKey = absolute.string() + ".pub";
    std::filesystem::create_symlink(absolute, place / kKeyName, failed);
    if (!failed && std::filesystem::exists(publicKey))
        std::filesystem::create_symlink(publicKey, place / (std::string(kKeyName) + ".pub"), failed);
    if (!failed)
        std::filesystem::create_symlink(std::filesystem::path(sshDirectory) / "known_hosts",
                                        place / "known_hosts", failed);
    if (failed) {
        *error = "no folder for the key " + identity + ": " + failed.message();
        return nullptr;
    }
    return folder;
}

// The search resumes after the inserted name, so an identity that itself contains the link's path
// cannot loop forever. The link's ".pub" turns into the user's name with ".pub" as well.
std::string IdentityFolder::Shown(std::string text) const {
    for (std::size_t at = text.find(key_); at != std::string::npos;
         at = text.find(key_, at + identity_.size()))
        text.replace(at, key_.size(), identity_);
    return text;
}

} // namespace lumo::cli
