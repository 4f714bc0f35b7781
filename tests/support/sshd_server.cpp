/*
 * Sets up and runs a throw-away sshd, with its keys, configuration and logs in one temporary
 * folder. Start prepares that folder once, then makes up to five attempts, each of which picks a
 * port, writes a configuration for it, spawns sshd and waits for a greeting that carries the port.
 * Short-lived tools run to their end through RunTool, while sshd and the agent stay as child
 * processes until the destructor stops them. Whether the test is root, decided at construction,
 * selects a direct start or one through a script in a private mount namespace.
 */
#include "tests/support/sshd_server.h"

#include "tests/support/posix_socket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lumo::test {

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";
constexpr const char* kSshKeygen = "/usr/bin/ssh-keygen";
constexpr const char* kSshAgent = "/usr/bin/ssh-agent";
constexpr const char* kSshAdd = "/usr/bin/ssh-add";
constexpr const char* kUnshare = "/usr/bin/unshare";
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kPamUnix = "/lib/x86_64-linux-gnu/security/pam_unix.so";
constexpr const char* kPrivilegeSeparationDir = "/run/sshd";
// The account the SFTP server runs as when the test is root: file modes bind it.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// sshd cannot listen on port 0 and tell which it got, so a port is picked below the kernel's ephemeral
// range, where ports handed out for port 0 and outgoing connections do not land.
constexpr std::uint16_t kFirstPort = 32100;
// Included in the range, so there are 601 candidates; Linux's ephemeral ports start at 32768 by
// default.
constexpr std::uint16_t kLastPort = 32700;
constexpr int kAttempts = 5;
// Applies to each attempt to start sshd, and separately to the wait for the agent's socket.
constexpr auto kReadyTimeout = std::chrono::seconds(10);
constexpr int kProbeTimeoutMs = 2000;

// Twenty hex digits, with no character that would need quoting or could be taken for a field
// separator in the shadow file.
std::string RandomToken() {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string token;
    for (int i = 0; i < 20; ++i)
        token += "0123456789abcdef"[digit(random)];
    return token;
}

bool Executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool WriteText(const std::string& path, const std::string& text, mode_t mode, std::string* error) {
    std::ofstream file(path, std::ios::trunc);
    file << text;
    // Closing first flushes the stream, so that a failed write, on a full disk for instance, shows
    // in the check below.
    file.close();
    if (!file || ::chmod(path.c_str(), mode) != 0) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

// Runs a tool to its end with its output on a pipe, its complaints in `log`, and `environment` added to
// the test's own; false with the complaints when it fails.
bool RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::string& log, std::string* output, std::string* error) {
    // The pointers refer to the caller's strings, which outlive the spawn. The casts only satisfy
    // the signature of posix_spawn, and both arrays must end in a null pointer.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** variable = environ; *variable; ++variable)
        env.push_back(*variable);
    for (const std::string& variable : environment)
        env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    int pipeFds[2];
    // With O_CLOEXEC the tool keeps only the copy made as its standard output. The parent closes
    // its own write end after the spawn; were one left open, the read loop would never see the end
    // of the output.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // Appending lets several tools share one log, so the text reported on a failure can also hold
    // what earlier tools wrote.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, and it does not search PATH,
    // so argv[0] has to be a full path.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        *error = "cannot run " + argv[0] + ": " + std::strerror(spawned);
        return false;
    }
    char buffer[4096];
    ssize_t got = 0;
    std::string text;
    // The output is drained before waiting: a tool that filled the pipe would block and never exit
    // if the wait came first.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = text;
    // The output has been handed over even when the tool failed. Death by a signal counts as a
    // failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = argv[0] + " failed: " + ReadText(log);
        return false;
    }
    return true;
}

std::string ThisUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "root";
}

// The shadow file with root's password replaced by the hash of `password`.
bool ShadowWithPassword(const std::string& log, const std::string& password, std::string* shadow,
                        std::string* error) {
    std::string hash;
    if (!RunTool({"/usr/bin/openssl", "passwd", "-6", password}, {}, log, &hash, error))
        return false;
    // Drops the newline openssl prints. Text of nothing but newlines becomes empty, since npos + 1
    // is 0.
    hash.erase(hash.find_last_not_of("\r\n") + 1);
    std::istringstream lines(ReadText("/etc/shadow"));
    std::string line;
    bool replaced = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("root:")) {
            // The search starts just after "root:". In "root:*:19000:0:" the next colon is at 6,
            // so the line becomes "root:" + hash + ":19000:0:", and the fields after the password
            // stay as they were.
            const std::size_t second = line.find(':', 5);
            line = "root:" + hash + (second == std::string::npos ? ":" : line.substr(second));
            replaced = true;
        }
        *shadow += line + "\n";
    }
    if (!replaced)
        *error = "no root entry in /etc/shadow";
    return replaced;
}

} // namespace

