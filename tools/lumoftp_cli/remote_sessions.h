// The sessions of one run: one at a time, logged in as the URL's login resolves (server_login.h, for
// sftp:// sftp_login.h) and kept while the run's URLs name the same login, each time in the directory the
// URL names.
#pragma once

#include "tools/lumoftp_cli/cli_options.h"
#include "tools/lumoftp_cli/cli_session.h"
#include "tools/lumoftp_cli/ftp_url.h"
#include "tools/lumoftp_cli/remote_session.h"
#include "tools/lumoftp_cli/server_login.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace lumo::cli {

class ProgressMeter;

// What failed, and the exit status of its kind.
struct Failure {
    int status = 0;
    std::string text;
};

class RemoteSessions {
public:
    RemoteSessions(const CommandLine& line, const LoginSources& sources, ProgressMeter* progress,
                   std::ostream& err);
    RemoteSessions(const RemoteSessions&) = delete;
    RemoteSessions& operator=(const RemoteSessions&) = delete;
    ~RemoteSessions();

    // The session for the URL's login, in `directory` (relative to the login directory unless it starts
    // with "/"; empty for the login directory itself); null, with `failure` told, when the login or the
    // change of directory failed. A login that failed is not tried again for the same URL login.
    RemoteSession* Open(const FtpUrl& url, const std::string& directory, Failure& failure);
    // Quits the open session, if any.
    void Close();

private:
    RemoteSession* LogIn(const FtpUrl& url, Failure& failure);
    std::unique_ptr<RemoteSession> LogInFtp(const FtpUrl& url, Failure& failure);
    std::unique_ptr<RemoteSession> LogInSftp(const FtpUrl& url, Failure& failure);
    bool ChangeTo(const std::string& directory, Failure& failure);
    SessionTls TlsFor(const ResolvedLogin& resolved);
    void Warn(const std::string& warning);

    const CommandLine& line_;
    const LoginSources& sources_;
    ProgressMeter* progress_;
    std::ostream& err_;
    std::unique_ptr<RemoteSession> session_;
    std::optional<FtpUrl> sessionUrl_;
    std::string directory_; // where the open session stands, as it was changed to
    std::optional<FtpUrl> failedUrl_;
    Failure failedLogin_;
};

} // namespace lumo::cli
