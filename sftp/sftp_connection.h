// SftpConnection: one logged-in SFTP session with one server, over SSH (libssh), on the UI thread.
//
// How it runs: libssh's session is in non-blocking mode on Qt's event loop, the way TLumoFtp runs its
// sockets. The TCP connection is made by a TLumoSocket (asynchronous host lookup, connect with a time-out,
// several addresses tried) and handed to libssh once it stands. From then on a read notifier on the socket,
// a write notifier while libssh holds bytes the kernel would not take, and a wake-up for work left over
// call the step of the current state; every libssh call there returns at once (SSH_AGAIN) and is made
// again at the next notification. No thread, no lock, no wait: the engine runs headless on a
// QCoreApplication like the FTP engine, callers need no queued signals, and Abort acts at once. A worker
// thread per connection would hand every event across threads and still need libssh's non-blocking
// calls to be stopped. Two calls stay synchronous and short: the agent's signature (a local socket) and
// the decryption of a private key with its passphrase.
//
// SFTP itself (version 3) is spoken here over the SSH channel (sftp_wire.h) rather than through libssh's
// own SFTP functions, which wait for each reply: a transfer keeps kRequestsInFlight reads, or writes, on
// the way, so a round trip does not cost one block, and the bytes move between the channel and the file
// through two buffers made once per connection, never per block.
//
// Every operation checks that the session is logged in and idle, sends its first request and returns.
// Outcomes travel as events only, as TLumoFtp's do: OnSftpInfo reports every step worth logging,
// OnSftpError every failure with its kind and words, and each operation ends with OnSftpReady followed
// by its completion event, also when it failed: Success() tells which. A session ends with OnSftpQuit.
// Questions (the host key, a passphrase, a password, a server's prompt) are events whose handler answers
// at once or says Later and answers through AnswerHostKey or AnswerCredential; no time-out runs meanwhile.
//
// The login: TCP, the SSH handshake, the host key checked against ~/.ssh/known_hosts and our own
// known-hosts file (stores/known_hosts.h), then the agent, the keys in ~/.ssh (id_rsa, id_ecdsa,
// id_ed25519, a passphrase asked where one is needed), the password and keyboard-interactive, each
// only where the server offers it. Nothing secret reaches the log.
//
//   sftp_connection.cpp           construction, properties, the state table, events, failures, shut-down
//   sftp_connection_login.cpp     TCP, SSH handshake, host key, authentication
//   sftp_connection_channel.cpp   the SFTP channel: version, packets in and out, replies to their requests
//   sftp_connection_requests.cpp  change folder, make, rename, remove, listings
//   sftp_connection_transfer.cpp  downloads, uploads, resumes, abort
#pragma once

#include "net/callback.h"
#include "sftp/sftp_local_file.h"
#include "sftp/sftp_types.h"
#include "sftp/sftp_wire.h"
#include "stores/known_hosts.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace lumo {

class TLumoSocket;
class WakeUp;

class SftpConnection {
public:
    using TNotifyEvent = Callback<SftpConnection*>;
    using TSftpInfoEvent = Callback<SftpConnection*, SftpInfo, const std::string&>;
    using TSftpErrorEvent = Callback<SftpConnection*, SftpError, const std::string&>;
    // Bytes of the file moved so far (the resumed part included), and the file's size, -1 if unknown.
    using TSftpProgressEvent = Callback<SftpConnection*, std::int64_t, std::int64_t>;

    // What OnSftpHostKey asks: the server's key is not known as trusted. The handler sets answer.
    struct HostKeyQuestion {
        std::string host;
        std::uint16_t port = 0;
        HostKey key;
        std::string fingerprintLine; // as `ssh-keygen -l` prints it: "256 SHA256:... (ED25519)"
        std::string fingerprint;     // "SHA256:..."
        // Unknown, OtherTypesKnown or Changed. Changed: another key of this type was trusted (a warning to
        // show: the server may be an impostor), where knownWhere and knownFingerprint say.
        KnownHostsVerdict::Status status = KnownHostsVerdict::Status::Unknown;
        std::string knownWhere;
        std::string knownFingerprint;
        std::vector<std::string> knownTypes; // OtherTypesKnown
        HostKeyAnswer answer = HostKeyAnswer::Refuse;
    };
    using TSftpHostKeyEvent = Callback<SftpConnection*, HostKeyQuestion&>;

