// TLumoFtp: the client side of FTP for one session at a time.
//
// The component is itself a TLumoSocket whose socket is the control
// connection; it owns ListenSocket and DataSocket for the data connection.
// Data connections are active by default (the server connects to
// ListenSocket, announced with PORT, or EPRT over IPv6); with Passive set,
// DataSocket connects to the port the server names in its reply to EPSV (or
// PASV, where the server refuses EPSV), always at the control connection's
// peer, whatever address a reply to PASV names.
// With Security set, the session is TLS: AUTH TLS before the login (or, with
// ImplicitTls, the handshake before the greeting), the server's certificate
// checked for the name the caller gave, then PBSZ 0
// and PROT P, and every data connection in TLS, resuming the control
// connection's session and trusted only where it did or shows the same
// certificate (lumo_ftp_tls.cpp). A certificate that does not verify
// is refused unless the caller trusts its fingerprint (TrustedFingerprint) or
// answers OnFtpCertificate.
// Every operation checks its preconditions, sends its first command and
// returns. The rest runs in socket callbacks and in one reply state machine
// (lumo_ftp_replies.cpp): a command is sent, State records what the next reply
// answers, and HandleReply acts on the reply according to State. State changes
// only through SetState, which traces old -> new in the debug log category
// "lumo.ftp.state" (QT_LOGGING_RULES="lumo.ftp.state.debug=true").
//
// Outcomes travel as events only. OnFtpInfo reports every step worth logging
// (every line sent and received), OnFtpError every failure, and each operation
// ends with OnFtpReady followed by its completion event, also when it failed:
// Success tells which. A session ends with OnFtpQuit.
//
//   lumo_ftp.cpp           construction, properties, request pattern, notifications
//   lumo_ftp_control.cpp   login, control connection, reading replies, sending lines
//   lumo_ftp_replies.cpp   the reply table, one line of dispatch per state; the families' handlers in
//                          lumo_ftp_{login,listing,download,upload,command}_replies.cpp
//   lumo_ftp_transfer.cpp  the data connection: listings, downloads, uploads, abort
//   lumo_ftp_passive.cpp   the passive data connection: EPSV, PASV and the connect
//   lumo_ftp_tls.cpp       TLS: AUTH TLS, the certificate, PBSZ and PROT, the data connections' TLS
//   lumo_ftp_errors.cpp    error reports, fatal failures, shut-down
#pragma once

#include "ftp/certificate_text.h"
#include "ftp/control_line_reader.h"
#include "ftp/ftp_types.h"
#include "ftp/listing_parser.h"
#include "ftp/local_transfer_file.h"
#include "ftp/machine_listing.h"
#include "ftp/server_features.h"
#include "net/lumo_socket.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTimer;

namespace lumo {

class TLumoFtp : public TLumoSocket {
public:
    using TNotifyEvent = Callback<TLumoFtp*>;
    using SocketNotifyEvent = TLumoSocket::TNotifyEvent;
    using TFtpInfoEvent = Callback<TLumoFtp*, FtpInfo, const std::string&>;
    using TFtpInfoNeededEvent = Callback<TLumoFtp*, TFtpInfoNeeded, std::string&>;
    using TFtpErrorEvent = Callback<TLumoFtp*, FtpError, const std::string&>;

    // What OnFtpCertificate asks about the control connection's certificate, which did not verify. The
    // handler sets answer; Later leaves the connection waiting (no time-out runs) until AnswerCertificate.
    struct CertificateQuestion {
        TlsCertificate certificate; // subject, issuer, validity, SHA-256 fingerprint, why it did not verify
        std::string host;           // FtpServer: the name the certificate should carry
        std::uint16_t port = 0;     // FtpPort
        // Set when another certificate is trusted for this server (TrustedFingerprint): this one has
        // changed, a warning to show. Empty otherwise.
        std::string trustedFingerprint;
        CertificateAnswer answer = CertificateAnswer::Refuse;
    };
    using TFtpCertificateEvent = Callback<TLumoFtp*, CertificateQuestion&>;

    // The control connection's certificate verified, but it is not the one trusted for the server by
    // TrustedFingerprint: renewed through an authority, as is normal, or not. The session goes on.
    struct CertificateChange {
        TlsCertificate certificate;     // the one shown now, which verified
        std::string host;               // FtpServer
        std::uint16_t port = 0;         // FtpPort
        std::string trustedFingerprint; // the one trusted before
    };
    using TFtpCertificateChangeEvent = Callback<TLumoFtp*, const CertificateChange&>;

