// A TLumoFtp wired to a recorder for tests against real servers: every event is kept in the order it
// fired, with its arguments and the Success flag as it stood then, so a test can assert what a user of
// the engine would have seen.
#pragma once

#include "ftp/lumo_ftp.h"
#include "tests/support/real_ftp_server.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumo::test {

enum class EngineEvent {
    Info,
    NeedInfo,
    Ready,
    Error,
    LoggedIn,
    DirectoryChanged,
    DirectoryCreated,
    DirectoryDeleted,
    FileDeleted,
    FileReceived,
    FileStored,
    ListingDone,
    FileRenamed,
    Quit,
};

const char* EngineEventName(EngineEvent event);
std::ostream& operator<<(std::ostream& out, EngineEvent event);

struct RecordedEvent {
    EngineEvent event = EngineEvent::Info;
    FtpInfo info = FtpInfo::ftpiReserved; // Info only
    FtpError error = FtpError::ftpeNone;  // Error only
    std::string text;                     // the addinfo of Info and Error
    bool success = false;                 // Success() when the event fired
};

class EngineSession {
public:
    static constexpr int kWaitMs = 15000;

    EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    TLumoFtp& Ftp() { return ftp_; }

    // Logs in to the server on 127.0.0.1 and waits for the end of the login. True when OnLoggedIn fired
    // with Success true; the first form logs in anonymously.
    bool LoginTo(const RealFtpServer& server);
    bool LoginTo(const RealFtpServer& server, const std::string& user, const std::string& password);

    // Runs the event loop until an event of this kind has been recorded since the last Clear. Gives up
    // early when the session has ended (OnFtpQuit) without it.
    bool WaitFor(EngineEvent event, int timeoutMs = kWaitMs);
    // Handles what is already posted, so a stray second notification would show.
    void Settle();

    void Clear() {
        events_.clear();
        progressReports_ = 0;
    }
    const std::vector<RecordedEvent>& Events() const { return events_; }
    // The notifications in order: everything but Info.
    std::vector<EngineEvent> Notifications() const;
    int Count(EngineEvent event) const;
    // Progress reports are counted only, so InfoTexts gives none of them.
    std::vector<std::string> InfoTexts(FtpInfo info) const;
    int InfoCount(FtpInfo info) const;
    std::vector<FtpError> Errors() const;
    // Success as it stood when the first event of this kind fired.
    std::optional<bool> SuccessAt(EngineEvent event) const;
    // Index of the first event of this kind, or of this information, -1 if none.
    int IndexOf(EngineEvent event) const;
    int IndexOf(FtpInfo info) const;

    // Calls Abort once, from the first progress report that finds at least this many bytes moved.
    void AbortAfter(std::int64_t bytes) { abortAfter_ = bytes; }

    // Everything recorded, one event a line, for failure messages.
    std::string Transcript() const;

private:
    void Record(EngineEvent event) {
        Record(RecordedEvent{event, FtpInfo::ftpiReserved, FtpError::ftpeNone, {}, false});
    }
    void Record(RecordedEvent event);
    void Info(TLumoFtp* sender, FtpInfo info, const std::string& text);
    void NeedInfo(TLumoFtp* sender, TFtpInfoNeeded need, std::string& value);
    void Error(TLumoFtp* sender, FtpError error, const std::string& text);
    template <EngineEvent E> void Notify(TLumoFtp*) { Record(E); }

    TLumoFtp ftp_;
    std::vector<RecordedEvent> events_;
    std::int64_t progressReports_ = 0;
    std::int64_t abortAfter_ = -1;
};

} // namespace lumo::test