    // What OnSftpNeedInfo asks. The handler puts the answer in text and sets reply.
    struct CredentialQuestion {
        SftpInfoNeeded need = SftpInfoNeeded::Password;
        std::string prompt; // what to show: the key's file, or the server's own prompt
        bool echo = false;  // whether the answer may be shown as it is typed
        std::string text;
        CredentialReply reply = CredentialReply::Skip;
    };
    using TSftpInfoNeededEvent = Callback<SftpConnection*, CredentialQuestion&>;

    // The completion event fired with the next ready notification.
    enum class PendingEvent : int {
        None,
        LoggedIn,
        DirectoryChanged,
        DirectoryCreated,
        DirectoryDeleted,
        FileDeleted,
        FileReceived,
        FileStored,
        ListingDone,
        FileRenamed,
    };

    // Where the session stands; the step of the state runs at each notification of the socket.
    enum class State : int {
        Idle,         // no connection
        Connecting,   // TCP
        Handshake,    // SSH version exchange and key exchange
        HostKeyAsked, // waiting for the answer to OnSftpHostKey
        AuthNone,     // asking which methods the server offers
        AuthAgent,    // the agent's keys, one after another
        AuthKeyOffer, // is this key of ~/.ssh acceptable?
        AuthKeySign,  // the signature with it
        AuthPassword,
        AuthKbdint,      // keyboard-interactive, round after round
        CredentialAsked, // waiting for the answer to OnSftpNeedInfo
        ChannelOpen,
        Subsystem, // the "sftp" subsystem on the channel
        Sftp,      // SFTP packets; Operation() says what runs
        Count,
    };

    // The logged-in session's work in progress.
    enum class Operation : int {
        None,
        Login, // the version exchange and the home and initial folders
        ChangeDirectory,
        Simple, // make, rename, remove: one request, one status
        Listing,
        Download,
        Upload,
    };

    static constexpr std::uint16_t kDefaultPort = 22;
    static constexpr std::int32_t kDefaultTimeOutConnect = 30;
    static constexpr std::int32_t kDefaultTimeOutReply = 60;
    // Reads or writes kept on the way during a transfer, of kBlock bytes each: 2 MiB in flight, what
    // OpenSSH's client keeps, which covers a round trip of 20 ms at 100 MB/s.
    static constexpr int kRequestsInFlight = 64;
    static constexpr std::uint32_t kBlock = 32 * 1024;
    // A resumed download compares this much of the local file's end with the remote file first.
    static constexpr std::int64_t kResumeOverlap = 4096;
    static constexpr int kPassphraseTries = 3;

    SftpConnection();
    ~SftpConnection();
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    // Where and as whom; set before Login.
    const std::string& Host() const { return host_; }
    void SetHost(const std::string& value) { host_ = value; }
    std::uint16_t Port() const { return port_; }
    void SetPort(std::uint16_t value) { port_ = value; }
    const std::string& UserName() const { return userName_; }
    void SetUserName(const std::string& value) { userName_ = value; }
    // Tried after the agent and the keys; empty asks through OnSftpNeedInfo where the server wants one.
    const std::string& UserPassword() const { return userPassword_; }
    void SetUserPassword(const std::string& value) { userPassword_ = value; }
    // The folder to change to after the login; empty stays in the one the server starts in (the home).
    const std::string& InitialDirectory() const { return initialDirectory_; }
    void SetInitialDirectory(const std::string& value) { initialDirectory_ = value; }
    // The user's OpenSSH folder: its known_hosts and its keys. By default $HOME/.ssh.
    const std::string& SshDirectory() const { return sshDirectory_; }
    void SetSshDirectory(const std::string& value) { sshDirectory_ = value; }
    // The agent's socket; by default $SSH_AUTH_SOCK; empty uses no agent.
    const std::string& AgentSocket() const { return agentSocket_; }
    void SetAgentSocket(const std::string& value) { agentSocket_ = value; }
    // Our own known-hosts file; by default "known-hosts" in the program's configuration folder.
    const std::string& KnownHostsFile() const { return knownHostsFile_; }
    void SetKnownHostsFile(const std::string& value) { knownHostsFile_ = value; }
    std::int32_t TimeOutConnect() const { return timeOutConnect_; }
    void SetTimeOutConnect(std::int32_t seconds) { timeOutConnect_ = seconds; }
    // Seconds a request may wait for its answer while no byte comes; 0 waits forever.
    std::int32_t TimeOutReply() const { return timeOutReply_; }
    void SetTimeOutReply(std::int32_t seconds) { timeOutReply_ = seconds; }
    // The files of the next transfer. A relative remote name is taken in the current folder.
    const std::string& LocalFile() const { return localFile_; }
    void SetLocalFile(const std::string& value) { localFile_ = value; }
    const std::string& RemoteFile() const { return remoteFile_; }
    void SetRemoteFile(const std::string& value) { remoteFile_ = value; }

