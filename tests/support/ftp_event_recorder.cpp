/*
 * Turns the engine's callbacks into an ordered record that tests can query. Wire points the
 * engine's events at member handlers, which build a RecordedEvent and hand it to Record; Record
 * stamps Success and appends to the event list and, for the kinds worth telling, to the
 * transcript. The two WaitFor overloads run the event loop until those lists hold what was asked
 * for, and the remaining queries only read them. Progress reports bypass both lists and just raise
 * a counter. Scripted answers and the abort threshold live beside the record and survive Clear.
 */
#include "tests/support/ftp_event_recorder.h"

#include "tests/support/event_loop_wait.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace lumo::test {

namespace {

// Spells out line ends so that an event stays on one line of Dump: a text ending in CR LF shows as
// \r\n. Other characters pass through unchanged.
std::string Printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The reports that come all the time stay out of the transcript.
bool TellsTheStory(FtpInfo info) {
    // ftpiProgress needs no entry here, because Info counts those reports without passing them to
    // Record.
    return info != FtpInfo::ftpiSent && info != FtpInfo::ftpiReceived && info != FtpInfo::ftpiListingLine;
}

// Tests match these strings exactly through WaitFor, Count and Has, so any change of wording or
// spacing here changes what they must look for.
std::string TranscriptLine(const RecordedEvent& e) {
    switch (e.event) {
    case EngineEvent::Info:
        // The separating blank is added only with a text, so an info without one ends right after
        // its name.
        return std::string("info ") + InfoName(e.info) + (e.text.empty() ? "" : " " + e.text);
    case EngineEvent::NeedInfo:
        return "need " + e.text;
    case EngineEvent::Error:
        return "error " + std::to_string(static_cast<int>(e.error)) + " " + e.text;
    case EngineEvent::Ready:
        return "ready";
    case EngineEvent::Quit:
        return "quit";
    default:
        return std::string("done On") + EngineEventName(e.event) + " success=" + (e.success ? "1" : "0");
    }
}

} // namespace

const char* EngineEventName(EngineEvent event) {
    switch (event) {
    case EngineEvent::Info:
        return "Info";
    case EngineEvent::NeedInfo:
        return "NeedInfo";
    case EngineEvent::Ready:
        return "Ready";
    case EngineEvent::Error:
        return "Error";
    case EngineEvent::LoggedIn:
        return "LoggedIn";
    case EngineEvent::DirectoryChanged:
        return "DirectoryChanged";
    case EngineEvent::DirectoryCreated:
        return "DirectoryCreated";
    case EngineEvent::DirectoryDeleted:
        return "DirectoryDeleted";
    case EngineEvent::FileDeleted:
        return "FileDeleted";
    case EngineEvent::FileReceived:
        return "FileReceived";
    case EngineEvent::FileStored:
        return "FileStored";
    case EngineEvent::ListingDone:
        return "ListingDone";
    case EngineEvent::FileRenamed:
        return "FileRenamed";
    case EngineEvent::Quit:
        return "Quit";
    }
    // Reached only by a value outside the enumeration. With no default label, a compiler can warn
    // when a new enumerator lacks a case.
    return "?";
}

std::ostream& operator<<(std::ostream& out, EngineEvent event) {
    return out << EngineEventName(event);
}

const char* InfoName(FtpInfo info) {
    // Indexed by the numeric value of the info, so the names must follow the order of FtpInfo
    // without gaps, and the value must lie between 0 and 15.
    static const char* const names[] = {
        "ftpiConnected",    "ftpiDisconnected",  "ftpiResolving",    "ftpiConnecting",
        "ftpiReceived",     "ftpiSent",          "ftpiBusy",         "ftpiProgress",
        "ftpiReserved",     "ftpiTransferDone",  "ftpiListingReady", "ftpiLoggedIn",
        "ftpiTransferSize", "ftpiCommandFailed", "ftpiListingLine",  "ftpiNote",
    };
    return names[static_cast<int>(info)];
}

// Members are initialised in the order of their declaration, and ownFtp_ is declared before ftp_,
// so the engine exists by the time the reference binds to it. Swapping the declarations would
// dereference a null pointer.
FtpEventRecorder::FtpEventRecorder() : ownFtp_(std::make_unique<TLumoFtp>()), ftp_(*ownFtp_) {
    Wire();
}

// ownFtp_ stays null, which leaves ownership with the caller. Wire replaces handlers the caller
// had assigned to these events.
FtpEventRecorder::FtpEventRecorder(TLumoFtp& ftp) : ftp_(ftp) {
    Wire();
}

