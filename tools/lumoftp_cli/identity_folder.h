// The OpenSSH folder of a run with --identity FILE: the SFTP engine takes its keys from a folder laid out as
// ~/.ssh, so the run gets one of its own (under $TMPDIR) that holds FILE (and FILE.pub, where there is one)
// as its only key, beside the user's known_hosts; links all, removed with the folder when the run ends.
#pragma once

#include <memory>
#include <string>

namespace lumo::cli {

class IdentityFolder {
public:
    // Null, with the reason in `error`, when FILE cannot be read or the folder not made. `sshDirectory` is
    // the user's, whose known_hosts is read.
    static std::unique_ptr<IdentityFolder> Make(const std::string& identity, const std::string& sshDirectory,
                                                std::string* error);
    ~IdentityFolder();
    IdentityFolder(const IdentityFolder&) = delete;
    IdentityFolder& operator=(const IdentityFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The text with the key's place in the folder put back as the user named it.
    std::string Shown(std::string text) const;

private:
    IdentityFolder(std::string path, std::string identity);

    std::string path_;
    std::string identity_;
    std::string key_; // the link in the folder
};

} // namespace lumo::cli