    TSftpInfoEvent OnSftpInfo;
    TSftpErrorEvent OnSftpError;
    TSftpHostKeyEvent OnSftpHostKey;
    TSftpInfoNeededEvent OnSftpNeedInfo;
    TSftpProgressEvent OnSftpProgress;
    TNotifyEvent OnSftpReady;
    TNotifyEvent OnLoggedIn;
    TNotifyEvent OnDirectoryChanged;
    TNotifyEvent OnDirectoryCreated;
    TNotifyEvent OnDirectoryDeleted;
    TNotifyEvent OnFileDeleted;
    TNotifyEvent OnFileReceived;
    TNotifyEvent OnFileStored;
    TNotifyEvent OnListingDone;
    TNotifyEvent OnFileRenamed;
    TNotifyEvent OnSftpQuit;

    // State that callers read.
    bool Connected() const { return loggedIn_; }
    bool Busy() const { return busy_; }
    bool Success() const { return success_; }
    SftpError LastError() const { return lastError_; }
    // The words of the last failure or refusal, as they were reported; empty when the request succeeded.
    const std::string& LastErrorText() const { return lastErrorText_; }
    State CurrentState() const { return state_; }
    Operation CurrentOperation() const { return operation_; }
    // The server's absolute path of the current folder, once logged in.
    const std::string& CurrentDirectory() const { return currentDirectory_; }
    const std::vector<SftpEntry>& Listing() const { return listing_; }
    // Of the last transfer: the bytes that crossed the network, the milliseconds they took, and the remote
    // or local file's size (-1 until known).
    std::int64_t BytesTransferred() const { return bytesTransferred_; }
    std::int64_t TransferTime() const { return transferTime_; }
    std::int64_t TransferSize() const { return transferSize_; }
    // The server's key of this session, and how the session authenticated ("publickey (agent)", ...).
    const HostKey& ServerHostKey() const { return serverKey_; }
    const std::string& AuthenticatedBy() const { return authenticatedBy_; }