SshdServer::SshdServer(SshdOptions options) : options_(options), root_(::geteuid() == 0) {}

// Both processes are stopped while the folder with their socket, logs and keys still exists;
// members are destroyed only after this body.
SshdServer::~SshdServer() {
    agent_.Stop();
    sshd_.Stop();
}

// Names the first tool that is missing. Start makes the same check, so a test may ask beforehand
// in order to skip.
std::optional<std::string> SshdServer::Unavailable() {
    for (const char* tool : {kSshd, kSftpServer, kSshKeygen, kSshAgent, kSshAdd}) {
        if (!Executable(tool))
            return std::string(tool) + " is missing (Debian's openssh-server and openssh-client)";
    }
    return std::nullopt;
}

std::optional<std::string> SshdServer::PasswordUnavailable() {
    if (::geteuid() != 0)
        return std::string(
            "a password login needs root: PAM and a shadow file of the test's own, mounted for "
            "the server alone");
    // unshare is run, so it must be executable; the PAM module is loaded as a library, so being
    // readable is enough.
    if (!Executable(kUnshare) || ::access(kPamUnix, R_OK) != 0)
        return std::string("unshare or pam_unix is missing");
    return std::nullopt;
}

std::optional<std::string> SshdServer::FullFolderUnavailable() {
    if (::geteuid() != 0 || !Executable(kUnshare))
        return std::string("a full folder needs root: a tmpfs mounted for the server alone");
    return std::nullopt;
}

// Keys, password and folders are made once and survive a failed attempt; only the port and the
// files that depend on it are made anew. If every attempt fails, the error lists the reason for
// each.
bool SshdServer::Start(std::string* error) {
    if (const std::optional<std::string> why = Unavailable()) {
        *error = *why;
        return false;
    }
    if (!Prepare(error))
        return false;
    std::string reasons;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::string reason;
        if (Launch(&reason) && AwaitGreeting(&reason))
            return true;
        // An attempt can fail with sshd still running, for instance when its greeting is late; it
        // must be gone before the next one is spawned.
        sshd_.Stop();
        reasons += "attempt " + std::to_string(attempt) + ": " + reason + "\n";
    }
    // Only the last 3000 bytes go into the message: a log of 5000 is quoted from offset 2000, a
    // shorter one in full.
    const std::string log = ReadText(Work("sshd.log"));
    *error = "sshd did not start:\n" + reasons + "its log:\n" +
             log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    return false;
}

// The order matters: the work folder comes first because Work() builds its paths on it, and
// authorized_keys is emptied before the client's key is added to it.
bool SshdServer::Prepare(std::string* error) {
    if (!workDir_.Create("lumo-sshd-", error))
        return false;
    // The SFTP server of a root test runs as nobody, who must reach the served folder.
    ::chmod(workDir_.Path().c_str(), 0755);
    rootDir_ = Work("root");
    clientSshDir_ = Work("client-ssh");
    if (::mkdir(rootDir_.c_str(), 0755) != 0 || ::mkdir(clientSshDir_.c_str(), 0700) != 0) {
        *error = "cannot make the server's folders in " + workDir_.Path();
        return false;
    }
    GiveToServer(rootDir_);
    // Only the mount point is made here. The launch script mounts the small file system on it,
    // inside the server's namespace.
    if (options_.fullFolder) {
        if (const std::optional<std::string> why = FullFolderUnavailable()) {
            *error = *why;
            return false;
        }
        ::mkdir((rootDir_ + "/full").c_str(), 0777);
    }
    userName_ = ThisUser();
    if (options_.password) {
        if (const std::optional<std::string> why = PasswordUnavailable()) {
            *error = *why;
            return false;
        }
        password_ = "pw-" + RandomToken();
        std::string shadow;
        if (!ShadowWithPassword(Work("tools.log"), password_, &shadow, error) ||
            !WriteText(Work("shadow"), shadow, 0600, error))
            return false;
        // Only the password is really checked, by pam_unix against the shadow file. The account
        // and session steps accept everyone, so the account's expiry fields cannot refuse a login,
        // and changing the password is denied.
        const std::string pam = "auth required pam_unix.so\naccount required pam_permit.so\n"
                                "session required pam_permit.so\npassword required pam_deny.so\n";
        if (!WriteText(Work("pam-sshd"), pam, 0644, error))
            return false;
    }
    // The folder may be there already, from the system's own sshd or an earlier test, so EEXIST is
    // no failure.
    if (root_ && ::mkdir(kPrivilegeSeparationDir, 0755) != 0 && errno != EEXIST) {
        *error = std::string("cannot make sshd's privilege-separation folder ") + kPrivilegeSeparationDir +
                 ": " + std::strerror(errno);
        return false;
    }
    std::string ignored;
    if (!RunTool({kSshKeygen, "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", Work("host_ed25519")}, {},
                 Work("tools.log"), &ignored, error))
        return false;
    hostKeyLine_ = ReadText(Work("host_ed25519.pub"));
    // Without the line end, a test can put the key after a host name to form a known_hosts line.
    hostKeyLine_.erase(hostKeyLine_.find_last_not_of(" \r\n") + 1);
    if (!WriteText(Work("authorized_keys"), "", 0644, error))
        return false;
    return MakeKey(clientSshDir_ + "/id_ed25519", "", true, error);
}

