/*
 * Prepares an SftpConnection for the fixture's server, records what its events report and runs the
 * event loop until an awaited event has come. The constructor sets the address, the user and the
 * key files and attaches the handlers, so everything is in place before Login(). Questions are
 * recorded and answered at once from hostKeyAnswer and credentialAnswers, while the plain
 * completion events share one handler that appends a name to completions. The waits watch
 * completions and quitCount, which change only while handlers run.
 */
#include "tests/sftp/sftp_session.h"

#include "tests/support/event_loop_wait.h"

#include <fstream>

namespace lumo::test {

SftpSession::SftpSession(const SshdServer& server)
    : server_(server), scratch_("lumo-sftp-client-"), connection_(std::make_unique<SftpConnection>()) {
    connection_->SetHost(server.Address());
    connection_->SetPort(server.Port());
    connection_->SetUserName(server.UserName());
    connection_->SetSshDirectory(server.ClientSshDir());
    connection_->SetAgentSocket("");
    connection_->SetKnownHostsFile(KnownHostsFile());
    // This goes before any login: with no entry for the server, a host key question would meet the
    // script's default answer, Refuse.
    TrustServerKey();
    Wire();
}

// The brackets are the known-hosts form for a host with a port of its own. Opening the file this
// way empties it first, so a repeated call leaves one line and undoes what a test wrote there. It
// is closed at the end of the statement, ready to be read.
void SftpSession::TrustServerKey() {
    std::ofstream(KnownHostsFile()) << "[" << server_.Address() << "]:" << server_.Port() << " "
                                    << server_.HostKeyLine() << "\n";
}

// The handlers are plain functions without captures and get this object's address as their
// context, so the session must not be moved once wired.
void SftpSession::Wire() {
    SftpConnection& c = *connection_;
    c.OnSftpInfo = {[](void* self, SftpConnection*, SftpInfo info, const std::string& text) {
                        static_cast<SftpSession*>(self)->infos.push_back({info, text});
                    },
                    this};
    c.OnSftpError = {[](void* self, SftpConnection*, SftpError error, const std::string& text) {
                         static_cast<SftpSession*>(self)->errors.emplace_back(error, text);
                     },
                     this};
    c.OnSftpHostKey = {[](void* self, SftpConnection*, SftpConnection::HostKeyQuestion& question) {
                           auto* session = static_cast<SftpSession*>(self);
                           // The copy is taken before the answer is filled in, so the record shows
                           // the question as it was asked.
                           session->hostKeyQuestions.push_back(question);
                           question.answer = session->hostKeyAnswer;
                       },
                       this};
    c.OnSftpNeedInfo = {[](void* self, SftpConnection*, SftpConnection::CredentialQuestion& question) {
                            auto* session = static_cast<SftpSession*>(self);
                            session->credentialQuestions.push_back(question);
                            // Each question uses up one scripted answer. With two in the script, a
                            // third question gets Skip and the login goes on without hanging.
                            if (session->credentialAnswers.empty()) {
                                question.reply = CredentialReply::Skip;
                                return;
                            }
                            question.reply = session->credentialAnswers.front().first;
                            question.text = session->credentialAnswers.front().second;
                            session->credentialAnswers.pop_front();
                        },
                        this};
    c.OnSftpProgress = {[](void* self, SftpConnection*, std::int64_t done, std::int64_t) {
                            auto* session = static_cast<SftpSession*>(self);
                            // Both records are updated before the hook runs, so the hook can read
                            // them. It runs inside the event, and a test may call Abort() from
                            // there.
                            session->lastProgress = done;
                            ++session->progressCount;
                            if (session->onProgress)
                                session->onProgress(*session);
                        },
                        this};
    c.OnSftpReady = {[](void* self, SftpConnection*) { ++static_cast<SftpSession*>(self)->readyCount; },
                     this};
    c.OnSftpQuit = {[](void* self, SftpConnection*) { ++static_cast<SftpSession*>(self)->quitCount; }, this};
    struct Wiring {
        SftpConnection::TNotifyEvent* event;
        const char* name;
    };
    const Wiring wirings[] = {
        {&c.OnLoggedIn, "LoggedIn"},
        {&c.OnDirectoryChanged, "DirectoryChanged"},
        {&c.OnDirectoryCreated, "DirectoryCreated"},
        {&c.OnDirectoryDeleted, "DirectoryDeleted"},
        {&c.OnFileDeleted, "FileDeleted"},
        {&c.OnFileReceived, "FileReceived"},
        {&c.OnFileStored, "FileStored"},
        {&c.OnListingDone, "ListingDone"},
        {&c.OnFileRenamed, "FileRenamed"},
    };
    // The context is the address of an entry in names_, so entries must stay where they are as
    // more are added. A deque keeps them in place; a growing vector would move them.
    for (const Wiring& wiring : wirings) {
        // Each event's context names it, since a plain function cannot hold the name.
        names_.push_back({this, wiring.name});
        *wiring.event = {[](void* context, SftpConnection*) {
                             auto* named = static_cast<NamedCompletion*>(context);
                             named->session->completions.push_back(named->name);
                         },
                         &names_.back()};
    }
}

bool SftpSession::AwaitCompletion(int timeoutMs) {
    // A completion announced before this point is not counted, so call this straight after the
    // request. The end of the session counts too, since no completion may follow it; true
    // therefore means that the wait is over, not that the request succeeded.
    const std::size_t before = completions.size();
    const int quits = quitCount;
    return PumpUntil([&] { return completions.size() > before || quitCount > quits; }, timeoutMs);
}

bool SftpSession::LogIn() {
    // A login that did not start brings no completion, so waiting for one would only run into the
    // timeout.
    if (!connection_->Login())
        return false;
    return AwaitCompletion() && connection_->Connected();
}

bool SftpSession::AwaitQuit(int timeoutMs) {
    // Unlike AwaitCompletion() this counts from the beginning, so a session that has already ended
    // returns at once.
    return PumpUntil([&] { return quitCount > 0; }, timeoutMs);
}

// The lines are grouped as infos, errors and questions, not in the order they came. The scripted
// answers are left out, so a password found in this text was put there by the connection.
std::string SftpSession::Transcript() const {
    std::string text;
    for (const Info& info : infos)
        text += "info " + std::to_string(static_cast<int>(info.info)) + ": " + info.text + "\n";
    for (const auto& [error, words] : errors)
        text += "error " + std::to_string(static_cast<int>(error)) + ": " + words + "\n";
    for (const auto& question : credentialQuestions)
        text += "asked: " + question.prompt + "\n";
    return text;
}

} // namespace lumo::test
