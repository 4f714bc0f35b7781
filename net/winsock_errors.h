// Socket error numbers as everything above the socket layer reads them.
// The engine's error table speaks this numbering, so the platform's errno and
// resolver codes are translated once, here, and nowhere else.
#pragma once

#include <cstdint>

namespace lumo {

using SocketError = std::uint16_t;

namespace wsa {
inline constexpr SocketError kNone = 0;
// The numbering's base: no error of its own, so it reads as an unknown error.
inline constexpr SocketError kUnknown = 10000;
inline constexpr SocketError kEINTR = 10004;
inline constexpr SocketError kEACCES = 10013;
inline constexpr SocketError kEFAULT = 10014;
inline constexpr SocketError kEINVAL = 10022;
inline constexpr SocketError kEMFILE = 10024;
inline constexpr SocketError kEWOULDBLOCK = 10035;
inline constexpr SocketError kEINPROGRESS = 10036;
inline constexpr SocketError kEALREADY = 10037;
inline constexpr SocketError kENOTSOCK = 10038;
inline constexpr SocketError kEDESTADDRREQ = 10039;
inline constexpr SocketError kEMSGSIZE = 10040;
inline constexpr SocketError kEPROTOTYPE = 10041;
inline constexpr SocketError kENOPROTOOPT = 10042;
inline constexpr SocketError kEPROTONOSUPPORT = 10043;
inline constexpr SocketError kESOCKTNOSUPPORT = 10044;
inline constexpr SocketError kEOPNOTSUPP = 10045;
inline constexpr SocketError kEPFNOSUPPORT = 10046;
inline constexpr SocketError kEAFNOSUPPORT = 10047;
inline constexpr SocketError kEADDRINUSE = 10048;
inline constexpr SocketError kEADDRNOTAVAIL = 10049;
inline constexpr SocketError kENETDOWN = 10050;
inline constexpr SocketError kENETUNREACH = 10051;
inline constexpr SocketError kENETRESET = 10052;
inline constexpr SocketError kECONNABORTED = 10053;
inline constexpr SocketError kECONNRESET = 10054;
inline constexpr SocketError kENOBUFS = 10055;
inline constexpr SocketError kEISCONN = 10056;
inline constexpr SocketError kENOTCONN = 10057;
inline constexpr SocketError kESHUTDOWN = 10058;
inline constexpr SocketError kETOOMANYREFS = 10059;
inline constexpr SocketError kETIMEDOUT = 10060;
inline constexpr SocketError kECONNREFUSED = 10061;
inline constexpr SocketError kEHOSTDOWN = 10064;
inline constexpr SocketError kEHOSTUNREACH = 10065;
inline constexpr SocketError kSYSNOTREADY = 10091;
inline constexpr SocketError kNOTINITIALISED = 10093;
inline constexpr SocketError kHOST_NOT_FOUND = 11001;
inline constexpr SocketError kTRY_AGAIN = 11002;
inline constexpr SocketError kNO_RECOVERY = 11003;
inline constexpr SocketError kNO_DATA = 11004;
} // namespace wsa

// What TLS adds, numbered after the socket library's own codes.
namespace tls {
// The peer did not complete a TLS handshake: no TLS at all, a version or cipher we refuse, an alert,
// or a close in the middle of it.
inline constexpr SocketError kHandshakeFailed = 12001;
// The handshake finished but the certificate did not verify and nobody trusts it.
inline constexpr SocketError kCertificateRejected = 12002;
// A TLS error on an established connection (a damaged record, a fatal alert).
inline constexpr SocketError kFailed = 12003;
// The CA file, or the system's trust store, could not be read.
inline constexpr SocketError kTrustUnavailable = 12004;
} // namespace tls

// errno of a failed socket call. Never called with EAGAIN/EWOULDBLOCK: callers
// treat would-block as "nothing now", not as an error.
SocketError SocketErrorFromErrno(int error);

// Return code of getaddrinfo (EAI_*), with errno for EAI_SYSTEM.
SocketError SocketErrorFromResolver(int eaiCode, int systemErrno);

} // namespace lumo