bool SshdServer::MakeKey(const std::string& path, const std::string& passphrase, bool authorize,
                         std::string* error) {
    // An old pair is removed first, because ssh-keygen asks before overwriting a file and its
    // standard input here is /dev/null.
    std::string ignored;
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".pub");
    if (!RunTool({kSshKeygen, "-q", "-t", "ed25519", "-N", passphrase, "-C", "lumo-test", "-f", path}, {},
                 Work("tools.log"), &ignored, error))
        return false;
    if (!authorize)
        return true;
    // Appending keeps the keys authorized earlier. sshd reads the file at each login, so a key
    // added while it runs needs no restart.
    std::ofstream keys(Work("authorized_keys"), std::ios::app);
    keys << ReadText(path + ".pub");
    keys.close();
    if (!keys) {
        *error = "cannot add to authorized_keys";
        return false;
    }
    return true;
}

// Does nothing when the test is not root, since the server then runs as the test's own user.
// lchown changes a symbolic link itself, not the file it points to.
void SshdServer::GiveToServer(const std::string& path) const {
    if (root_ && ::lchown(path.c_str(), kNobody, kNogroup) != 0)
        return; // the server's own refusal will show
}

std::string SshdServer::HostKeyPublicFile() const {
    return Work("host_ed25519.pub");
}

// Keyboard-interactive logins go through PAM, so the two are switched together. With password and
// keyboardInteractiveOnly both set, PasswordAuthentication is "no" and the other two "yes";
// without password, keyboardInteractiveOnly changes nothing and only keys are accepted.
bool SshdServer::WriteConfig(std::string* error) const {
    const std::string yesNo = options_.password ? "yes" : "no";
    const std::string passwords = options_.password && !options_.keyboardInteractiveOnly ? "yes" : "no";
    std::string subsystem = std::string(kSftpServer) + " -d " + rootDir_;
    // The login itself is root's, so setpriv changes the account just before the SFTP server
    // starts. Clearing the groups matters as well: root's supplementary groups could still open
    // files to it.
    if (root_)
        subsystem = std::string(kSetpriv) + " --reuid=" + std::to_string(kNobody) +
                    " --regid=" + std::to_string(kNogroup) + " --clear-groups " + subsystem;
    std::ostringstream config;
    // StrictModes is off because sshd would otherwise refuse authorized_keys over the owner or
    // modes of the folders above it. VersionAddendum puts the port into the greeting, where
    // AwaitGreeting looks for it; the two texts must stay the same. The raised limits leave room
    // for a client that tries many keys or opens many connections.
    config << "ListenAddress " << Address() << ":" << port_ << "\n"
           << "HostKey " << Work("host_ed25519") << "\n"
           << "AuthorizedKeysFile " << Work("authorized_keys") << "\n"
           << "PidFile none\n"
           << "StrictModes no\n"
           << "UseDNS no\n"
           << "LogLevel VERBOSE\n"
           << "VersionAddendum lumo-test-" << port_ << "\n"
           << "PermitRootLogin yes\n"
           << "PubkeyAuthentication yes\n"
           << "PasswordAuthentication " << passwords << "\n"
           << "KbdInteractiveAuthentication " << yesNo << "\n"
           << "UsePAM " << yesNo << "\n"
           << "MaxAuthTries 20\n"
           << "MaxStartups 100\n"
           << "LoginGraceTime 60\n"
           << "AllowTcpForwarding no\n"
           << "X11Forwarding no\n"
           << "PrintMotd no\n"
           << "Subsystem sftp " << subsystem << "\n";
    return WriteText(Work("sshd_config"), config.str(), 0600, error);
}