// The handlers are bound to this object's address, which is why the recorder can't be copied.
void FtpEventRecorder::Wire() {
    using Notify = TLumoFtp::TNotifyEvent;
    ftp_.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&FtpEventRecorder::Info>(this);
    ftp_.OnFtpNeedInfo = TLumoFtp::TFtpInfoNeededEvent::Member<&FtpEventRecorder::NeedInfo>(this);
    ftp_.OnFtpError = TLumoFtp::TFtpErrorEvent::Member<&FtpEventRecorder::Error>(this);
    ftp_.OnFtpReady = Notify::Member<&FtpEventRecorder::Ready>(this);
    // These callbacks carry only the sender, so the kind of event is fixed as a template argument.
    // The local alias hides the member template of the same name, hence the qualified
    // FtpEventRecorder::Notify.
    ftp_.OnLoggedIn = Notify::Member<&FtpEventRecorder::Notify<EngineEvent::LoggedIn>>(this);
    ftp_.OnDirectoryChanged = Notify::Member<&FtpEventRecorder::Notify<EngineEvent::DirectoryChanged>>(this);
    ftp_.OnDirectoryCreated = Notify::Member<&FtpEventRecorder::Notify<EngineEvent::DirectoryCreated>>(this);
    ftp_.OnDirectoryDeleted = Notify::Member<&FtpEventRecorder::Notify<EngineEvent::DirectoryDeleted>>(this);
    ftp_.OnFileDeleted = Notify::Member<&FtpEventRecorder::Notify<EngineEvent::FileDeleted>>(this);
    ftp_.OnFileReceived = Notify::Member<&FtpEventRecorder::Notify<EngineEvent::FileReceived>>(this);
    ftp_.OnFileStored = Notify::Member<&FtpEventRecorder::Notify<EngineEvent::FileStored>>(this);
    ftp_.OnListingDone = Notify::Member<&FtpEventRecorder::Notify<EngineEvent::ListingDone>>(this);
    ftp_.OnFileRenamed = Notify::Member<&FtpEventRecorder::Notify<EngineEvent::FileRenamed>>(this);
    ftp_.OnFtpQuit = Notify::Member<&FtpEventRecorder::Notify<EngineEvent::Quit>>(this);
}

// The need is an index into four slots, so its value must be 0 to 3. A later answer for the same
// need replaces the earlier one.
void FtpEventRecorder::Answer(TFtpInfoNeeded need, std::string value) {
    answers_[static_cast<int>(need)] = std::move(value);
}

// An event recorded before the call counts as well, so waiting for a second one of the same kind
// needs a Clear in between.
bool FtpEventRecorder::WaitFor(EngineEvent event, int timeoutMs) {
    const auto seen = [&] { return Count(event) > 0; };
    PumpUntil([&] { return seen() || Count(EngineEvent::Quit) > 0; }, timeoutMs);
    // The session's end may be followed by the completion it posted just before.
    if (!seen())
        Settle();
    // Asked again instead of using the pump's result, since the pump also stops on Quit and Settle
    // may have added the event since.
    return seen();
}

// Unlike the overload for events, this one doesn't stop at Quit, so a line that never comes costs
// the whole timeout.
bool FtpEventRecorder::WaitFor(const std::string& line, int timeoutMs, int times) const {
    return PumpUntil([&] { return Count(line) >= times; }, timeoutMs);
}

// Growth of events_ is the sign of activity, so progress reports and empty received texts don't
// count as such. The failure is non-fatal: the test is marked failed but carries on.
void FtpEventRecorder::Settle() {
    if (!HandleEventsUntilSettled([this] { return events_.size(); }))
        ADD_FAILURE() << "the engine keeps posting notifications";
}

void FtpEventRecorder::Clear() {
    events_.clear();
    transcript_.clear();
    progressReports_ = 0;
}

std::vector<EngineEvent> FtpEventRecorder::Notifications() const {
    std::vector<EngineEvent> kinds;
    for (const RecordedEvent& e : events_) {
        if (e.event != EngineEvent::Info)
            kinds.push_back(e.event);
    }
    return kinds;
}

int FtpEventRecorder::Count(EngineEvent event) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [&](const RecordedEvent& e) { return e.event == event; }));
}

std::vector<std::string> FtpEventRecorder::InfoTexts(FtpInfo info) const {
    std::vector<std::string> texts;
    for (const RecordedEvent& e : events_) {
        if (e.event == EngineEvent::Info && e.info == info)
            texts.push_back(e.text);
    }
    return texts;
}

// Progress reports never enter events_, so a search there would give 0; the counter answers for
// them.
int FtpEventRecorder::InfoCount(FtpInfo info) const {
    if (info == FtpInfo::ftpiProgress)
        return progressReports_;
    return static_cast<int>(InfoTexts(info).size());
}

std::vector<FtpError> FtpEventRecorder::Errors() const {
    std::vector<FtpError> errors;
    for (const RecordedEvent& e : events_) {
        if (e.event == EngineEvent::Error)
            errors.push_back(e.error);
    }
    return errors;
}

