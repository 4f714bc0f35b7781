#include "ftp/socket_error_table.h"

namespace lumo {

SocketErrorMeaning MeaningOfSocketError(SocketError code) {
    switch (code) {
    case wsa::kNOTINITIALISED:
        return {FtpError::ftpeWinsockNotInitialized, "Winsock not initialized"};
    case wsa::kENETDOWN:
        return {FtpError::ftpeNetworkDown, "Network down"};
    case wsa::kEACCES:
        return {FtpError::ftpeInvalidAddress, "Invalid address specified"};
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
        return {FtpError::ftpeInternal, "Unexpected internal error in component"};
    case wsa::kENETRESET:
    case wsa::kENOBUFS:
        return {FtpError::ftpeWinsockError, "General Winsock Error"};
    case wsa::kECONNABORTED:
        return {FtpError::ftpeConnectionAborted, "Connection aborted due to timeout or other failure"};
    case wsa::kECONNRESET:
        return {FtpError::ftpeConnectionReset, "Connection reset by remote side"};
    case wsa::kETIMEDOUT:
        return {FtpError::ftpeTimeout, "timeout"};
    case wsa::kEMFILE:
        return {FtpError::ftpeOutOfSockets, "Out of sockets"};
    case wsa::kENETUNREACH:
        return {FtpError::ftpeNetworkUnreachable, "Network unreachable"};
    case wsa::kEADDRNOTAVAIL:
        return {FtpError::ftpeAddressNotAvailable, "Address not available"};
    case wsa::kECONNREFUSED:
        return {FtpError::ftpeConnectionRefused, "Connection Refused"};
    case wsa::kEHOSTUNREACH:
        return {FtpError::ftpeHostUnreachable, "Host Unreachable"};
    case wsa::kHOST_NOT_FOUND:
    case wsa::kTRY_AGAIN:
    case wsa::kNO_RECOVERY:
    case wsa::kNO_DATA:
        return {FtpError::ftpeAddressResolution, "Address resolution error"};
    default:
        return {FtpError::ftpeUnknown, "Unknown Error"};
    }
}

} // namespace lumo