// A root test's server runs in a mount namespace of its own, where its password files and full folder
// are mounted; nothing of that is seen outside it.
bool SshdServer::WriteLauncher(std::string* error) const {
    // With "set -e" a failed mount ends the script before sshd runs, which Start then reports as
    // an exit. "exec" replaces the shell, so the process being watched and stopped is sshd itself.
    // -D keeps it in the foreground, and -e sends its log to standard error, which is kept in
    // sshd.log.
    std::ostringstream script;
    script << "set -e\n";
    if (options_.password)
        script << "mount --bind " << Work("shadow") << " /etc/shadow\n"
               << "mount --bind " << Work("pam-sshd") << " /etc/pam.d/sshd\n";
    if (options_.fullFolder)
        script << "mount -t tmpfs -o size=" << kFullFolderBytes << ",mode=0777 lumo-full " << rootDir_
               << "/full\n";
    script << "exec " << kSshd << " -D -e -f " << Work("sshd_config") << "\n";
    return WriteText(Work("launch.sh"), script.str(), 0700, error);
}

bool SshdServer::Launch(std::string* error) {
    std::random_device random;
    std::uniform_int_distribution<int> pick(kFirstPort, kLastPort);
    port_ = static_cast<std::uint16_t>(pick(random));
    // Tries up to 100 picks by listening on each. The trial listener is a temporary that is gone
    // before sshd starts, so another process can still take the port in between; the mark in the
    // greeting and the further attempts in Start cover that.
    for (int i = 0; i < 100; ++i, port_ = static_cast<std::uint16_t>(pick(random))) {
        std::string ignored;
        if (ListenOn(Address(), port_, &ignored).Valid())
            break;
    }
    // Written at each launch, because both the listening address and the greeting's mark contain
    // the port just picked.
    if (!WriteConfig(error))
        return false;
    if (!root_)
        return sshd_.Spawn({kSshd, "-D", "-e", "-f", Work("sshd_config")}, Work("sshd.log"), error);
    if (!WriteLauncher(error))
        return false;
    // Private propagation keeps the script's mounts from spreading back to the system's own mount
    // namespace.
    return sshd_.Spawn({kUnshare, "--mount", "--propagation", "private", "/bin/sh", Work("launch.sh")},
                       Work("sshd.log"), error);
}

// For port 32145 the greeting has to start with "SSH-2.0-" and contain "lumo-test-32145". Another
// server that answers on the port fails the attempt at once, and Start goes on to a new port.
bool SshdServer::AwaitGreeting(std::string* error) {
    const std::string mark = "lumo-test-" + std::to_string(port_);
    const auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked on every pass, so that a server that refused its configuration or lost its port
        // is reported without waiting out the timeout.
        if (!sshd_.Running()) {
            *error = "sshd exited";
            return false;
        }
        UniqueFd probe = ConnectTo(Address(), port_, "", kProbeTimeoutMs, -1, error);
        // A refused connection is normal until sshd listens, so it is tried again after a short
        // pause. Once connected, a missing greeting line ends the attempt.
        if (!probe.Valid()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::string pending, banner;
        if (!ReadLine(probe.Get(), &pending, &banner, kProbeTimeoutMs, error))
            return false;
        if (banner.starts_with("SSH-2.0-") && banner.find(mark) != std::string::npos)
            return true;
        *error = "port " + std::to_string(port_) + " greeted with \"" + banner + "\"";
        return false;
    }
    *error = "no greeting on port " + std::to_string(port_) + " in time";
    return false;
}

// Start has to come first, as the socket, the key and the log all go into the work folder it
// creates.
bool SshdServer::StartAgent(std::string* error) {
    if (!agentSocket_.empty())
        return true;
    agentSocket_ = Work("agent.sock");
    if (!agent_.Spawn({kSshAgent, "-D", "-a", agentSocket_}, Work("agent.log"), error))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
    // The appearance of the socket file is the sign that the agent is up; ssh-add could not reach
    // it earlier. An agent that has exited ends the wait early.
    while (::access(agentSocket_.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline || !agent_.Running()) {
            *error = "ssh-agent did not make its socket: " + ReadText(Work("agent.log"));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Kept out of ClientSshDir(), so that a client looking there for keys does not find it and has
    // to ask the agent. MakeKey authorizes it with the server before ssh-add hands it over.
    const std::string key = Work("agent_key");
    std::string ignored;
    return MakeKey(key, "", true, error) && RunTool({kSshAdd, "-q", key}, {"SSH_AUTH_SOCK=" + agentSocket_},
                                                    Work("tools.log"), &ignored, error);
}

// Static, so it works without a server. The tool's log is written beside the key file, whose
// folder must therefore be writable.
bool SshdServer::KeygenFingerprint(const std::string& publicKeyFile, std::string* line, std::string* error) {
    const std::string log = publicKeyFile + ".keygen.log";
    if (!RunTool({kSshKeygen, "-l", "-f", publicKeyFile}, {}, log, line, error))
        return false;
    line->erase(line->find_last_not_of("\r\n") + 1);
    return true;
}

} // namespace lumo::test
