/*
 * Maps each engine error to a fixed English text through one switch, with a fallback after it for
 * numbers that have no name.
 */
#include "ftp/ftp_error_text.h"

namespace lumo {

// The views point at string literals, which last as long as the program, so callers may keep them
// and have nothing to free. Details of a single failure, such as a host or a file name, are not
// part of the text and must come from elsewhere.
std::string_view FtpErrorText(FtpError error) {
    // Without a default, a compiler that checks switches over enumerations can report an error
    // value added to FtpError but not given words here.
    switch (error) {
    case FtpError::ftpeNone:
        return "No error";
    case FtpError::ftpeWinsockNotInitialized:
        return "Winsock not initialized";
    case FtpError::ftpeNetworkDown:
        return "Network down";
    case FtpError::ftpeInvalidAddress:
        return "Invalid address specified";
    case FtpError::ftpeInternal:
        return "Unexpected internal error in component";
    case FtpError::ftpeWinsockError:
        return "General Winsock Error";
    case FtpError::ftpeConnectionAborted:
        return "Connection aborted due to timeout or other failure";
    case FtpError::ftpeConnectionReset:
        return "Connection reset by remote side";
    case FtpError::ftpeTimeout:
        return "timeout";
    case FtpError::ftpeOutOfSockets:
        return "Out of sockets";
    case FtpError::ftpeNetworkUnreachable:
        return "Network unreachable";
    case FtpError::ftpeAddressNotAvailable:
        return "Address not available";
    case FtpError::ftpeConnectionRefused:
        return "Connection Refused";
    case FtpError::ftpeUnexpectedReply:
        return "Unexpected reply from the server";
    case FtpError::ftpeCancelled:
        return "Cancelled";
    // Shares its words with the fallback at the end, so callers that must tell errors apart
    // compare the values and not the texts.
    case FtpError::ftpeUnknown:
        return "Unknown Error";
    case FtpError::ftpeAddressResolution:
        return "Address resolution error";
    case FtpError::ftpeConnectionClosed:
        return "Connection closed";
    case FtpError::ftpeHostUnreachable:
        return "Host Unreachable";
    case FtpError::ftpeNoServer:
        return "No server given";
    // The two reserved values, 20 and 25, read the same.
    case FtpError::ftpeReserved20:
    case FtpError::ftpeReserved25:
        return "Reserved";
    case FtpError::ftpeLocalOpen:
        return "The local file cannot be opened";
    case FtpError::ftpeLocalWrite:
        return "The local file cannot be written";
    case FtpError::ftpeLocalRead:
        return "The local file cannot be read";
    case FtpError::ftpeNoRemoteFile:
        return "No remote file name given";
    case FtpError::ftpeServerDown:
        return "Server not ready: its greeting refused the session";
    case FtpError::ftpeAccessDenied:
        return "Access denied";
    case FtpError::ftpeTransfer:
        return "The data connection failed";
    case FtpError::ftpeCertificate:
        return "The server's certificate is not trusted";
    case FtpError::ftpeTls:
        return "TLS failed";
    }
    // Reached when an integer outside the enumeration was cast to FtpError, for example 31, one
    // past ftpeTls.
    return "Unknown Error";
}

} // namespace lumo
