// One FTP session of the driver: the engine with its events wired, running one operation at a time.
// Each operation starts the engine's request and runs a local event loop until the request's completion
// event (or the end of the session) says how it went.
#pragma once

#include "ftp/lumo_ftp.h"
#include "tools/lumoftp_cli/conversation.h"
#include "tools/lumoftp_cli/failure_text.h"
#include "tools/lumoftp_cli/remote_session.h"
#include "tools/lumoftp_cli/tls_warnings.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class QEventLoop;

namespace lumo::cli {

// Seconds each wait of a session may take.
struct SessionTimeOuts {
    std::int32_t connect = 30;
    std::int32_t lookup = 20;
    std::int32_t reply = TLumoFtp::kDefaultTimeOutReply; // while the server owes an answer and nothing moves
};

// How the session's data connections are made: passive (the driver connects; what works behind routers
// and firewalls) or active (the server connects back, announced with PORT or EPRT).
enum class DataConnections { Passive, Active };

// The session's TLS: the level, and whom to trust beyond the system's authorities.
struct SessionTls {
    FtpSecurity security = FtpSecurity::None;
    std::string trustedFingerprint; // a certificate trusted although it does not verify
    std::string caFile;             // authorities in place of the system's
    // Where TLS refused or a changed certificate is said (standard error); null for nowhere.
    std::ostream* warnings = nullptr;
};

// What the session asks of the server beyond the base protocol (see TLumoFtp's properties of the same
// names). Where times could not be kept or a file not verified, a warning says so on `warnings`.
struct SessionExtras {
    bool machineListings = true; // MLSD and MLST where the server offers them
    bool keepTimes = false;      // --preserve
    bool verify = false;         // --verify
    std::ostream* warnings = nullptr;
};

// Whom a session logs in as, and where.
struct SessionLogin {
    std::string host;
    std::uint16_t port = TLumoFtp::kFtpPort;
    std::string userName = "anonymous";
    std::string password = "anonymous@";
    std::string account;
};

class ProgressMeter;

class CliSession : public RemoteSession {
public:
    static constexpr int kQuitWaitMs = 5000;

    // `log` receives the conversation; null for none. `progress`, where given, shows each transfer's.
    explicit CliSession(std::ostream* log, SessionTimeOuts timeOuts = {},
                        DataConnections data = DataConnections::Passive, const SessionTls& tls = {},
                        ProgressMeter* progress = nullptr);
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;
    ~CliSession() override;

    // Each returns the operation's Success (see RemoteSession).
    bool Login(const SessionLogin& login);
    bool ChangeDirectory(const std::string& directory) override;
    bool ListDirectory() override;
    // MLSD's entries where the listing was one, else LIST's lines through the parser of the server's type.
    void WriteListing(ShownZone zone, std::ostream& out) const override;
    bool Retrieve(const std::string& remoteName, const std::string& localPath, bool resume,
                  TransferFigures& figures) override;
    bool Store(const std::string& localPath, const std::string& remoteName, bool resume,
               TransferFigures& figures) override;
    // Sends QUIT when connected and waits a bounded time for the server to close.
    void Quit() override;
    // Before Login.
    void SetExtras(const SessionExtras& extras);

    const std::vector<std::string>& ListingLines() const { return ftp_.ListingLines(); }
    // The names of the last listing's entries that are no directories, as the engine parsed them.
    const std::vector<std::string>& ListingFiles() const override { return ftp_.ListingFiles(); }
    TFTPServerType ServerType() const { return ftp_.ServerType(); }
    bool ListingMachineReadable() const { return ftp_.ListingMachineReadable(); }
    const std::string& FailureText() const override { return failure_; }
    int FailureStatus() const override { return failureStatus_; }
    bool Connected() const override { return ftp_.FtpConnected(); }

private:
    enum class Expect { Completion, SessionEnd };
    // Whether the operation moves data: a connection lost in it cuts a transfer short.
    enum class Moves { Nothing, Data };

    template <typename Start> bool Run(Expect expect, Moves moves, Start start);
    void Failed(std::string text, int status);
    void NoteSize();
    FailureFacts Facts(FtpError error, const std::string& text) const;
    void UnreportedFailure();
    void SessionEndFailure();
    bool Transfer(const std::string& localPath, const std::string& remoteName, TransferFigures& figures,
                  void (TLumoFtp::*request)(bool), bool resume);
    void Finish(bool succeeded);

    void OnInfo(TLumoFtp* sender, FtpInfo info, const std::string& text);
    void OnError(TLumoFtp* sender, FtpError error, const std::string& text);
    void OnCompleted(TLumoFtp* sender);
    void OnQuit(TLumoFtp* sender);

    TLumoFtp ftp_;
    TlsWarnings tlsWarnings_;
    Conversation conversation_;
    SessionTimeOuts timeOuts_;
    ProgressMeter* progress_;
    SessionLogin login_;
    SessionStage stage_ = SessionStage::Connect;
    QEventLoop* loop_ = nullptr;
    Expect expect_ = Expect::Completion;
    Moves moves_ = Moves::Nothing;
    // A transfer's direction and whether it resumes, to read the progress from a reply to SIZE.
    bool uploading_ = false;
    bool resuming_ = false;
    bool finished_ = true;
    bool succeeded_ = false;
    std::chrono::steady_clock::time_point finishedAt_;
    std::string failure_;
    int failureStatus_ = 0;
    std::string refusal_;
    std::ostream* extrasWarnings_ = nullptr;
};

} // namespace lumo::cli