    // What goes unencrypted in a session that asked for TLS where offered and was refused it.
    enum class InClear : int {
        Everything = 1,      // AUTH TLS refused: the password, every command, listing and file
        DataConnections = 2, // PROT P refused: every listing and file
    };
    using TFtpInClearEvent = Callback<TLumoFtp*, InClear, const std::string&>;

    // What the next reply answers.
    enum FtpState : std::int32_t {
        stGreeting = 0,
        stUser = 1,
        stPass = 2,
        stAcct = 3,
        stSyst = 5,
        stInitialCwd = 6,
        stFeat = 70,         // FEAT, after SYST: does the server take UTF-8 names?
        stOptsUtf8 = 71,     // OPTS UTF8 ON, when FEAT lists UTF8
        stAuthTls = 90,      // AUTH TLS, after the greeting
        stTlsHandshake = 91, // the control connection's TLS handshake; no reply is owed
        stCertificate = 92,  // the caller is asked about the server's certificate
        stPbsz = 93,         // PBSZ 0, after the login over TLS
        stProt = 94,         // PROT P
        stPwd = 7,
        stListType = 8,
        stListPort = 10,
        stList = 12,
        stMlsd = 13, // MLSD, in place of LIST where the server offers it
        stGetType = 20,
        stGetPort = 21,
        stRetr = 22,
        stResumeGetType = 23,
        stResumeGetPort = 24,
        stGetRest = 25,
        stResumeGetSize = 26, // SIZE: how long the remote file of a resumed download is
        stGetSize = 27,       // SIZE: how long the remote file of a binary download is
        stGetMlst = 28,       // MLST in place of SIZE (and MDTM): the remote file's size and time
        stResumeGetMlst = 29, // MLST in place of SIZE of a resumed download
        stPutType = 30,
        stPutPort = 31,
        stStor = 32,
        stResumePutType = 33,
        stResumePutPort = 34,
        stPutRest = 35,
        stResumePutSize = 36, // SIZE: where the remote copy of a resumed upload ends
        stResumePutMlst = 37, // MLST in place of SIZE of a resumed upload
        stMdtm = 45,          // MDTM after a download whose time no listing gave
        stMfmt = 46,          // MFMT after an upload: the remote file gets the local file's time
        stHashAlgorithm = 47, // OPTS HASH: the algorithm of the checksum to come
        stChecksum = 48,      // HASH, XSHA256, XSHA1, XMD5 or XCRC after a transfer
        stPassive = 80,       // EPSV or PASV, in place of the PORT of a listing or transfer
        stDataConnect = 81,   // the passive data connection is being made; no reply is owed
        stRnfr = 40,
        stRnto = 41,
        stSimple = 50,
        stRawCommand = 51, // a command the caller typed (SendCommand): its reply is the server's answer
        stQuit = 60,
        stIdle = 100,
    };

    // The completion event fired with the next ready notification.
    enum class PendingEvent : int {
        None = 0,
        LoggedIn = 1,
        DirectoryChanged = 2,
        DirectoryCreated = 3,
        DirectoryDeleted = 4,
        FileDeleted = 5,
        FileReceived = 6,
        FileStored = 7,
        ListingDone = 8,
        FileRenamed = 9,
    };

    static constexpr std::uint32_t kMsgQuit = 1026;
    static constexpr std::uint32_t kMsgReady = 1028;
    static constexpr std::uint32_t kMsgSendFile = 1029; // an upload's data may go out
    static constexpr std::int32_t kDefaultTimeOutReply = 60;
    // The port Login connects to when FtpPort is 0: FTP's own, or implicit TLS's.
    static constexpr std::uint16_t kFtpPort = 21;
    static constexpr std::uint16_t kImplicitTlsPort = 990;
    static constexpr int kDataBlock = 2048;
    // The most a download receives, or an upload sends, in one system call.
    static constexpr std::size_t kDataCall = 256 * 1024;
    static constexpr std::int64_t kResumeOverlap = 5184;
    static constexpr std::int64_t kDefaultMaxListingLines = 5'000'000;
    static constexpr std::int64_t kDefaultMaxListingBytes = std::int64_t{1} << 30;
    // A reply may take this many reply time-outs as a whole, and this many lines, however often bytes come.
    static constexpr std::int32_t kReplyTimeOutsPerReply = 4;
    static constexpr std::int64_t kMaxReplyLines = 100'000;

