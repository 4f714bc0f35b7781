/*
 * Error values and server status codes are turned into short English text here. SftpErrorText
 * takes the program's own SftpError values, SftpStatusText the numeric codes of SFTP status
 * replies; neither keeps state, and both return a text for unknown input too.
 */
#include "sftp/sftp_error_text.h"

#include "sftp/sftp_wire.h"

namespace lumo {

// The switch has no default, so a compiler that checks enumerations can warn when a new SftpError
// has no text here.
std::string SftpErrorText(SftpError error) {
    switch (error) {
    case SftpError::None:
        return "No error";
    case SftpError::HostLookup:
        return "The server's name could not be found";
    case SftpError::ConnectionRefused:
        return "The server refused the connection";
    case SftpError::ConnectFailed:
        return "The server could not be reached";
    case SftpError::Timeout:
        return "The server did not answer in time";
    case SftpError::ConnectionLost:
        return "The connection to the server was lost";
    case SftpError::Protocol:
        return "The server's answer could not be understood";
    case SftpError::HostKeyRefused:
        return "The server's host key is not trusted";
    case SftpError::HostKeyChanged:
        return "The server's host key has changed";
    case SftpError::HostKeyRevoked:
        return "The server's host key has been revoked";
    case SftpError::AuthenticationFailed:
        return "The server did not accept the login";
    case SftpError::NoSuchFile:
        return "No such file or folder";
    case SftpError::PermissionDenied:
        return "Permission denied";
    // Transfers use this value for the local disk and the server's alike, so the text does not say
    // which.
    case SftpError::DiskFull:
        return "The disk is full";
    case SftpError::RemoteFailure:
        return "The server could not do it";
    case SftpError::LocalOpen:
        return "The local file could not be opened";
    case SftpError::LocalRead:
        return "The local file could not be read";
    case SftpError::LocalWrite:
        return "The local file could not be written";
    case SftpError::ResumeMismatch:
        return "The local file does not end as the remote file's beginning: not resumed";
    // Raised for a download whose local file is too long and for an upload whose remote file is,
    // so the text names neither side.
    case SftpError::ResumeLonger:
        return "The file to resume is already longer than its source: not resumed";
    case SftpError::Cancelled:
        return "Stopped";
    case SftpError::NotADirectory:
        return "Not a folder";
    case SftpError::Unsupported:
        return "The server does not support this";
    }
    // Reached by a value outside the listed cases, such as a number cast to SftpError.
    return "Unknown error";
}

std::string SftpStatusText(std::uint32_t code) {
    switch (code) {
    case sftp::kFxOk:
        return "Success";
    case sftp::kFxEof:
        return "End of file";
    case sftp::kFxNoSuchFile:
        return "No such file";
    case sftp::kFxPermissionDenied:
        return "Permission denied";
    case sftp::kFxFailure:
        return "Failure";
    case sftp::kFxBadMessage:
        return "Bad message";
    case sftp::kFxNoConnection:
        return "No connection";
    case sftp::kFxConnectionLost:
        return "Connection lost";
    case sftp::kFxOpUnsupported:
        return "Operation unsupported";
    // The code is a plain number that a server may choose freely, so unnamed values must be
    // expected; 100, for example, gives "Status 100", which keeps the number for the message.
    default:
        return "Status " + std::to_string(code);
    }
}

} // namespace lumo
