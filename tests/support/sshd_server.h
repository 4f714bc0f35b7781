// OpenSSH's sshd (Debian, /usr/sbin/sshd) for tests: on a free loopback port, with its own host key,
// configuration and authorized_keys in a fresh folder, and no system service or file touched. It serves
// SFTP from RootDir() (the folder the session starts in) to the user the test runs as.
//
// Run by root (as the test suite runs in CI), sshd needs its privilege-separation folder /run/sshd, which
// is made when missing, and the server runs in a mount namespace of its own. There the SFTP server drops
// to the "nobody" account, so that file modes bind it as they bind any user (root's would not), and, when
// the options ask for them, a password login (PAM with a minimal service of ours, over a copy of the
// shadow file that gives root a throw-away password, both mounted over the system's files for this server
// alone) and a small full folder (a tmpfs of kFullFolderBytes mounted at RootDir()/full). As another user
// sshd needs none of that and serves as that user; the password and the full folder are then not to be had
// (PasswordUnavailable, FullFolderUnavailable say why, for the test to skip).
//
// ClientSshDir() is a folder laid out as a user's ~/.ssh: the key id_ed25519 that the server authorizes,
// and no known_hosts. StartAgent() runs an ssh-agent holding a key of its own that the server authorizes
// too, which is in no ~/.ssh.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::test {

struct SshdOptions {
    bool password = false;                // password and keyboard-interactive logins (PAM)
    bool keyboardInteractiveOnly = false; // with password: keyboard-interactive alone
    bool fullFolder = false;              // RootDir()/full, a file system with almost no room
};

class SshdServer {
public:
    static constexpr std::uint64_t kFullFolderBytes = 64 * 1024;

    explicit SshdServer(SshdOptions options = {});
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    // Why no sshd can run here at all (the package is missing), or nothing.
    static std::optional<std::string> Unavailable();
    // Why the options' password login, or the full folder, cannot be had here, or nothing.
    static std::optional<std::string> PasswordUnavailable();
    static std::optional<std::string> FullFolderUnavailable();

    // Returns once the server has greeted a probe connection; false (with the reason) if it did not in time.
    bool Start(std::string* error);
    std::uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1"; }
    // The user that logs in, and, with the password option, its password.
    const std::string& UserName() const { return userName_; }
    const std::string& Password() const { return password_; }
    // The served folder; every file in it may be read and written by the server.
    const std::string& RootDir() const { return rootDir_; }
    // Gives a file or folder the test made to the server's account, so that the server may change it.
    void GiveToServer(const std::string& path) const;
    // The user's ~/.ssh for the client: id_ed25519 (authorized) and its .pub.
    const std::string& ClientSshDir() const { return clientSshDir_; }
    // The server's host key as a known_hosts line names it ("ssh-ed25519 AAAA..."), and its public file.
    const std::string& HostKeyLine() const { return hostKeyLine_; }
    std::string HostKeyPublicFile() const;

    // An ssh-agent on a socket of its own, holding a key that the server authorizes; once per server.
    bool StartAgent(std::string* error);
    const std::string& AgentSocket() const { return agentSocket_; }

    // A new key pair (ed25519) at `path` and `path`.pub, with a passphrase where one is given; with
    // `authorize`, the server accepts it from now on.
    bool MakeKey(const std::string& path, const std::string& passphrase, bool authorize, std::string* error);

    // `ssh-keygen -l -f file` of a public key file: "256 SHA256:... comment (ED25519)".
    static bool KeygenFingerprint(const std::string& publicKeyFile, std::string* line, std::string* error);

private:
    bool Prepare(std::string* error);
    bool Launch(std::string* error);
    bool AwaitGreeting(std::string* error);
    bool WriteConfig(std::string* error) const;
    bool WriteLauncher(std::string* error) const;
    std::string Work(const std::string& name) const { return workDir_.Path() + "/" + name; }

    SshdOptions options_;
    bool root_ = false;
    TempDir workDir_;
    std::string rootDir_, clientSshDir_;
    std::string userName_, password_;
    std::string hostKeyLine_;
    std::uint16_t port_ = 0;
    ChildProcess sshd_;
    ChildProcess agent_;
    std::string agentSocket_;
};

} // namespace lumo::test