    TLumoFtp();
    ~TLumoFtp() override;

    // Published properties (FtpServer, FtpPort, TimeOutConnect and TimeOutArp come from the socket).
    const std::string& UserName() const { return userName_; }
    void SetUserName(const std::string& value) { userName_ = value; }
    const std::string& UserPassword() const { return userPassword_; }
    void SetUserPassword(const std::string& value) { userPassword_ = value; }
    const std::string& UserAccount() const { return userAccount_; }
    void SetUserAccount(const std::string& value) { userAccount_ = value; }
    const std::string& LocalFile() const { return localFile_; }
    // Also forgets a directory that SetLocalFileAt gave.
    void SetLocalFile(const std::string& value) {
        localFile_ = value;
        SetLocalFileAt(-1, {});
    }
    // A download's local file as the entry `name` inside an open directory (a descriptor the caller keeps
    // open while the download runs), opened or created there and never through a link, so that a link lying
    // in that directory is never written through; LocalFile, set first, still names the file in reports. A
    // directory of -1 (the default): LocalFile is opened as the path it gives, links followed, as its caller
    // chose.
    int LocalDirectory() const { return localDirectory_; }
    const std::string& LocalName() const { return localName_; }
    void SetLocalFileAt(int directory, const std::string& name) {
        localDirectory_ = directory;
        localName_ = name;
    }
    const std::string& RemoteFile() const { return remoteFile_; }
    void SetRemoteFile(const std::string& value) { remoteFile_ = value; }
    const std::string& Ftp_URL() const { return ftpUrl_; }
    void SetFtp_URL(const std::string& value) { ftpUrl_ = value; }
    TTransferType TransferMode() const { return transferMode_; }
    void SetTransferMode(TTransferType value) { transferMode_ = value; }
    const std::string& InitialDirectory() const { return initialDirectory_; }
    void SetInitialDirectory(const std::string& value) { initialDirectory_ = value; }
    void SetWinsockStarted(bool started);
    std::string Version() const { return "TFtp 1.4.2"; }
    void SetVersion(const std::string&) {} // read-only in effect
    bool Success() const { return success_; }
    TFTPServerType ServerType() const { return serverType_; }
    void SetServerType(TFTPServerType value) { serverType_ = value; }
    // Seconds a session may wait for a reply while no byte moves; 0 waits forever.
    std::int32_t TimeOutReply() const { return timeOutReply_; }
    void SetTimeOutReply(std::int32_t seconds) { timeOutReply_ = seconds; }
    // Passive data connections: the client connects, which works behind address translation and
    // firewalls that let no connection in. Off by default: PORT, as the component always spoke.
    bool Passive() const { return passive_; }
    void SetPassive(bool value) { passive_ = value; }
    // Seconds without a word on the control connection after which an idle, logged-in session sends
    // NOOP, so that routers and servers keep it; 0 (the default) sends none.
    std::int32_t KeepAliveInterval() const { return keepAliveInterval_; }
    void SetKeepAliveInterval(std::int32_t seconds) { keepAliveInterval_ = seconds; }
    // The most lines, and bytes, one listing may bring: past either the listing is stopped and fails, so a
    // listing that never ends cannot take all memory. By default far above any real directory.
    std::int64_t MaxListingLines() const { return maxListingLines_; }
    void SetMaxListingLines(std::int64_t lines) { maxListingLines_ = lines; }
    std::int64_t MaxListingBytes() const { return maxListingBytes_; }
    void SetMaxListingBytes(std::int64_t bytes) { maxListingBytes_ = bytes; }
    // TLS for the sessions that Login starts: explicit (AUTH TLS) or implicit (from the first byte); None,
    // the default, is plain FTP.
    FtpSecurity Security() const { return security_; }
    void SetSecurity(FtpSecurity value) { security_ = value; }
    // The SHA-256 fingerprint of a certificate the caller trusts for this server although it does not
    // verify (self-signed, a private authority), with or without colons, in either case. A certificate
    // that neither verifies nor has this fingerprint is refused with a warning that it has changed.
    const std::string& TrustedFingerprint() const { return trustedFingerprint_; }
    void SetTrustedFingerprint(const std::string& value) { trustedFingerprint_ = value; }
    // A PEM file of the authorities to trust in place of the system's trust store; empty for the system's.
    const std::string& CaFile() const { return caFile_; }
    void SetCaFile(const std::string& value) { caFile_ = value; }
    // Machine-readable listings where the server offers them (FEAT lists MLST): MLSD lists a directory, and
    // MLST tells one file's size and time in place of SIZE. A refused MLSD lists with LIST, and so does
    // every later listing of the session. Off by default: LIST and SIZE, as the component always spoke.
    bool MachineListings() const { return machineListings_; }
    void SetMachineListings(bool value) { machineListings_ = value; }
    // Modification times kept: after an upload MFMT (where offered) gives the remote file the local file's
    // time; after a download the local file gets the remote one's, from MLST, else from MDTM. A time that
    // cannot be kept is a note in the log. Off by default.
    bool KeepTimes() const { return keepTimes_; }
    void SetKeepTimes(bool value) { keepTimes_ = value; }
    // After a binary transfer the server computes a checksum of the file (HASH, else XSHA256, XSHA1, XMD5 or
    // XCRC, as FEAT offers), compared with the one computed while the bytes moved: a difference fails the
    // transfer with both values; a server that offers none gets a note "Not verified". Off by default.
    bool VerifyChecksums() const { return verifyChecksums_; }
    void SetVerifyChecksums(bool value) { verifyChecksums_ = value; }

