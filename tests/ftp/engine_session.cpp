#include "tests/ftp/engine_session.h"

#include "tests/support/event_loop_wait.h"

#include <algorithm>
#include <sstream>

namespace lumo::test {

namespace {

constexpr int kSettleMs = 30;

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
    return "?";
}

std::ostream& operator<<(std::ostream& out, EngineEvent event) {
    return out << EngineEventName(event);
}

EngineSession::EngineSession() {
    using Notify = TLumoFtp::TNotifyEvent;
    ftp_.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&EngineSession::Info>(this);
    ftp_.OnFtpNeedInfo = TLumoFtp::TFtpInfoNeededEvent::Member<&EngineSession::NeedInfo>(this);
    ftp_.OnFtpError = TLumoFtp::TFtpErrorEvent::Member<&EngineSession::Error>(this);
    ftp_.OnFtpReady = Notify::Member<&EngineSession::Notify<EngineEvent::Ready>>(this);
    ftp_.OnLoggedIn = Notify::Member<&EngineSession::Notify<EngineEvent::LoggedIn>>(this);
    ftp_.OnDirectoryChanged = Notify::Member<&EngineSession::Notify<EngineEvent::DirectoryChanged>>(this);
    ftp_.OnDirectoryCreated = Notify::Member<&EngineSession::Notify<EngineEvent::DirectoryCreated>>(this);
    ftp_.OnDirectoryDeleted = Notify::Member<&EngineSession::Notify<EngineEvent::DirectoryDeleted>>(this);
    ftp_.OnFileDeleted = Notify::Member<&EngineSession::Notify<EngineEvent::FileDeleted>>(this);
    ftp_.OnFileReceived = Notify::Member<&EngineSession::Notify<EngineEvent::FileReceived>>(this);
    ftp_.OnFileStored = Notify::Member<&EngineSession::Notify<EngineEvent::FileStored>>(this);
    ftp_.OnListingDone = Notify::Member<&EngineSession::Notify<EngineEvent::ListingDone>>(this);
    ftp_.OnFileRenamed = Notify::Member<&EngineSession::Notify<EngineEvent::FileRenamed>>(this);
    ftp_.OnFtpQuit = Notify::Member<&EngineSession::Notify<EngineEvent::Quit>>(this);
}

bool EngineSession::LoginTo(const RealFtpServer& server) {
    return LoginTo(server, "anonymous", server.AnonymousPassword());
}

bool EngineSession::LoginTo(const RealFtpServer& server, const std::string& user,
                            const std::string& password) {
    ftp_.SetFtpServer("127.0.0.1");
    ftp_.SetFtpPort(server.Port());
    ftp_.SetUserName(user);
    ftp_.SetUserPassword(password);
    Clear();
    ftp_.Login();
    return WaitFor(EngineEvent::LoggedIn) && SuccessAt(EngineEvent::LoggedIn).value_or(false) &&
           Count(EngineEvent::Quit) == 0;
}

bool EngineSession::WaitFor(EngineEvent event, int timeoutMs) {
    const auto seen = [&] { return Count(event) > 0; };
    PumpUntil([&] { return seen() || Count(EngineEvent::Quit) > 0; }, timeoutMs);
    // The session's end may be followed by the completion it posted just before.
    if (!seen())
        Settle();
    return seen();
}

void EngineSession::Settle() {
    PumpUntil([] { return false; }, kSettleMs);
}

std::vector<EngineEvent> EngineSession::Notifications() const {
    std::vector<EngineEvent> kinds;
    for (const RecordedEvent& e : events_) {
        if (e.event != EngineEvent::Info)
            kinds.push_back(e.event);
    }
    return kinds;
}

int EngineSession::Count(EngineEvent event) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [&](const RecordedEvent& e) { return e.event == event; }));
}

std::vector<std::string> EngineSession::InfoTexts(FtpInfo info) const {
    std::vector<std::string> texts;
    for (const RecordedEvent& e : events_) {
        if (e.event == EngineEvent::Info && e.info == info)
            texts.push_back(e.text);
    }
    return texts;
}

int EngineSession::InfoCount(FtpInfo info) const {
    if (info == FtpInfo::ftpiProgress)
        return static_cast<int>(progressReports_);
    return static_cast<int>(InfoTexts(info).size());
}

std::vector<FtpError> EngineSession::Errors() const {
    std::vector<FtpError> errors;
    for (const RecordedEvent& e : events_) {
        if (e.event == EngineEvent::Error)
            errors.push_back(e.error);
    }
    return errors;
}

std::optional<bool> EngineSession::SuccessAt(EngineEvent event) const {
    const int index = IndexOf(event);
    if (index < 0)
        return std::nullopt;
    return events_[static_cast<std::size_t>(index)].success;
}

int EngineSession::IndexOf(EngineEvent event) const {
    const auto found = std::find_if(events_.begin(), events_.end(),
                                    [&](const RecordedEvent& e) { return e.event == event; });
    return found == events_.end() ? -1 : static_cast<int>(found - events_.begin());
}

int EngineSession::IndexOf(FtpInfo info) const {
    const auto found = std::find_if(events_.begin(), events_.end(), [&](const RecordedEvent& e) {
        return e.event == EngineEvent::Info && e.info == info;
    });
    return found == events_.end() ? -1 : static_cast<int>(found - events_.begin());
}

std::string EngineSession::Transcript() const {
    std::ostringstream out;
    for (const RecordedEvent& e : events_) {
        out << EngineEventName(e.event);
        if (e.event == EngineEvent::Info)
            out << " " << static_cast<int>(e.info);
        if (e.event == EngineEvent::Error)
            out << " " << static_cast<int>(e.error);
        if (!e.text.empty())
            out << " \"" << Printable(e.text) << "\"";
        out << (e.success ? " [Success]" : " [no Success]") << "\n";
    }
    return out.str();
}

void EngineSession::Record(RecordedEvent event) {
    event.success = ftp_.Success();
    events_.push_back(std::move(event));
}

void EngineSession::Info(TLumoFtp*, FtpInfo info, const std::string& text) {
    // An empty text ends each burst of control reads; it carries nothing to assert on.
    if (info == FtpInfo::ftpiReceived && text.empty())
        return;
    if (info != FtpInfo::ftpiProgress) {
        Record(RecordedEvent{EngineEvent::Info, info, FtpError::ftpeNone, text, false});
        return;
    }
    // A large transfer reports progress a million times: counted, not kept.
    ++progressReports_;
    if (abortAfter_ >= 0 && ftp_.BytesTransferred() >= abortAfter_) {
        abortAfter_ = -1;
        ftp_.Abort();
    }
}

void EngineSession::NeedInfo(TLumoFtp*, TFtpInfoNeeded need, std::string&) {
    Record(RecordedEvent{EngineEvent::NeedInfo, FtpInfo::ftpiReserved, FtpError::ftpeNone,
                         std::to_string(static_cast<int>(need)), false});
}

void EngineSession::Error(TLumoFtp*, FtpError error, const std::string& text) {
    Record(RecordedEvent{EngineEvent::Error, FtpInfo::ftpiReserved, error, text, false});
}

} // namespace lumo::test
