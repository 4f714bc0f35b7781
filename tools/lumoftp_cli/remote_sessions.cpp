/*
 * Keeps at most one logged-in session and hands it out for each URL, reusing it, moving it to
 * another directory or replacing it. Open is the way in: it decides whether the session at hand
 * still serves, then goes through LogIn, which picks FTP or SFTP, and ChangeTo. Both login paths
 * refuse options of the other protocol, resolve the login, pass its warnings on and log in; only a
 * session that got through all of this is stored. What went wrong travels back in the Failure
 * argument.
 */
#include "tools/lumoftp_cli/remote_sessions.h"

#include "stores/trusted_certificates.h"
#include "tools/lumoftp_cli/exit_status.h"
#include "tools/lumoftp_cli/sftp_cli_session.h"
#include "tools/lumoftp_cli/sftp_login.h"
#include "tools/lumoftp_cli/terminal_text.h"

#include <ostream>

namespace lumo::cli {

RemoteSessions::RemoteSessions(const CommandLine& line, const LoginSources& sources, ProgressMeter* progress,
                               std::ostream& err)
    : line_(line), sources_(sources), progress_(progress), err_(err) {}

RemoteSessions::~RemoteSessions() {
    Close();
}

// directory_ has to be cleared along with the session: empty stands for the login directory, which
// is where the next session begins.
void RemoteSessions::Close() {
    if (session_)
        session_->Quit();
    session_.reset();
    sessionUrl_.reset();
    directory_.clear();
}

// The pointer returned stays owned by this object and is good only until the next Open or Close,
// either of which may end the session.
RemoteSession* RemoteSessions::Open(const FtpUrl& url, const std::string& directory, Failure& failure) {
    // sessionUrl_ is set whenever session_ is, so it may be dereferenced once session_ has been
    // tested. A session that lost its connection is replaced like one for another login.
    if (session_ && SameLogin(*sessionUrl_, url) && session_->Connected()) {
        if (directory == directory_)
            return session_.get();
        // A relative directory is reached from the login directory only: the session starts again there.
        if (!directory.starts_with('/') && !directory_.empty())
            Close();
    } else {
        Close();
    }
    if (!session_ && !LogIn(url, failure))
        return nullptr;
    // With the session in "a", a request for "/b" changes directory in place, while "b" or the
    // empty directory has closed it above and starts from a new login. After that login directory_
    // is empty, so the empty directory needs no change at all.
    if (directory != directory_ && !ChangeTo(directory, failure))
        return nullptr;
    return session_.get();
}

RemoteSession* RemoteSessions::LogIn(const FtpUrl& url, Failure& failure) {
    // Just the last failed login is remembered; a URL with the same login gets the same status and
    // text without another attempt, whether the options, the resolution or the server caused the
    // failure.
    if (failedUrl_ && SameLogin(*failedUrl_, url)) {
        failure = failedLogin_;
        return nullptr;
    }
    std::unique_ptr<RemoteSession> session =
        url.scheme == UrlScheme::Sftp ? LogInSftp(url, failure) : LogInFtp(url, failure);
    if (!session) {
        failedUrl_ = url;
        failedLogin_ = failure;
        return nullptr;
    }
    session_ = std::move(session);
    sessionUrl_ = url;
    return session_.get();
}

std::unique_ptr<RemoteSession> RemoteSessions::LogInFtp(const FtpUrl& url, Failure& failure) {
    // Checked before ResolveLogin, so options that cannot apply end the attempt before any login
    // is looked up.
    if (line_.hostKey || !line_.identity.empty()) {
        failure = {kExitUsage, "--trust SHA256:... (an SSH host key) and --identity need an sftp:// URL"};
        return nullptr;
    }
    const LoginResolution resolution = ResolveLogin(url, line_.tls, sources_);
    for (const std::string& warning : resolution.warnings)
        Warn(warning);
    if (!resolution.resolved) {
        failure = {resolution.status, resolution.failure};
        return nullptr;
    }
    const ResolvedLogin& resolved = *resolution.resolved;
    // This check has to wait for the resolution: the security in force is known only in its
    // result, not from --tls alone.
    if (resolved.security == FtpSecurity::None && (line_.trust || !line_.caFile.empty())) {
        failure = {kExitUsage, "--trust and --cafile need TLS: an ftpes:// or ftps:// URL, or --tls=try or "
                               "--tls=require"};
        return nullptr;
    }
    // The command line goes first, then what the resolved login asks for, then passive.
    const DataConnections data = line_.data.value_or(resolved.data.value_or(DataConnections::Passive));
    auto session = std::make_unique<CliSession>(line_.verbosity == Verbosity::Verbose ? &err_ : nullptr,
                                                line_.timeOuts, data, TlsFor(resolved), progress_);
    session->SetExtras({!line_.listOnly, line_.preserve, line_.verify,
                        line_.verbosity == Verbosity::Quiet ? nullptr : &err_});
    if (!session->Login(resolved.login)) {
        // Status and text are copied out here because the session is destroyed on return.
        failure = {session->FailureStatus(), session->FailureText()};
        return nullptr;
    }
    return session;
}

std::unique_ptr<RemoteSession> RemoteSessions::LogInSftp(const FtpUrl& url, Failure& failure) {
    if (line_.trust) {
        failure = {kExitUsage, "an SSH host key is trusted by its SHA256:... fingerprint, as ssh-keygen -l "
                               "prints it"};
        return nullptr;
    }
    // line_.data may be unset, which compares unequal to Active and passes; an explicit Passive
    // passes too.
    if (line_.tls != FtpSecurity::None || !line_.caFile.empty() || line_.data == DataConnections::Active) {
        failure = {kExitUsage, "--tls, --cafile and --active are for FTP, not for sftp://"};
        return nullptr;
    }
    const SftpLoginResolution resolution = ResolveSftpLogin(url, sources_);
    for (const std::string& warning : resolution.warnings)
        Warn(warning);
    if (!resolution.login) {
        failure = {resolution.status, resolution.failure};
        return nullptr;
    }
    SftpSessionOptions options;
    // Verbose sets both streams, quiet neither, and anything between only the one for warnings.
    options.log = line_.verbosity == Verbosity::Verbose ? &err_ : nullptr;
    options.warnings = line_.verbosity == Verbosity::Quiet ? nullptr : &err_;
    options.timeOuts = line_.timeOuts;
    options.progress = progress_;
    options.trustedHostKey = line_.hostKey;
    options.identity = line_.identity;
    options.prompt = sources_.prompt;
    options.keepTimes = line_.preserve;
    options.verify = line_.verify;
    auto session = std::make_unique<SftpCliSession>(options);
    if (!session->Login(*resolution.login)) {
        failure = {session->FailureStatus(), session->FailureText()};
        return nullptr;
    }
    return session;
}

// directory_ moves only after the session reports success, so on failure it still names the last
// directory reached, and the session is kept for the next URL.
bool RemoteSessions::ChangeTo(const std::string& directory, Failure& failure) {
    if (!session_->ChangeDirectory(directory)) {
        failure = {session_->FailureStatus(), session_->FailureText()};
        return false;
    }
    directory_ = directory;
    return true;
}

// The fingerprint trusted is the one given with --trust, or else the one the user chose to trust always for
// this server (in the program's window), read from the user's file; a file that cannot be read only means
// that no certificate is trusted from it.
SessionTls RemoteSessions::TlsFor(const ResolvedLogin& resolved) {
    SessionTls tls;
    tls.security = resolved.security;
    tls.caFile = line_.caFile;
    tls.warnings = line_.verbosity == Verbosity::Quiet ? nullptr : &err_;
    // Without TLS there is no certificate to compare, so the user's file is not read and cannot
    // cause a warning.
    if (tls.security == FtpSecurity::None)
        return tls;
    if (line_.trust) {
        tls.trustedFingerprint = *line_.trust;
        return tls;
    }
    // Looked up by the host and port of the resolved login, not by what the URL spells.
    const TrustedCertificates::Lookup stored =
        TrustedCertificates::ForThisUser().TrustedFingerprint(resolved.login.host, resolved.login.port);
    if (!stored.ok)
        Warn(stored.error);
    tls.trustedFingerprint = stored.fingerprint.value_or("");
    return tls;
}

// Warnings can carry file names and other outside text, so they are escaped before they reach the
// terminal.
void RemoteSessions::Warn(const std::string& warning) {
    if (line_.verbosity != Verbosity::Quiet)
        err_ << "lumoftp-cli: warning: " << EscapedForTerminal(warning) << "\n";
}

} // namespace lumo::cli