    TFtpInfoEvent OnFtpInfo;
    TFtpInfoNeededEvent OnFtpNeedInfo;
    TNotifyEvent OnFtpReady;
    TFtpErrorEvent OnFtpError;
    TNotifyEvent OnLoggedIn;
    TNotifyEvent OnDirectoryChanged;
    TNotifyEvent OnDirectoryCreated;
    TNotifyEvent OnDirectoryDeleted;
    TNotifyEvent OnFileDeleted;
    TNotifyEvent OnFileReceived;
    TNotifyEvent OnFileStored;
    TNotifyEvent OnListingDone;
    TNotifyEvent OnFileRenamed;
    TNotifyEvent OnFtpQuit;
    // The server's certificate did not verify and is not trusted by TrustedFingerprint. Unset, or
    // answered Refuse, the connection fails with ftpeCertificate.
    TFtpCertificateEvent OnFtpCertificate;
    // The server's certificate verified but is not the trusted one (see CertificateChange). Fired after
    // the warning note, before the login goes on; a caller that keeps the trusted fingerprint asks its
    // user before it trusts the new one in place of the old.
    TFtpCertificateChangeEvent OnFtpCertificateChanged;
    // With Security TlsIfOffered, the server (or something between) refused TLS and the session goes on
    // with this part in clear; the text says so as the note in the log does. Fired once per refusal,
    // at every login; never with Security None or TlsRequired.
    TFtpInClearEvent OnFtpInClear;

    // State that callers read.
    bool FtpConnected() const { return ftpConnected_; }
    bool Busy() const { return busy_; }
    std::int64_t BytesTransferred() const { return bytesTransferred_; }
    std::int64_t TransferTime() const { return transferTime_; }
    bool ReceivingListing() const { return transfer_.receivingListing; }
    const std::vector<std::string>& ListingLines() const { return listingLines_; }
    const std::vector<std::string>& ListingFiles() const { return listingFiles_; }
    const std::vector<std::string>& ListingDirectories() const { return listingDirectories_; }
    // The last listing came from MLSD: ListingLines hold its lines, which ParseMachineListingLine reads.
    bool ListingMachineReadable() const { return listingMachineReadable_; }
    // What the server's reply to FEAT offered at the last login.
    const ServerFeatures& Features() const { return features_; }
    FtpError LastFtpError() const { return lastFtpError_; }
    // Why the local file failed, in the system's words, when ftpeLocalOpen, ftpeLocalWrite or
    // ftpeLocalRead is reported ("No space left on device"); empty until then in each request.
    const std::string& LocalErrorReason() const { return localErrorReason_; }
    FtpState State() const { return state_; }
    // The last resumed download or upload was refused because its local and remote files do not continue
    // each other (one is longer than the other may be, or the bytes before the local end differ): nothing
    // was written. Refusals and failures of other kinds leave it false.
    bool NotResumed() const { return notResumed_; }
    // Whether the data connections are TLS (the server accepted PROT P). TlsEstablished() and
    // PeerCertificate() of the socket tell the same of the control connection.
    bool DataProtected() const { return dataProtected_; }

