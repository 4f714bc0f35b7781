/*
 * Sorts Winsock and TLS error codes into the client's smaller set of errors and pairs each with
 * its text. A single switch picks the error and Meaning looks up its words, so the two cannot
 * disagree.
 */
#include "ftp/socket_error_table.h"

#include "ftp/ftp_error_text.h"

namespace lumo {
namespace {

SocketErrorMeaning Meaning(FtpError error) {
    return {error, FtpErrorText(error)};
}

} // namespace

SocketErrorMeaning MeaningOfSocketError(SocketError code) {
    switch (code) {
    case wsa::kNOTINITIALISED:
        return Meaning(FtpError::ftpeWinsockNotInitialized);
    case wsa::kENETDOWN:
        return Meaning(FtpError::ftpeNetworkDown);
    // Winsock gives this code for a broadcast address used without the matching socket option,
    // hence an address error.
    case wsa::kEACCES:
        return Meaning(FtpError::ftpeInvalidAddress);
    // These mostly point to how the program used the socket, not to the network, so they share one
    // internal error.
    case wsa::kEINTR:
    case wsa::kEFAULT:
    case wsa::kEINVAL:
    case wsa::kEINPROGRESS:
    case wsa::kENOTSOCK:
    case wsa::kEMSGSIZE:
    case wsa::kEOPNOTSUPP:
    case wsa::kEAFNOSUPPORT:
    case wsa::kEADDRINUSE:
    case wsa::kEISCONN:
    case wsa::kENOTCONN:
    case wsa::kESHUTDOWN:
        return Meaning(FtpError::ftpeInternal);
    case wsa::kENETRESET:
    case wsa::kENOBUFS:
        return Meaning(FtpError::ftpeWinsockError);
    case wsa::kECONNABORTED:
        return Meaning(FtpError::ftpeConnectionAborted);
    case wsa::kECONNRESET:
        return Meaning(FtpError::ftpeConnectionReset);
    case wsa::kETIMEDOUT:
        return Meaning(FtpError::ftpeTimeout);
    case wsa::kEMFILE:
        return Meaning(FtpError::ftpeOutOfSockets);
    case wsa::kENETUNREACH:
        return Meaning(FtpError::ftpeNetworkUnreachable);
    case wsa::kEADDRNOTAVAIL:
        return Meaning(FtpError::ftpeAddressNotAvailable);
    case wsa::kECONNREFUSED:
        return Meaning(FtpError::ftpeConnectionRefused);
    case wsa::kEHOSTUNREACH:
        return Meaning(FtpError::ftpeHostUnreachable);
    // The name lookup codes share one meaning, so a temporary failure reads like an unknown host.
    case wsa::kHOST_NOT_FOUND:
    case wsa::kTRY_AGAIN:
    case wsa::kNO_RECOVERY:
    case wsa::kNO_DATA:
        return Meaning(FtpError::ftpeAddressResolution);
    // Kept apart from the other TLS failures, so a rejected certificate can be told from a failed
    // handshake.
    case tls::kCertificateRejected:
        return Meaning(FtpError::ftpeCertificate);
    case tls::kHandshakeFailed:
    case tls::kFailed:
    case tls::kTrustUnavailable:
        return Meaning(FtpError::ftpeTls);
    default:
        return Meaning(FtpError::ftpeUnknown);
    }
}

} // namespace lumo