    // Operations. Names relative to the current folder, or absolute.
    bool Login();
    void ChangeDirectory(const std::string& name);
    void ListDirectory();
    void MakeDirectory(const std::string& name);
    void RemoveDirectory(const std::string& name);
    void DeleteFile(const std::string& name);
    void RenameFile(const std::string& oldName, const std::string& newName);
    // LocalFile from RemoteFile. Resume goes on from the local file's end after comparing its last
    // kResumeOverlap bytes with the remote file's; a local file as long as the remote one is complete.
    void RetrieveFile(bool resume);
    // LocalFile to RemoteFile. Resume goes on from the remote file's end; a remote file longer than the
    // local one is not resumed, one as long is complete.
    void StoreFile(bool resume);
    // Stops the transfer or listing in progress: what is on the way is awaited and dropped, the remote
    // file closed, and the request ends with Success() false and LastError() Cancelled; the session goes
    // on. During the login it ends the session.
    void Abort();
    // Ends the session; OnSftpQuit follows.
    void Quit();
    void AnswerHostKey(HostKeyAnswer answer);
    void AnswerCredential(CredentialReply reply, const std::string& text);

private:
    // One request on the way and what its reply is for.
    enum class Purpose : std::uint8_t {
        None,
        Home,        // REALPATH "." at the login
        InitialPath, // REALPATH of the initial folder
        InitialStat, // is it a folder?
        FolderPath,  // REALPATH of a folder to change to
        FolderStat,
        Simple,     // MKDIR, RMDIR, REMOVE, RENAME
        OpenFolder, // OPENDIR
        ReadFolder, // READDIR
        LinkTarget, // READLINK of a listed link
        LinkStat,   // STAT of a listed link: what it points to
        CloseFolder,
        OpenFile, // OPEN for a download or an upload
        FileSize, // FSTAT of a download's remote file, STAT of a resumed upload's target
        Overlap,  // READ of a resumed download's overlap
        Read,
        Write,
        CloseFile,
        SpaceLeft, // statvfs@openssh.com after a write failed
    };
    struct Request {
        std::uint32_t id = 0;
        Purpose purpose = Purpose::None;
        std::int64_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t entry = 0; // LinkTarget, LinkStat: the listing's entry
    };
    static constexpr std::size_t kMaxRequests = 2 * kRequestsInFlight;
    // Room for every reply in flight at once, so that each read from the channel may take them all: libssh
    // opens the channel's window as far as the room a read offers.
    static constexpr std::size_t kInboxSize = 4 * 1024 * 1024;
    // The largest packet taken; OpenSSH's server sends at most 256 KiB.
    static constexpr std::size_t kMaxPacket = 1024 * 1024;

    using Step = void (SftpConnection::*)();

    // Every entry from outside (an operation, an answer, a notification) runs inside one: a Quit that a
    // handler calls meanwhile ends the session only when the outermost has returned, so nothing of libssh
    // goes while a step still uses it.
    class Scope {
    public:
        explicit Scope(SftpConnection& connection) : connection_(connection) { ++connection_.depth_; }
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SftpConnection& connection_;
    };

    // sftp_connection.cpp
    void SetState(State next);
    void RunStep();
    void OnReadable();
    void OnWritable();
    void WatchSocket();
    void StopWatching();
    bool AcceptRequest(PendingEvent event, Operation operation);
    void ReportInfo(SftpInfo info, const std::string& text);
    void ReportError(SftpError error, const std::string& text);
    // A refusal that ends the request, not the session.
    void Refused(SftpError error, const std::string& text);
    void Finish(bool success);
    void PostReady();
    void ReadyNotification();
    void FireCompletion(PendingEvent event);
    // The session cannot go on: reports, closes everything, ends the request and the session.
    void Fail(SftpError error, const std::string& text);
    void Fail(SftpError error);
    // A libssh call failed: the session's words for it, as a lost connection when the socket went.
    void FailFromSsh(const char* what);
    void ShutDown();
    void CheckTimeOut();
    void NoteTraffic();
    std::string JoinPath(const std::string& name) const;

    // sftp_connection_login.cpp
    void StepNothing() {}
    void OnTcpResolved(TLumoSocket* sender);
    void OnTcpConnect(TLumoSocket* sender);
    void OnTcpTimeOut(TLumoSocket* sender);
    bool StartSsh(int socket);
    void StepHandshake();
    void CheckHostKey();
    void AskHostKey(HostKeyQuestion question);
    void HostKeyAnswered(HostKeyAnswer answer);
    void StepAuthNone();
    void NextMethod();
    void StepAuthAgent();
    void NextKey();
    void StepAuthKeyOffer();
    void LoadPrivateKey(const char* passphrase);
    void StepAuthKeySign();
    void StartPassword();
    void StepAuthPassword();
    void StartKbdint();
    void StepAuthKbdint();
    void AnswerPrompts();
    void Ask(SftpInfoNeeded need, const std::string& prompt, bool echo);
    void CredentialAnswered(CredentialReply reply, const std::string& text);
    void Authenticated(const std::string& method);
    void StepChannelOpen();
    void StepSubsystem();