    // Operations.
    bool Login();
    void RetrieveFile(bool resume);
    void StoreFile(bool resume);
    void RenameFile(const std::string& oldName, const std::string& newName);
    void RemoveDirectory(const std::string& name);
    void MakeDirectory(const std::string& name);
    void DeleteFile(const std::string& name);
    void ChangeDirectory(const std::string& name);
    void ListDirectory();
    void Quit();
    void Abort();
    // A command line as the user typed it. Between operations of a logged-in session its reply, whatever
    // it says, is only the server's answer (logged as received); the session goes on.
    void SendCommand(const std::string& text);
    // The answer to an OnFtpCertificate question left open with Later; nothing when none is open.
    void AnswerCertificate(CertificateAnswer answer);

protected:
    void HostResolved() override;

private:
    // lumo_ftp.cpp
    bool AcceptRequest(PendingEvent event, bool setsSuccess);
    void ReportInfo(FtpInfo info, const std::string& text);
    void PostReady();
    void PostQuit();
    void HandleMessage(TLumoSocket* sender, Message& message);
    void ReadyNotification();
    void FireCompletion(PendingEvent event);

    // lumo_ftp_control.cpp
    void OnControlConnect(TLumoSocket* sender);
    void OnControlRead(TLumoSocket* sender);
    void OnControlWrite(TLumoSocket* sender);
    void OnControlClose(TLumoSocket* sender);
    void OnControlTimeOut(TLumoSocket* sender);
    void SendLine(const std::string& text);
    bool SendControl(std::string_view bytes, bool urgent);
    bool FlushControl();
    void Command(const std::string& text, FtpState next);
    void AskIfEmpty(TFtpInfoNeeded need, std::string& value);
    void NoteActivity();
    void NoteTraffic();
    bool LoggingIn() const;
    void CheckReplyTimeOut();
    // A reply is on its way: bytes of it, or lines of a multi-line reply, came, its last line not yet.
    bool ReplyUnderway() const;
    void ReplyEnded();
    void SendKeepAlive();

    // lumo_ftp_replies.cpp: the dispatch, and what the families share. Every handler of a reply takes
    // its class (the first character) and the whole reply.
    // The one place State changes.
    void SetState(FtpState next);
    void HandleReply(const std::string& line);
    void DispatchReply(const std::string& reply);
    void AwaitingNoReply(char replyClass, const std::string& reply);
    void PortReply(char replyClass, const std::string& reply);
    void DataConnectReply(char replyClass, const std::string& reply);
    bool PreparationAccepted(char replyClass, char expected);
    bool AbortReplyAwaited(const std::string& reply);
    bool TransferEndReply(char replyClass);
    void CommandRefused();
    // The data port is set (PORT or EPRT accepted, or the passive connection made): the command that
    // the port step leads to.
    void DataPortReady();

    // lumo_ftp_login_replies.cpp
    void GreetingReply(char replyClass, const std::string& reply);
    void UserReply(char replyClass, const std::string& reply);
    void PassReply(char replyClass, const std::string& reply);
    void AcctReply(char replyClass, const std::string& reply);
    void SystReply(char replyClass, const std::string& reply);
    void FeatReply(char replyClass, const std::string& reply);
    void OptsUtf8Reply(char replyClass, const std::string& reply);
    void InitialCwdReply(char replyClass, const std::string& reply);
    void RefuseLogin();
    void NoteFeatureLine(const std::string& line);
    void LoginAfterFeatures();
    void FinishLogin();
    void SendUser();
    // USER, PASS or ACCT accepted: over TLS the data channel's protection comes next, then SYST.
    void LoginAccepted();

    // lumo_ftp_listing_replies.cpp
    void PwdReply(char replyClass, const std::string& reply);
    void ListTypeReply(char replyClass, const std::string& reply);
    void ListReply(char replyClass, const std::string& reply);
    void MlsdReply(char replyClass, const std::string& reply);
    bool UseMachineListings() const;

