// TransferConnection: a TLumoFtp of its own for a pool's transfers, beside the window's browsing
// connection. It logs in with the settings it was given and works on absolute remote paths only, so the
// directory it happens to be in never matters. Every line it logs goes to the sink with its number in front
// ("[2] 226 Transfer complete"). One operation at a time; each ends with Events::done, a connection that
// went while one ran included (Outcome::Dropped), and one that goes while idle with Events::closed.
#pragma once

#include "ftp/log_line_assembler.h"
#include "ftp/lumo_ftp.h"
#include "ftp/machine_listing.h"
#include "session/transfer_connection_settings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumo {

class TransferConnection {
public:
    using LogSink = std::function<void(const std::string&)>;

    enum class Outcome {
        Done,
        Failed,     // refused or failed; the connection goes on
        Dropped,    // the connection went with it, or its data connection broke or ended short
        NotResumed, // a resume refused: the two files do not continue each other
    };
    struct Result {
        Outcome outcome = Outcome::Done;
        std::string reason;
        std::int64_t bytes = 0;  // what moved in this operation
        std::int64_t timeMs = 0; // how long the data took
    };
    // One entry of a listing, as the engine parsed it.
    struct Entry {
        std::string name;
        bool folder = false;
        std::int64_t size = -1;
        std::optional<UtcSeconds> modify;
    };
    struct Events {
        // The login ended: true when logged in; else the reason, and whether the server turned the
        // connection away before or at the login (a greeting of 421, a refused login), as servers do past
        // their limit of connections.
        std::function<void(bool loggedIn, bool turnedAway, const std::string& reason)> opened;
        std::function<void(const Result&)> done;
        // The bytes the file in transit has moved in this operation so far.
        std::function<void(std::int64_t bytes)> progress;
        std::function<void()> closed;
    };

    TransferConnection(int number, const TransferConnectionSettings& settings, LogSink log);
    TransferConnection(const TransferConnection&) = delete;
    TransferConnection& operator=(const TransferConnection&) = delete;
    ~TransferConnection();

    void SetEvents(Events events) { events_ = std::move(events); }
    int Number() const { return number_; }

    void Open();
    void Download(const std::string& remotePath, const std::string& localPath, bool resume);
    void Upload(const std::string& localPath, const std::string& remotePath, bool resume);
    // The folder's entries (Entries() once done), "." and ".." left out.
    void List(const std::string& remotePath);
    void MakeDirectory(const std::string& remotePath);
    // Ends the operation in transit; it ends with done, failed.
    void Stop();
    // QUIT when logged in; the connection then ends with closed.
    void Close();

    bool LoggedIn() const { return loggedIn_; }
    bool Opening() const { return awaiting_ == Awaiting::Login; }
    bool Busy() const { return awaiting_ != Awaiting::Nothing; }
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    enum class Awaiting { Nothing, Login, Transfer, Entering, Listing, Making };

    void OnInfo(TLumoFtp* sender, FtpInfo info, const std::string& text);
    void OnError(TLumoFtp* sender, FtpError error, const std::string& text);
    void OnLoggedIn(TLumoFtp* sender);
    void OnCompleted(TLumoFtp* sender);
    void OnDirectoryChanged(TLumoFtp* sender);
    void OnQuit(TLumoFtp* sender);
    void Begin(Awaiting awaiting);
    bool DataCut() const;
    void Finish(Outcome outcome);
    void TakeListing();
    std::string Reason() const;
    void Log(const std::string& line) const;

    int number_;
    LogSink log_;
    Events events_;
    TLumoFtp ftp_;
    Awaiting awaiting_ = Awaiting::Nothing;
    bool loggedIn_ = false;
    bool stopped_ = false;
    FtpError lastError_ = FtpError::ftpeNone;
    std::string lastErrorText_;
    std::string lastReply_; // the last whole line the server sent
    LogLineAssembler received_;
    std::vector<Entry> entries_;
};

} // namespace lumo
