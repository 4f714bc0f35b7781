// Records everything a TLumoFtp announces, in the order it fired, with its arguments and Success as it stood
// then, so a test asserts what a user of the engine would have seen. Two views of one record:
//   - the events themselves: Events(), Notifications(), InfoTexts(), Errors(), SuccessAt(), IndexOf();
//   - a transcript of short lines that tells the story of the session, leaving out the reports that come
//     all the time (sent and received text, progress, listing lines):
//       "info ftpiConnected 127.0.0.1", "error 12 Connection Refused", "need 3", "ready", "quit",
//       "done OnFileReceived success=0".
// Progress reports are counted, not kept: a large transfer makes a million of them.
#pragma once

#include "ftp/lumo_ftp.h"

#include <cstdint>
#include <memory>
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
const char* InfoName(FtpInfo info);

struct RecordedEvent {
    EngineEvent event = EngineEvent::Info;
    FtpInfo info = FtpInfo::ftpiReserved; // Info only
    FtpError error = FtpError::ftpeNone;  // Error only
    std::string text;                     // the addinfo of Info and Error, the need of NeedInfo
    bool success = false;                 // Success() when the event fired
};

class FtpEventRecorder {
public:
    static constexpr int kWaitMs = 15000;

    // Records an engine of its own, or the given one (which must outlive the recorder).
    FtpEventRecorder();
    explicit FtpEventRecorder(TLumoFtp& ftp);
    FtpEventRecorder(const FtpEventRecorder&) = delete;
    FtpEventRecorder& operator=(const FtpEventRecorder&) = delete;

    TLumoFtp& Ftp() const { return ftp_; }

    // The answer to OnFtpNeedInfo for this need; a need without one leaves the value empty.
    void Answer(TFtpInfoNeeded need, std::string value);
    // Calls Abort once, from the first progress report that finds at least this many bytes moved.
    void AbortAfter(std::int64_t bytes) { abortAfter_ = bytes; }

    // Runs the event loop until an event of this kind has been recorded since the last Clear. Gives up
    // early when the session has ended (OnFtpQuit) without it.
    bool WaitFor(EngineEvent event, int timeoutMs = kWaitMs);
    // Runs the event loop until `line` is in the transcript `times` times.
    bool WaitFor(const std::string& line, int timeoutMs = kWaitMs, int times = 1) const;
    // Handles what is already posted, and what that posts in turn, so a stray further notification shows.
    void Settle();

    void Clear();

    const std::vector<RecordedEvent>& Events() const { return events_; }
    // The notifications in order: everything but Info.
    std::vector<EngineEvent> Notifications() const;
    int Count(EngineEvent event) const;
    std::vector<std::string> InfoTexts(FtpInfo info) const;
    int InfoCount(FtpInfo info) const;
    std::vector<FtpError> Errors() const;
    // Success as it stood when the first event of this kind fired.
    std::optional<bool> SuccessAt(EngineEvent event) const;
    // Index of the first event of this kind, or of this information, -1 if none.
    int IndexOf(EngineEvent event) const;
    int IndexOf(FtpInfo info) const;
    int ProgressReports() const { return progressReports_; }

    const std::vector<std::string>& Transcript() const { return transcript_; }
    int Count(const std::string& line) const;
    bool Has(const std::string& line) const { return Count(line) > 0; }
    std::vector<std::string> Sent() const { return InfoTexts(FtpInfo::ftpiSent); }
    std::vector<std::string> ListingLines() const { return InfoTexts(FtpInfo::ftpiListingLine); }
    // Every received text, joined.
    std::string Received() const;

    // Everything recorded, one event a line, for failure messages.
    std::string Dump() const;

private:
    void Wire();
    void Record(RecordedEvent event);
    void Info(TLumoFtp* sender, FtpInfo info, const std::string& text);
    void NeedInfo(TLumoFtp* sender, TFtpInfoNeeded need, std::string& value);
    void Error(TLumoFtp* sender, FtpError error, const std::string& text);
    void Ready(TLumoFtp* sender);
    template <EngineEvent E> void Notify(TLumoFtp* sender);

    std::unique_ptr<TLumoFtp> ownFtp_;
    TLumoFtp& ftp_;
    std::vector<RecordedEvent> events_;
    std::vector<std::string> transcript_;
    std::string answers_[4];
    int progressReports_ = 0;
    std::int64_t abortAfter_ = -1;
};

} // namespace lumo::test