    // lumo_ftp_download_replies.cpp
    void GetTypeReply(char replyClass, const std::string& reply);
    void ResumeGetTypeReply(char replyClass, const std::string& reply);
    void GetSizeReply(char replyClass, const std::string& reply);
    void ResumeGetSizeReply(char replyClass, const std::string& reply);
    void GetMlstReply(char replyClass, const std::string& reply);
    void ResumeGetMlstReply(char replyClass, const std::string& reply);
    // MLST of the remote file, or else SIZE (either leads to `sizeStep`'s handler), for a download or a
    // resume; an MLST asked before RETR gives the time too.
    void AskRemoteSize(FtpState sizeStep, FtpState mlstStep);
    // A line of a reply to MLST: the one that holds the facts begins with a space.
    void NoteMlstLine(const std::string& line);
    void GetRestReply(char replyClass, const std::string& reply);
    void RetrReply(char replyClass, const std::string& reply);

    // lumo_ftp_upload_replies.cpp
    void PutTypeReply(char replyClass, const std::string& reply);
    void ResumePutTypeReply(char replyClass, const std::string& reply);
    void ResumePutSizeReply(char replyClass, const std::string& reply);
    void ResumePutMlstReply(char replyClass, const std::string& reply);
    void PutRestReply(char replyClass, const std::string& reply);
    void StorReply(char replyClass, const std::string& reply);

    // lumo_ftp_checks.cpp: the kept times and the checksums after a transfer.
    void PlanChecks(bool upload);
    // Both halves have ended: the steps after the transfer, then the ready notification.
    void BothHalvesDone();
    void ChecksumFileStart(std::int64_t existing);
    void NextCheck();
    bool AskChecksum();
    void ChecksDone();
    void MdtmReply(char replyClass, const std::string& reply);
    void MfmtReply(char replyClass, const std::string& reply);
    void HashAlgorithmReply(char replyClass, const std::string& reply);
    void ChecksumReply(char replyClass, const std::string& reply);

    // lumo_ftp_command_replies.cpp
    void RnfrReply(char replyClass, const std::string& reply);
    void DoneOrRefusedReply(char replyClass, const std::string& reply);
    void RawCommandReply(char replyClass, const std::string& reply);
    void QuitReply(char replyClass, const std::string& reply);

    // lumo_ftp_transfer.cpp
    // Closes what a transfer holds open and forgets its state: when a request ends, fails, or the session
    // does.
    void EndTransfer();
    std::string PreparePort();
    // The data port of a listing or transfer, active or passive; next is the port step's state.
    void SendPort(FtpState next);
    void WireListing();
    void WireDownload();
    void WireUpload();
    bool TakeDataConnection();
    void DataConnectionStarts();
    void OnDataAccept(TLumoSocket* sender);
    void OnListingRead(TLumoSocket* sender);
    void OnListingClose(TLumoSocket* sender);
    void TakeListingLine(std::string line);
    void TakeMachineListingLine(const std::string& line);
    void OnFileRead(TLumoSocket* sender);
    void OnFileClose(TLumoSocket* sender);
    void OnStoreAccept(TLumoSocket* sender);
    void UploadMayStart();
    // An upload's data connection can carry bytes: accepted or connected, and over TLS its handshake done.
    void UploadConnectionReady();
    void SendFile();
    bool StartUpload();
    void OnUploadWritable(TLumoSocket* sender);
    void ContinueUpload();
    void FinishUpload();
    void UploadReadFailed(const std::string& why);
    void StartLocalFile();
    void ReportBlocksSent(std::int64_t sent, std::int64_t elapsed, bool fileEnded);
    void TransferRefused();
    bool DrainDataConnection();
    bool DataConnectionBroke();
    void DataHalfDone();
    void ReplyHalfDone();
    void FinishDownload();
    void CheckDownloadSize();
    bool OpenLocalForWriting(bool readable);
    bool TakeResumeOverlap();
    void CompareOverlap();
    void ResumeDownloadFrom(std::int64_t remoteSize);
    void ResumeUploadFrom(std::int64_t remoteSize);
    void RefuseResume(const std::string& why);
    void StopListing(const std::string& why);
    void CloseDataSockets();
    void CloseLocalFile();
    void UpdateTransferTime();
    std::int64_t DataReceive(char* into, int capacity);
    std::int64_t NoteDataMoved();

