/*
 * Maps failures to the driver's exit statuses, with one function each for an FTP reply code, an
 * engine error and an SFTP error. An engine error that merely reports an unexpected reply is
 * passed on to the reply mapping, unless the engine gave words of its own. For timeouts and lost
 * connections the result also depends on whether data was being moved.
 */
#include "tools/lumoftp_cli/exit_status.h"

namespace lumo::cli {
namespace {

// The numbers here are plain text, separate from the kExit constants, so a change to one must be
// made in the other too.
constexpr std::string_view kTable =
    "Exit status:\n"
    "  0  everything succeeded\n"
    "  1  the server answered what the driver cannot use\n"
    "  2  a bad command line or URL\n"
    "  3  no connection: the host not found, the connection refused or not made in time, the server\n"
    "     not ready, or the connection lost or silent outside a transfer\n"
    "  4  the login refused, or no password to give it\n"
    "  5  TLS failed, or the server's certificate or SSH host key was refused\n"
    "  6  no such file or directory on the server, or no permission (or a pattern matched nothing)\n"
    "  7  a local file or directory could not be opened, read or written\n"
    "  8  a transfer failed or was cut short, or a resume was refused\n"
    "  9  several items: some were done, others failed\n";

// The connection itself failed: within a transfer that is the transfer cut short.
int NetworkStatus(const FailureFacts& facts, bool duringTransfer) {
    // Both conditions are needed: a listing or transfer that fails while the stage is still lookup
    // or connect never had a session to cut short.
    return facts.stage == SessionStage::Session && duringTransfer ? kExitTransfer : kExitConnect;
}

} // namespace

// Works on the first three characters, so "550 No such file" gives kExitRemoteFile. An empty or
// shorter reply matches no code and ends as kExitFailed.
int ExitStatusOfRefusal(std::string_view reply) {
    const std::string_view code = reply.substr(0, 3);
    // No such file or directory, no permission, a name not allowed, a file busy, not allowed for this user.
    for (const std::string_view refused : {"550", "553", "450", "530", "532"}) {
        if (code == refused)
            return kExitRemoteFile;
    }
    // The data connection not opened or closed, the transfer aborted, a local error or no room on the server.
    for (const std::string_view broken : {"425", "426", "451", "452", "552"}) {
        if (code == broken)
            return kExitTransfer;
    }
    if (code == "421")
        return kExitConnect;
    return kExitFailed;
}

int ExitStatusOfFailure(const FailureFacts& facts, bool duringTransfer) {
    switch (facts.error) {
    case FtpError::ftpeAccessDenied:
        return kExitLogin;
    case FtpError::ftpeServerDown:
    case FtpError::ftpeAddressResolution:
        return kExitConnect;
    case FtpError::ftpeNone:
    case FtpError::ftpeUnexpectedReply: {
        // The test for empty guards the access to the first character. Only 4xx and 5xx replies
        // are refusals: "426 ..." leads to kExitTransfer, whereas "226 ..." is an answer the
        // driver did not expect and gives kExitFailed.
        const bool refusal =
            !facts.lastReply.empty() && (facts.lastReply[0] == '4' || facts.lastReply[0] == '5');
        return refusal && !EngineGaveWords(facts) ? ExitStatusOfRefusal(facts.lastReply) : kExitFailed;
    }
    case FtpError::ftpeTimeout:
        return NetworkStatus(facts, duringTransfer);
    // A missing server or remote file name is a fault of the command line, so it shares the usage
    // status.
    case FtpError::ftpeNoServer:
    case FtpError::ftpeNoRemoteFile:
        return kExitUsage;
    case FtpError::ftpeLocalOpen:
    case FtpError::ftpeLocalWrite:
    case FtpError::ftpeLocalRead:
        return kExitLocalFile;
    case FtpError::ftpeTransfer:
        return kExitTransfer;
    case FtpError::ftpeCertificate:
    case FtpError::ftpeTls:
        return kExitTls;
    case FtpError::ftpeWinsockNotInitialized:
    case FtpError::ftpeInternal:
    case FtpError::ftpeCancelled:
        return kExitFailed;
    default:
        // Errors not listed above are treated as network failures, so a new engine error of
        // another kind needs its own case.
        return NetworkStatus(facts, duringTransfer);
    }
}

int ExitStatusOfSftpError(SftpError error, SftpStep step) {
    // A timeout during a download gives kExitTransfer, while the same timeout in a step outside
    // these three gives kExitConnect.
    const bool moving = step == SftpStep::Listing || step == SftpStep::Download || step == SftpStep::Upload;
    switch (error) {
    case SftpError::None:
    case SftpError::Protocol:
    case SftpError::RemoteFailure:
    case SftpError::Cancelled:
    case SftpError::Unsupported:
        return kExitFailed;
    case SftpError::HostLookup:
    case SftpError::ConnectionRefused:
    case SftpError::ConnectFailed:
        return kExitConnect;
    case SftpError::Timeout:
    case SftpError::ConnectionLost:
        return moving ? kExitTransfer : kExitConnect;
    case SftpError::HostKeyRefused:
    case SftpError::HostKeyChanged:
    case SftpError::HostKeyRevoked:
        return kExitTls;
    case SftpError::AuthenticationFailed:
        return kExitLogin;
    case SftpError::NoSuchFile:
    case SftpError::PermissionDenied:
    case SftpError::NotADirectory:
        return kExitRemoteFile;
    case SftpError::DiskFull:
        // A download fills the local disk, an upload the server's.
        return step == SftpStep::Download ? kExitLocalFile : kExitTransfer;
    case SftpError::LocalOpen:
    case SftpError::LocalRead:
    case SftpError::LocalWrite:
        return kExitLocalFile;
    case SftpError::ResumeMismatch:
    case SftpError::ResumeLonger:
        return kExitTransfer;
    }
    // The switch has no default, which lets a compiler warn about an enumerator without a case;
    // this line covers values outside the enumeration.
    return kExitFailed;
}

std::string_view ExitStatusTable() {
    return kTable;
}

} // namespace lumo::cli
