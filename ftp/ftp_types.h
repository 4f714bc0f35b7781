// The vocabulary of the FTP engine: what it reports, what it asks for, which
// errors it names and which server families it knows. With lumo_ftp.h this is
// the engine's published interface: the numeric values never change (callers
// store and compare them).
#pragma once

#include <cstdint>

namespace lumo {

enum class FtpInfo : int {
    ftpiConnected = 0,
    ftpiDisconnected = 1,
    ftpiResolving = 2,
    ftpiConnecting = 3,
    ftpiReceived = 4,
    ftpiSent = 5,
    ftpiBusy = 6,
    ftpiProgress = 7,
    ftpiReserved = 8,
    ftpiTransferDone = 9,
    ftpiListingReady = 10,
    ftpiLoggedIn = 11,
    ftpiTransferSize = 12,
    ftpiCommandFailed = 13,
    ftpiListingLine = 14,
    // Added after the first fifteen: a remark of the engine for the log, such as the address of a
    // passive reply that was not used. addinfo: the remark.
    ftpiNote = 15,
};

enum class FtpError : int {
    ftpeNone = 0,
    ftpeWinsockNotInitialized = 1,
    ftpeNetworkDown = 2,
    ftpeInvalidAddress = 3,
    ftpeInternal = 4,
    ftpeWinsockError = 5,
    ftpeConnectionAborted = 6,
    ftpeConnectionReset = 7,
    ftpeTimeout = 8,
    ftpeOutOfSockets = 9,
    ftpeNetworkUnreachable = 10,
    ftpeAddressNotAvailable = 11,
    ftpeConnectionRefused = 12,
    ftpeUnexpectedReply = 13,
    ftpeCancelled = 14,
    ftpeUnknown = 15,
    ftpeAddressResolution = 16,
    ftpeConnectionClosed = 17,
    ftpeHostUnreachable = 18,
    ftpeNoServer = 19,
    ftpeReserved20 = 20,
    ftpeLocalOpen = 21,
    ftpeLocalWrite = 22,
    ftpeLocalRead = 23,
    ftpeNoRemoteFile = 24,
    ftpeReserved25 = 25,
    ftpeServerDown = 26,
    ftpeAccessDenied = 27,
    ftpeTransfer = 28,
    // Added after the first twenty-nine. The server's certificate was refused: it did not verify (the
    // additional text says why and gives its SHA-256 fingerprint) and nobody trusted it, or it is not the
    // one trusted for the server.
    ftpeCertificate = 29,
    // TLS could not protect the session: the server refused AUTH TLS or PROT P where TLS is required, the
    // handshake failed, or the authorities to trust could not be read. The additional text says which.
    ftpeTls = 30,
};

// Whether a session protects itself with TLS: explicit (AUTH TLS on the control connection) or implicit (TLS
// from the first byte), then PROT P for every data connection. The values are those the server list stores.
enum class FtpSecurity : int {
    None = 0,         // plain FTP, as the component always spoke
    TlsIfOffered = 1, // TLS where the server answers AUTH TLS, in clear (and said so in the log) where not
    TlsRequired = 2,  // no TLS, no login: the user name and password never travel in clear
    // Added after the first three: TLS before the greeting, on a port that speaks nothing else (990 by
    // default), for the servers and devices that still want it.
    ImplicitTls = 3,
};

// The caller's answer when asked about a certificate that did not verify (OnFtpCertificate).
enum class CertificateAnswer : int {
    Refuse = 0,    // the connection fails with ftpeCertificate
    TrustOnce = 1, // for this session only; a caller that trusts it always keeps the fingerprint itself
    Later = 2,     // the question stays open until AnswerCertificate
};

enum class TFtpInfoNeeded : int {
    ftpnHostName = 0,
    ftpnUserName = 1,
    ftpnPassword = 2,
    ftpnAccount = 3,
};

enum class TTransferType : int {
    BinaryTransfer = 0,
    AsciiTransfer = 1,
};

enum class TFTPServerType : int {
    ftpstDefault = 0,
    ftpstAutoDetect = 1,
    ftpstUNIX = 2,
    ftpstULTRIX = 3,
    ftpstU5000 = 4,
    ftpstSINTFTPD = 5,
    ftpstVmsMultinet = 6,
    ftpstVmsUcx = 7,
    ftpstMVS = 8,
    ftpstMacFtpd = 9,
    ftpstClix = 10,
    ftpstQVT = 11,
    ftpstNCSA = 12,
    ftpstChameleon = 13,
    ftpstVM = 14,
    ftpstVMVPS = 15,
    // Added after the first sixteen, which keep their values: Windows servers (their reply to SYST begins
    // with "Windows_NT"), which list in the DOS style or, when set to, in the UNIX style.
    ftpstWindowsNT = 16,
};

} // namespace lumo