    // lumo_ftp_passive.cpp
    void RequestPassive(FtpState portStep);
    void PassiveReply(char replyClass, const std::string& reply);
    void ConnectPassive(std::uint16_t port);
    void OnPassiveConnect(TLumoSocket* sender);
    void OnPassiveTimeOut(TLumoSocket* sender);
    // The passive data connection cannot be made: the operation fails, the session goes on.
    void PassiveFailed(const std::string& why);

    // lumo_ftp_tls.cpp
    TlsClientSettings TlsSettings() const;
    void AuthTlsReply(char replyClass, const std::string& reply);
    void StartControlTls();
    void OnControlTlsHandshake(TLumoSocket* sender);
    void AskAboutCertificate();
    void ControlTlsReady(CertificateTrust trust);
    void PbszReply(char replyClass, const std::string& reply);
    void ProtReply(char replyClass, const std::string& reply);
    // A new data connection of a protected data channel carries nothing until its TLS is established:
    // its read and close handlers wait aside (transfer_.dataAwaitsTls) until OnDataTlsHandshake.
    void HoldDataUntilTls();
    // The server's preliminary reply to LIST, RETR or STOR: it has taken the command, so a data connection
    // that waits for TLS may start it. Servers read a handshake that comes earlier as stray data.
    void PreliminaryReply();
    void StartDataTls();
    void OnHeldDataRead(TLumoSocket* sender);
    void OnHeldDataClose(TLumoSocket* sender);
    void OnDataTlsHandshake(TLumoSocket* sender);
    void OnDataTlsTimeOut(TLumoSocket* sender);
    // An abort over TLS, where the server hears ABOR only between reads: the data connection is given up.
    void AbandonDataConnection();
    // What OnFtpError says of a data connection that failed: the socket's words for a TLS failure.
    std::string DataFailureText() const;

    // lumo_ftp_errors.cpp
    void ReportError(FtpError code);
    void ReportError(FtpError code, const std::string& text);
    // For the local file errors: keeps the reason (the file's own when none is given), then reports.
    void ReportLocalError(FtpError code, const std::string& reason = "");
    void Fail(FtpError code, const std::string& text = "Error");
    bool CheckSocketError();
    void ShutDownConnection();
    std::string ErrorText(FtpError code) const;

    // Everything that belongs to one transfer (a listing, a download or an upload). It starts afresh with
    // each request and is forgotten as a whole when the request ends, so nothing of one transfer reaches
    // the next.
    struct TransferState {
        bool dataDone = false;  // the data connection has ended
        bool replyDone = false; // the server's final reply has come
        bool aborting = false;
        int abortRepliesOwed = 0;
        bool receivingListing = false;
        std::int64_t transferTick = 0; // when the data connection came in
        std::string listingBuffer;
        std::size_t listingScanned = 0; // listingBuffer up to here holds no line end
        ListingParser listingParser;    // this listing's own pass
        bool localFilePending = false;  // a download's file, opened but not yet emptied or positioned
        bool emptyLocalFile = false;
        std::int64_t resumeOffset = 0;
        std::int64_t overlapLength = 0;  // a resume: the local bytes before its end, which come again
        std::int64_t overlapChecked = 0; // how many of them have come, each the same as the local one
        bool listingStopped = false;     // past the listing's caps: what more comes is dropped
        std::int64_t announcedSize = -1; // the size in the server's preliminary reply to RETR, -1 if none
        std::int64_t remoteSize = -1;    // a resumed download's remote file size (SIZE), -1 if unknown
        bool uploadAccepted = false;     // the server's data connection for an upload is in
        bool storPreliminary = false;    // the server has accepted STOR
        bool uploadStarted = false;
        std::int64_t uploadOffset = 0;
        std::int64_t uploadSize = 0;   // the local file's size when the upload started
        std::int64_t uploadSent = 0;   // bytes of it handed to the data connection
        FtpState portStep = stIdle;    // passive: the port step the data connection stands in for
        bool passiveExtended = false;  // passive: EPSV was asked (PASV otherwise)
        bool dataConnecting = false;   // passive: the connect is under way
        std::string dataPeer;          // passive: "address port N", for messages
        bool preliminaryReply = false; // the server has answered LIST, RETR or STOR with 1xx
        bool dataAwaitsTls = false;    // the data connection is in, its TLS not yet established
        bool dataTlsStarted = false;   // its handshake runs
        SocketNotifyEvent heldRead;    // the transfer's handlers, while the data connection waits for TLS
        SocketNotifyEvent heldClose;
        bool machineListing = false; // a listing by MLSD
        MachineEntry machineEntry;   // its lines' facts, one line at a time; MLST's facts
        bool mlstFacts = false;      // a reply to MLST held a line of facts
        bool upload = false;
        std::optional<UtcSeconds> remoteTime; // the remote file's, from MLST or MDTM
        std::optional<UtcSeconds> localTime;  // an upload's local file's, for MFMT
        bool checksumWanted = false;          // the server offers a checksum, computed while the bytes move
        ChecksumCommand checksum;
        std::string localChecksum;
        bool mdtmOwed = false; // the steps after the transfer still to come
        bool mfmtOwed = false;
        bool checksumOwed = false;
        bool checksRan = false; // one of them went to the server
    };

