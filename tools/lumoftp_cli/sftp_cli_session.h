// One SFTP session of the driver: the SFTP engine with its events wired, running one operation at a time as
// CliSession does: each operation starts the engine's request and runs a local event loop until its
// completion event says how it went. The host key is decided by the command line (host_key_trust.h); a
// password, a key's passphrase or a server's question is asked on the terminal where there is one.
#pragma once

#include "sftp/sftp_connection.h"
#include "tools/lumoftp_cli/cli_session.h"
#include "tools/lumoftp_cli/exit_status.h"
#include "tools/lumoftp_cli/identity_folder.h"
#include "tools/lumoftp_cli/password_prompt.h"
#include "tools/lumoftp_cli/remote_session.h"
#include "tools/lumoftp_cli/sftp_login.h"

#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEventLoop;

namespace lumo::cli {

class ProgressMeter;

struct SftpSessionOptions {
    std::ostream* log = nullptr;      // -v: the SSH and SFTP steps; null for none
    std::ostream* warnings = nullptr; // null with -q
    SessionTimeOuts timeOuts;
    ProgressMeter* progress = nullptr;
    std::optional<std::string> trustedHostKey; // --trust SHA256:...
    std::string identity;                      // --identity: the only key offered (no agent)
    PasswordPrompt* prompt = nullptr;          // the terminal; null when there is none
    bool keepTimes = false;                    // --preserve
    bool verify = false;                       // --verify: SFTP has no checksums, which a warning says
};

class SftpCliSession : public RemoteSession {
public:
    explicit SftpCliSession(const SftpSessionOptions& options);
    ~SftpCliSession() override;
    SftpCliSession(const SftpCliSession&) = delete;
    SftpCliSession& operator=(const SftpCliSession&) = delete;

    bool Login(const SftpLogin& login);
    bool ChangeDirectory(const std::string& directory) override;
    bool ListDirectory() override;
    void WriteListing(ShownZone zone, std::ostream& out) const override;
    const std::vector<std::string>& ListingFiles() const override { return files_; }
    bool Retrieve(const std::string& remoteName, const std::string& localPath, bool resume,
                  TransferFigures& figures) override;
    bool Store(const std::string& localPath, const std::string& remoteName, bool resume,
               TransferFigures& figures) override;
    void Quit() override;
    const std::string& FailureText() const override { return failure_; }
    int FailureStatus() const override { return failureStatus_; }
    bool Connected() const override { return sftp_.Connected(); }

private:
    template <typename Start> bool Run(SftpStep step, Start start);
    void Finish(bool succeeded);
    void Failed();
    bool Transfer(SftpStep step, const std::string& name, TransferFigures& figures, bool resume);
    void KeepRemoteTime(const std::string& remoteName, const std::string& localPath);
    // Ends the login with the driver's own reason, from inside one of the engine's events.
    void EndLogin(std::string reason);
    std::string Shown(const std::string& text) const;
    void Log(char mark, const std::string& text);
    void Warn(const std::string& text);

    void OnInfo(SftpConnection* sender, SftpInfo info, const std::string& text);
    void OnError(SftpConnection* sender, SftpError error, const std::string& text);
    void OnHostKey(SftpConnection* sender, SftpConnection::HostKeyQuestion& question);
    void OnNeedInfo(SftpConnection* sender, SftpConnection::CredentialQuestion& question);
    void OnProgress(SftpConnection* sender, std::int64_t done, std::int64_t size);
    void OnCompleted(SftpConnection* sender);
    void OnQuit(SftpConnection* sender);

    SftpConnection sftp_;
    SftpSessionOptions options_;
    std::unique_ptr<IdentityFolder> identity_;
    SftpLogin login_;
    std::string home_; // where the login left the session
    QEventLoop* loop_ = nullptr;
    bool expectQuit_ = false;
    bool finished_ = true;
    bool succeeded_ = false;
    SftpStep step_ = SftpStep::Login;
    std::chrono::steady_clock::time_point finishedAt_;
    std::string failure_;
    int failureStatus_ = kExitSuccess;
    std::string ownReason_;     // why the driver ended the login itself
    std::string hostKeyAdvice_; // how a refused host key could be trusted
    bool passwordMissing_ = false;
    std::vector<std::string> files_;
};

} // namespace lumo::cli