// An empty result means the event never fired, which differs from a recorded false. Tests must
// compare the value, as an optional holding false still converts to true.
std::optional<bool> FtpEventRecorder::SuccessAt(EngineEvent event) const {
    const int index = IndexOf(event);
    if (index < 0)
        return std::nullopt;
    return events_[static_cast<std::size_t>(index)].success;
}

// Comparing two indices tells which event came first. Check for -1 beforehand, because an absent
// event would otherwise seem to precede all others.
int FtpEventRecorder::IndexOf(EngineEvent event) const {
    const auto found = std::find_if(events_.begin(), events_.end(),
                                    [&](const RecordedEvent& e) { return e.event == event; });
    return found == events_.end() ? -1 : static_cast<int>(found - events_.begin());
}

int FtpEventRecorder::IndexOf(FtpInfo info) const {
    const auto found = std::find_if(events_.begin(), events_.end(), [&](const RecordedEvent& e) {
        // Other kinds carry ftpiReserved as a filler, so without the test for Info a search for
        // that value would match them too.
        return e.event == EngineEvent::Info && e.info == info;
    });
    return found == events_.end() ? -1 : static_cast<int>(found - events_.begin());
}

int FtpEventRecorder::Count(const std::string& line) const {
    return static_cast<int>(std::count(transcript_.begin(), transcript_.end(), line));
}

std::string FtpEventRecorder::Received() const {
    std::string all;
    for (const std::string& text : InfoTexts(FtpInfo::ftpiReceived))
        all += text;
    return all;
}

// Includes the sent, received and listing texts that the transcript omits, which makes it the
// fuller view when a test fails.
std::string FtpEventRecorder::Dump() const {
    std::ostringstream out;
    for (const RecordedEvent& e : events_) {
        out << EngineEventName(e.event);
        if (e.event == EngineEvent::Info)
            out << " " << InfoName(e.info);
        if (e.event == EngineEvent::Error)
            out << " " << static_cast<int>(e.error);
        if (!e.text.empty())
            out << " \"" << Printable(e.text) << "\"";
        out << (e.success ? " [Success]" : " [no Success]") << "\n";
    }
    return out.str();
}

void FtpEventRecorder::Record(RecordedEvent event) {
    // Read at once, since a later command can change Success. Whatever the handler put in this
    // field is overwritten.
    event.success = ftp_.Success();
    // The line is built before the move below, which may leave the event's text empty.
    if (event.event != EngineEvent::Info || TellsTheStory(event.info))
        transcript_.push_back(TranscriptLine(event));
    events_.push_back(std::move(event));
}

void FtpEventRecorder::Info(TLumoFtp* sender, FtpInfo info, const std::string& text) {
    EXPECT_EQ(sender, &ftp_);
    // An empty text ends each burst of control reads; it carries nothing to assert on.
    if (info == FtpInfo::ftpiReceived && text.empty())
        return;
    if (info != FtpInfo::ftpiProgress) {
        Record({EngineEvent::Info, info, FtpError::ftpeNone, text});
        return;
    }
    ++progressReports_;
    // A negative threshold means no abort is armed. With 1000, reports at 400 and 900 bytes pass
    // and one at 1300 aborts; with 0 the first report does.
    if (abortAfter_ >= 0 && ftp_.BytesTransferred() >= abortAfter_) {
        // Disarmed before the call, so that a progress report fired from within Abort can't abort
        // a second time.
        abortAfter_ = -1;
        ftp_.Abort();
    }
}

void FtpEventRecorder::NeedInfo(TLumoFtp* sender, TFtpInfoNeeded need, std::string& value) {
    EXPECT_EQ(sender, &ftp_);
    Record({EngineEvent::NeedInfo, FtpInfo::ftpiReserved, FtpError::ftpeNone,
            std::to_string(static_cast<int>(need))});
    // Writing to the reference is the reply to the engine. The request is recorded first, so it
    // appears ahead of anything the answer sets off.
    value = answers_[static_cast<int>(need)];
}

void FtpEventRecorder::Error(TLumoFtp* sender, FtpError error, const std::string& text) {
    EXPECT_EQ(sender, &ftp_);
    Record({EngineEvent::Error, FtpInfo::ftpiReserved, error, text});
}

void FtpEventRecorder::Ready(TLumoFtp* sender) {
    EXPECT_EQ(sender, &ftp_);
    // Checked inside the callback, before a test has the chance to start the next command and make
    // the engine busy again.
    EXPECT_FALSE(sender->Busy());
    Record({EngineEvent::Ready, FtpInfo::ftpiReserved, FtpError::ftpeNone, {}});
}

// Wire creates one instance for each completion event and one for Quit. The body is visible only
// in this source file, so other files can't instantiate it.
template <EngineEvent E> void FtpEventRecorder::Notify(TLumoFtp* sender) {
    EXPECT_EQ(sender, &ftp_);
    Record({E, FtpInfo::ftpiReserved, FtpError::ftpeNone, {}});
}

} // namespace lumo::test
