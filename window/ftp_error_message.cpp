/*
 * Chooses the user's text for an engine error code and adds the details that are known.
 * FtpErrorMessage maps each code through one switch, and ReplyTimeOutMessage words the separate
 * case of a server that was reached and then fell silent. Both build on the same helpers:
 * WithDetail appends a second paragraph, and OwnWords tells a real explanation from a placeholder.
 * Nothing is kept between calls.
 */
#include "window/ftp_error_message.h"

#include "base/ascii.h"

namespace lumo {

namespace {

// The message, then the engine's detail as a sentence of its own.
std::string WithDetail(std::string message, const std::string& detail) {
    // Besides avoiding an empty paragraph, this guards the access to the first character below.
    if (detail.empty())
        return message;
    std::string sentence = detail;
    // Details may begin in lower case, as "no reply came within 30 seconds" does; it is shown as
    // "No reply came within 30 seconds". Only an ASCII letter is raised, so the first byte of a
    // UTF-8 sequence is not meant to change.
    sentence[0] = AsciiUpper(sentence[0]);
    return message + "\n\n" + sentence;
}

// "Error" is what the engine says when it has no words of its own.
bool OwnWords(const std::string& addinfo) {
    return !addinfo.empty() && addinfo != "Error";
}

// A local file and what the system said of it.
std::string FileAndReason(const std::string& file, const std::string& reason) {
    // With the reason "No space left on device", "/tmp/a" becomes "/tmp/a: No space left on
    // device"; without a reason no stray colon is left.
    return reason.empty() ? file : file + ": " + reason;
}

} // namespace

std::string FtpErrorMessage(FtpError code, const std::string& addinfo, const std::string& reason) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new code without a message. Codes that share a text are grouped.
    switch (code) {
    // These codes give an empty string, which tells the caller to show no message box.
    case FtpError::ftpeNone:
    case FtpError::ftpeReserved20:
    case FtpError::ftpeReserved25:
        return {};
    case FtpError::ftpeWinsockNotInitialized:
        return "The socket library could not be initialized. Make sure that networking is available on your "
               "system.";
    case FtpError::ftpeNetworkDown:
    case FtpError::ftpeNetworkUnreachable:
    case FtpError::ftpeAddressNotAvailable:
    case FtpError::ftpeHostUnreachable:
        return "The network is down. Make sure that you have established a connection to the network.";
    case FtpError::ftpeInvalidAddress:
    case FtpError::ftpeAddressResolution:
        return "FTP - Orchard could not find your FTP server. Check that you are connected to your service "
               "provider and that your setup information is correct.";
    case FtpError::ftpeInternal:
    case FtpError::ftpeWinsockError:
    case FtpError::ftpeUnknown:
        return "An unexpected error occurred";
    case FtpError::ftpeConnectionAborted:
    case FtpError::ftpeConnectionReset:
    case FtpError::ftpeConnectionClosed:
        return "The connection was unexpectedly closed by the remote server";
    // This text speaks of connecting only. Once the server has been reached, the caller has to use
    // ReplyTimeOutMessage instead, since the code alone does not tell the two cases apart.
    case FtpError::ftpeTimeout:
        return "The connection attempt to the server timed out.";
    case FtpError::ftpeOutOfSockets:
        return "The system is out of sockets. Close a network program before trying again.";
    case FtpError::ftpeConnectionRefused:
        return "The FTP server refused the connection. Make sure that you have entered the correct value in "
               "setup for your FTP server.";
    case FtpError::ftpeUnexpectedReply:
        return "An unexpected response was received from the FTP server. Make sure that you have entered the "
               "correct value in setup for your FTP port.";
    case FtpError::ftpeCancelled:
        return "The transaction was canceled.";
    case FtpError::ftpeNoServer:
        return "No server specified";
    // For the three local file errors addinfo is the file name, and the system's reason may follow
    // it. The remote file error between them shows addinfo alone and ignores the reason.
    case FtpError::ftpeLocalOpen:
        return "Error opening " + FileAndReason(addinfo, reason);
    case FtpError::ftpeNoRemoteFile:
        return "Error opening " + addinfo;
    case FtpError::ftpeLocalWrite:
        return "Error writing to " + FileAndReason(addinfo, reason);
    case FtpError::ftpeLocalRead:
        return "Error reading from " + FileAndReason(addinfo, reason);
    case FtpError::ftpeServerDown:
        return "The FTP server is down.";
    case FtpError::ftpeAccessDenied:
        return "Access denied. Check your user ID and password.";
    case FtpError::ftpeTransfer:
        // Why, where the engine knows: the checksums that differ, the bytes that did not come.
        return WithDetail("An error occurred while transferring data.", OwnWords(addinfo) ? addinfo : "");
    // Here and for TLS, addinfo is passed on as it is; an empty one leaves just the first
    // paragraph.
    case FtpError::ftpeCertificate:
        return WithDetail("The certificate of the FTP server was refused, and the connection was closed.",
                          addinfo);
    case FtpError::ftpeTls:
        return WithDetail("The encrypted connection (TLS) with the FTP server failed. Make sure that the "
                          "encryption chosen in the server's properties is one the server offers.",
                          addinfo);
    }
    return "An unexpected error occurred"; // a code from outside the table
}

std::string ReplyTimeOutMessage(const std::string& addinfo, std::int32_t replySeconds) {
    const bool ownWords = OwnWords(addinfo);
    const std::string seconds = std::to_string(replySeconds) + (replySeconds == 1 ? " second" : " seconds");
    // The engine's explanation wins over the waiting time, so replySeconds shows only when addinfo
    // is empty or just "Error".
    const std::string detail = ownWords ? addinfo : "no reply came within " + seconds;
    return WithDetail("The FTP server did not answer in time, and the connection was closed.", detail);
}

} // namespace lumo
