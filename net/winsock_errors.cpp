/*
 * Two switches turn errno values and getaddrinfo codes into the socket layer's numbers. Several
 * system codes can share one number, so the result cannot be turned back into the code it came
 * from. The resolver's switch hands over to the errno one when the lookup failed in a system call.
 * A code without a case still gives a nonzero number, so it does not pass for success.
 */
#include "net/winsock_errors.h"

#include <cerrno>
#include <netdb.h>

namespace lumo {

SocketError SocketErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return wsa::kNone;
    case EINTR:
        return wsa::kEINTR;
    case EACCES:
    case EPERM:
        return wsa::kEACCES;
    case EFAULT:
        return wsa::kEFAULT;
    case EINVAL:
        return wsa::kEINVAL;
    // The process's own limit on open files and the system-wide one become the same number.
    case EMFILE:
    case ENFILE:
        return wsa::kEMFILE;
    case EINPROGRESS:
        return wsa::kEINPROGRESS;
    case EALREADY:
        return wsa::kEALREADY;
    // A descriptor that is not open and one that is no socket both give 10038.
    case EBADF:
    case ENOTSOCK:
        return wsa::kENOTSOCK;
    case EDESTADDRREQ:
        return wsa::kEDESTADDRREQ;
    case EMSGSIZE:
        return wsa::kEMSGSIZE;
    case EPROTOTYPE:
        return wsa::kEPROTOTYPE;
    case ENOPROTOOPT:
        return wsa::kENOPROTOOPT;
    case EPROTONOSUPPORT:
        return wsa::kEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return wsa::kESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return wsa::kEOPNOTSUPP;
    case EPFNOSUPPORT:
        return wsa::kEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return wsa::kEAFNOSUPPORT;
    case EADDRINUSE:
        return wsa::kEADDRINUSE;
    case EADDRNOTAVAIL:
        return wsa::kEADDRNOTAVAIL;
    case ENETDOWN:
        return wsa::kENETDOWN;
    case ENETUNREACH:
        return wsa::kENETUNREACH;
    case ENETRESET:
        return wsa::kENETRESET;
    case ECONNABORTED:
        return wsa::kECONNABORTED;
    // A send after the peer reset or closed its end: the remote side ended it.
    case EPIPE:
    case ECONNRESET:
        return wsa::kECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return wsa::kENOBUFS;
    case EISCONN:
        return wsa::kEISCONN;
    case ENOTCONN:
        return wsa::kENOTCONN;
    case ESHUTDOWN:
        return wsa::kESHUTDOWN;
    case ETOOMANYREFS:
        return wsa::kETOOMANYREFS;
    case ETIMEDOUT:
        return wsa::kETIMEDOUT;
    case ECONNREFUSED:
        return wsa::kECONNREFUSED;
    case EHOSTDOWN:
        return wsa::kEHOSTDOWN;
    case EHOSTUNREACH:
        return wsa::kEHOSTUNREACH;
    // EAGAIN has no case and would come out as 10000, so callers must sort out would-block first.
    default:
        return wsa::kUnknown;
    }
}

SocketError SocketErrorFromResolver(int eaiCode, int systemErrno) {
    switch (eaiCode) {
    case 0:
        return wsa::kNone;
    case EAI_NONAME:
        return wsa::kHOST_NOT_FOUND;
    case EAI_AGAIN:
        return wsa::kTRY_AGAIN;
    case EAI_FAIL:
        return wsa::kNO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
    case EAI_ADDRFAMILY:
        return wsa::kNO_DATA;
    case EAI_MEMORY:
        return wsa::kENOBUFS;
    case EAI_SYSTEM:
        // EAI_SYSTEM with ECONNREFUSED gives 10061. A zero errno gives 11003, since passing it on
        // would return kNone for a failed lookup.
        return systemErrno ? SocketErrorFromErrno(systemErrno) : wsa::kNO_RECOVERY;
    default:
        return wsa::kNO_RECOVERY;
    }
}

} // namespace lumo