    // sftp_connection_channel.cpp
    void StepSftp();
    void StartSftp();
    bool FlushOutbox();
    // Sends what waits and watches the socket: after an operation has begun its first request.
    void Kick();
    std::int64_t ReadChannel();
    bool DispatchPackets();
    void HandlePacket(std::string_view packet);
    void HandleVersion(sftp::PacketReader& reader);
    void HandleReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader);
    // Begins a request; the caller adds its fields and calls Send.
    sftp::PacketWriter& BeginRequest(sftp::PacketType type, Purpose purpose, std::int64_t offset = 0,
                                     std::uint32_t length = 0, std::uint32_t entry = 0);
    void Send();
    Request* FindRequest(std::uint32_t id);
    int RequestsOnTheWay() const { return requestsOnTheWay_; }
    std::optional<sftp::Status> StatusOf(std::uint8_t type, sftp::PacketReader& reader);
    // A status that refuses a request: its kind and words.
    SftpError ErrorOfStatus(const sftp::Status& status) const;
    std::string StatusWords(const std::string& what, const sftp::Status& status) const;
    void RequestHome();
    void HomeReply(std::uint8_t type, sftp::PacketReader& reader);
    void InitialPathReply(std::uint8_t type, sftp::PacketReader& reader);
    void InitialStatReply(std::uint8_t type, sftp::PacketReader& reader);
    void LoginDone();
    std::optional<std::string> NameOfReply(std::uint8_t type, sftp::PacketReader& reader,
                                           sftp::Status& refusal);
    std::optional<sftp::Attributes> AttributesOfReply(std::uint8_t type, sftp::PacketReader& reader,
                                                      sftp::Status& refusal);
    void Unexpected(std::uint8_t type);

    // sftp_connection_requests.cpp
    void FolderPathReply(std::uint8_t type, sftp::PacketReader& reader);
    void FolderStatReply(std::uint8_t type, sftp::PacketReader& reader);
    void SimpleRequest(sftp::PacketType type, PendingEvent event, const std::string& name,
                       const std::string& words);
    void SimpleReply(std::uint8_t type, sftp::PacketReader& reader);
    void OpenFolderReply(std::uint8_t type, sftp::PacketReader& reader);
    void ReadFolder();
    void ReadFolderReply(std::uint8_t type, sftp::PacketReader& reader);
    void ResolveLinks();
    void LinkTargetReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader);
    void LinkStatReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader);
    void CloseHandle(Purpose purpose);
    void CloseFolderReply(std::uint8_t type, sftp::PacketReader& reader);
    void ListingMayEnd();

    // sftp_connection_transfer.cpp
    void BeginTransfer();
    void OpenForUpload(std::uint32_t flags);
    void OpenFileReply(std::uint8_t type, sftp::PacketReader& reader);
    void FileSizeReply(std::uint8_t type, sftp::PacketReader& reader);
    void ResumeDownload();
    void DownloadFrom(std::int64_t offset);
    void OverlapReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader);
    void ReadReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader);
    void FillReads();
    void UploadResumeFrom(bool exists, std::int64_t remoteSize, const sftp::Status& refusal);
    void UploadFrom(std::int64_t offset);
    void FillWrites();
    void WriteReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader);
    void SpaceLeftReply(std::uint8_t type, sftp::PacketReader& reader);
    // The first failure of a listing or transfer, kept until what is on the way has come back. Local
    // failures are reported as errors, the server's refusals as information.
    void NoteFailure(SftpError error, const std::string& text, bool local);
    void TransferMayEnd();
    void CloseFileReply(std::uint8_t type, sftp::PacketReader& reader);
    void EndOfTransfer();
    void ReportProgress();
    void EndTransfer();

    // Properties.
    std::string host_;
    std::uint16_t port_ = kDefaultPort;
    std::string userName_, userPassword_, initialDirectory_;
    std::string sshDirectory_, agentSocket_, knownHostsFile_;
    std::int32_t timeOutConnect_ = kDefaultTimeOutConnect;
    std::int32_t timeOutReply_ = kDefaultTimeOutReply;
    std::string localFile_, remoteFile_;

    // Where the session stands.
    State state_ = State::Idle;
    Operation operation_ = Operation::None;
    PendingEvent pendingEvent_ = PendingEvent::None;
    bool busy_ = false;
    bool success_ = false;
    bool loggedIn_ = false;
    bool readyPosted_ = false;
    bool quitPosted_ = false;
    SftpError lastError_ = SftpError::None;
    std::string lastErrorText_;
    int depth_ = 0;
    bool quitRequested_ = false;
    std::int64_t lastTrafficTick_ = 0;

    // The connection.
    std::unique_ptr<TLumoSocket> tcp_;
    struct SshSession;
    std::unique_ptr<SshSession> ssh_;
    std::unique_ptr<SshSession> retired_; // a session shut down inside a step, released after it
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<WakeUp> wakeUp_;
    std::unique_ptr<QTimer> readyTimer_;
    std::unique_ptr<QTimer> watchTimer_;
    HostKey serverKey_;
    std::unique_ptr<HostKeyQuestion> hostKeyQuestion_; // while one is open

    // Authentication.
    int methods_ = 0; // what the server offers, libssh's SSH_AUTH_METHOD_ bits
    bool agentTried_ = false, keysTried_ = false, passwordTried_ = false, kbdintTried_ = false;
    std::vector<std::string> keyFiles_; // ~/.ssh keys still to try
    std::string keyFile_;               // the one being tried
    int passphraseTries_ = 0;
    std::string password_; // the password being tried
    int kbdintPrompt_ = 0;
    bool passwordUsedForKbdint_ = false;
    std::unique_ptr<CredentialQuestion> credentialQuestion_; // while one is open
    std::string authenticatedBy_;

    // SFTP.
    std::string outbox_; // packets not yet taken by the channel
    std::size_t outboxSent_ = 0;
    std::unique_ptr<char[]> inbox_; // packets received, at most kInboxSize
    std::size_t inboxStart_ = 0, inboxEnd_ = 0;
    std::array<Request, kMaxRequests> requests_{};
    int requestsOnTheWay_ = 0;
    std::uint32_t nextId_ = 1;
    sftp::PacketWriter writer_{outbox_};
    bool versionReceived_ = false;
    bool statvfsOffered_ = false;
    std::string homeDirectory_, currentDirectory_;
    std::string pendingPath_;  // the folder a ChangeDirectory resolves, or a request's path for words
    std::string requestWords_; // what the running simple request does, for the log

    // The running listing or transfer.
    std::string handle_;
    bool handleOpen_ = false;
    bool closingHandle_ = false;
    bool aborting_ = false;
    bool endOfFile_ = false;    // a download's reads have met the end
    bool endProbeSent_ = false; // the read at the known end is on the way
    bool resume_ = false;
    bool failedMidway_ = false; // a transfer failed; what is on the way is awaited before the close
    SftpError failure_ = SftpError::None;
    std::string failureText_;
    bool failureLocal_ = false;
    std::vector<SftpEntry> listing_;
    std::vector<std::uint32_t> links_; // the listing's links, whose targets are asked for
    std::size_t nextLink_ = 0;
    std::string remotePath_;
    SftpLocalFile localFileHandle_;
    std::int64_t nextOffset_ = 0;  // where the next read or write starts
    std::int64_t endOffset_ = -1;  // an upload's local size
    std::int64_t startOffset_ = 0; // where the transfer began (a resume's offset)
    std::int64_t transferTick_ = 0;
    std::int64_t progressReported_ = 0;
    std::unique_ptr<char[]> overlap_; // a resumed download's local bytes before its end
    std::int64_t bytesTransferred_ = 0;
    std::int64_t transferTime_ = 0;
    std::int64_t transferSize_ = -1;

    static const std::array<Step, static_cast<std::size_t>(State::Count)> kSteps;
};

} // namespace lumo