    std::string userName_, userPassword_, userAccount_;
    std::string localFile_, remoteFile_, ftpUrl_, initialDirectory_;
    TTransferType transferMode_ = TTransferType::BinaryTransfer;
    TFTPServerType serverType_ = TFTPServerType::ftpstDefault;
    std::int32_t timeOutReply_ = kDefaultTimeOutReply;
    bool passive_ = false;
    std::int32_t keepAliveInterval_ = 0;
    int localDirectory_ = -1;
    std::string localName_;
    std::int64_t maxListingLines_ = kDefaultMaxListingLines;
    std::int64_t maxListingBytes_ = kDefaultMaxListingBytes;
    FtpSecurity security_ = FtpSecurity::None;
    std::string trustedFingerprint_;
    std::string caFile_;
    bool machineListings_ = false;
    bool keepTimes_ = false;
    bool verifyChecksums_ = false;
    bool success_ = false;

    bool ftpConnected_ = false;
    bool busy_ = false;
    FtpError lastFtpError_ = FtpError::ftpeNone;
    bool notResumed_ = false;
    std::string localErrorReason_;
    FtpState state_ = stIdle;
    PendingEvent pendingEvent_ = PendingEvent::None;
    bool readyPosted_ = false;

    // Control connection.
    // What it still owes the server, in order: lines and Telnet sequences, an urgent one sent as urgent data.
    struct ControlPiece {
        std::string bytes;
        bool urgent = false;
    };
    std::deque<ControlPiece> controlOutput_;
    ControlLineReader replyReader_;
    MultiLineReplyFilter replyFilter_;
    bool inReply_ = false;
    std::int64_t replyStartTick_ = 0; // when the reply on its way began
    std::int64_t replyLines_ = 0;     // its lines so far
    bool shutDown_ = false;
    std::string renameTo_;
    const char* refusalNote_ = ""; // why a command was refused without asking the server
    std::unique_ptr<QTimer> replyWatch_;
    std::int64_t lastActivityTick_ = 0;
    std::int64_t lastTrafficTick_ = 0; // the last line sent or text received
    bool loggedIn_ = false;
    ServerFeatures features_;                           // what the reply to FEAT offered
    bool mlsdRefused_ = false;                          // for the rest of the session: LIST in place of MLSD
    std::optional<ChecksumAlgorithm> hashAlgorithmSet_; // what OPTS HASH chose in this session
    bool listingMachineReadable_ = false;
    bool epsvRefused_ = false;   // for the rest of the session: PASV in place of EPSV
    int noopRepliesOwed_ = 0;    // keep-alive NOOPs not answered yet; their replies answer nothing else
    bool dataProtected_ = false; // PROT P accepted: every data connection is TLS
    bool quitAccepted_ = false;  // the server said yes to QUIT: its end of the connection is the session's

    // Data connection.
    std::unique_ptr<TLumoSocket> listenSocket_;
    std::unique_ptr<TLumoSocket> dataSocket_;
    TransferState transfer_;
    std::array<char, kDataBlock + 1> dataBuffer_{}; // listings; a download's bytes once its file has failed
    std::array<char, static_cast<std::size_t>(kResumeOverlap)> resumeOverlap_{}; // a resume's held bytes
    LocalTransferFile localFileHandle_;
    // What callers read once a transfer has ended.
    std::int64_t bytesTransferred_ = 0;
    std::int64_t transferTime_ = 0;
    std::vector<std::string> listingLines_, listingFiles_, listingDirectories_;
};

} // namespace lumo
