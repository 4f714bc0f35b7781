/*
 * Turns the engine's events into lines of text that a test can wait for and compare in order. The
 * constructor binds a handler to each event, and the completion events share one template that
 * differs by name alone. Commands, received text, progress and listing lines are kept out of the
 * transcript, so their number and timing do not disturb a comparison. Waiting runs the event loop
 * until the transcript holds a line often enough.
 */
#include "tests/ftp/ftp_event_log.h"

#include "tests/support/event_loop_wait.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace lumo::test {
namespace {

// Named arrays, because a string literal cannot be a template argument.
constexpr char kLoggedIn[] = "OnLoggedIn";
constexpr char kDirectoryChanged[] = "OnDirectoryChanged";
constexpr char kDirectoryCreated[] = "OnDirectoryCreated";
constexpr char kDirectoryDeleted[] = "OnDirectoryDeleted";
constexpr char kFileDeleted[] = "OnFileDeleted";
constexpr char kFileReceived[] = "OnFileReceived";
constexpr char kFileStored[] = "OnFileStored";
constexpr char kListingDone[] = "OnListingDone";
constexpr char kFileRenamed[] = "OnFileRenamed";

} // namespace

const char* InfoName(FtpInfo info) {
    // Indexed by the value of FtpInfo, so the order must follow the enum and a new value needs its
    // name here.
    static const char* const names[] = {
        "ftpiConnected",    "ftpiDisconnected", "ftpiResolving",    "ftpiConnecting",    "ftpiReceived",
        "ftpiSent",         "ftpiBusy",         "ftpiProgress",     "ftpiReserved",      "ftpiTransferDone",
        "ftpiListingReady", "ftpiLoggedIn",     "ftpiTransferSize", "ftpiCommandFailed", "ftpiListingLine",
    };
    return names[static_cast<int>(info)];
}

FtpEventLog::FtpEventLog(TLumoFtp& ftp) : ftp_(ftp) {
    // The handlers are bound to this object's address, so it must not go away while the engine can
    // still fire events.
    ftp.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&FtpEventLog::Info>(this);
    ftp.OnFtpNeedInfo = TLumoFtp::TFtpInfoNeededEvent::Member<&FtpEventLog::NeedInfo>(this);
    ftp.OnFtpError = TLumoFtp::TFtpErrorEvent::Member<&FtpEventLog::Error>(this);
    ftp.OnFtpReady = TLumoFtp::TNotifyEvent::Member<&FtpEventLog::Ready>(this);
    ftp.OnFtpQuit = TLumoFtp::TNotifyEvent::Member<&FtpEventLog::Quit>(this);
    ftp.OnLoggedIn = TLumoFtp::TNotifyEvent::Member<&FtpEventLog::Done<kLoggedIn>>(this);
    ftp.OnDirectoryChanged = TLumoFtp::TNotifyEvent::Member<&FtpEventLog::Done<kDirectoryChanged>>(this);
    ftp.OnDirectoryCreated = TLumoFtp::TNotifyEvent::Member<&FtpEventLog::Done<kDirectoryCreated>>(this);
    ftp.OnDirectoryDeleted = TLumoFtp::TNotifyEvent::Member<&FtpEventLog::Done<kDirectoryDeleted>>(this);
    ftp.OnFileDeleted = TLumoFtp::TNotifyEvent::Member<&FtpEventLog::Done<kFileDeleted>>(this);
    ftp.OnFileReceived = TLumoFtp::TNotifyEvent::Member<&FtpEventLog::Done<kFileReceived>>(this);
    ftp.OnFileStored = TLumoFtp::TNotifyEvent::Member<&FtpEventLog::Done<kFileStored>>(this);
    ftp.OnListingDone = TLumoFtp::TNotifyEvent::Member<&FtpEventLog::Done<kListingDone>>(this);
    ftp.OnFileRenamed = TLumoFtp::TNotifyEvent::Member<&FtpEventLog::Done<kFileRenamed>>(this);
}

int FtpEventLog::Count(const std::string& line) const {
    return static_cast<int>(std::count(transcript_.begin(), transcript_.end(), line));
}

bool FtpEventLog::WaitFor(const std::string& line, int timeoutMs, int times) const {
    // Counts from the start of the transcript, not from this call: a line that is already there
    // ends the wait at once.
    return PumpUntil([&] { return Count(line) >= times; }, timeoutMs);
}

void FtpEventLog::Info(TLumoFtp* sender, FtpInfo info, const std::string& text) {
    EXPECT_EQ(sender, &ftp_);
    switch (info) {
    case FtpInfo::ftpiSent:
        sent_.push_back(text);
        return;
    case FtpInfo::ftpiReceived:
        received_ += text;
        return;
    case FtpInfo::ftpiProgress:
        ++progressReports;
        return;
    case FtpInfo::ftpiListingLine:
        listingLines.push_back(text);
        return;
    default:
        break;
    }
    std::string line = std::string("info ") + InfoName(info);
    // "4097" gives "info ftpiTransferSize 4097"; an empty text leaves no blank at the end, unlike
    // in Error.
    if (!text.empty())
        line += " " + text;
    transcript_.push_back(line);
}

void FtpEventLog::NeedInfo(TLumoFtp*, TFtpInfoNeeded need, std::string& value) {
    transcript_.push_back("need " + std::to_string(static_cast<int>(need)));
    // The answer is handed back to the engine through the reference.
    value = answers[static_cast<int>(need)];
}

void FtpEventLog::Error(TLumoFtp* sender, FtpError error, const std::string& text) {
    EXPECT_EQ(sender, &ftp_);
    transcript_.push_back("error " + std::to_string(static_cast<int>(error)) + " " + text);
}

void FtpEventLog::Ready(TLumoFtp* sender) {
    EXPECT_FALSE(sender->Busy());
    transcript_.push_back("ready");
}

void FtpEventLog::Quit(TLumoFtp*) {
    transcript_.push_back("quit");
}

template <const char* Name> void FtpEventLog::Done(TLumoFtp* sender) {
    // Success is read while the event runs, so the line keeps this operation's outcome whatever
    // follows.
    transcript_.push_back(std::string("done ") + Name + " success=" + (sender->Success() ? "1" : "0"));
}

} // namespace lumo::test
