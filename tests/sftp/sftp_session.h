// An SftpConnection against the fixture's sshd, with everything it announces recorded and its questions
// answered from a script; the waits run Qt's event loop until the condition holds.
#pragma once

#include "sftp/sftp_connection.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/sshd_server.h"
#include "tests/support/temp_dir.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumo::test {

class SftpSession {
public:
    // A connection to `server`, logged in by the key in its client ~/.ssh, with the server's host key
    // trusted in our own known-hosts file (in a scratch folder of this object's own).
    explicit SftpSession(const SshdServer& server);

    SftpConnection& Connection() { return *connection_; }
    SftpConnection* operator->() { return connection_.get(); }
    // The known-hosts file the connection uses, and a scratch folder for local files.
    std::string KnownHostsFile() const { return scratch_.Join("known-hosts").string(); }
    const TempDir& Scratch() const { return scratch_; }
    // Writes our own known-hosts file with the server's host key in it.
    void TrustServerKey();

    // Runs the event loop until the next operation's completion (or the session's end); false when
    // neither came in time.
    bool AwaitCompletion(int timeoutMs = 60000);
    // Login() and AwaitCompletion(); whether it logged in.
    bool LogIn();
    bool AwaitQuit(int timeoutMs = 30000);

    // What was announced.
    struct Info {
        SftpInfo info;
        std::string text;
    };
    std::vector<Info> infos;
    std::vector<std::pair<SftpError, std::string>> errors;
    std::vector<SftpConnection::HostKeyQuestion> hostKeyQuestions;
    std::vector<SftpConnection::CredentialQuestion> credentialQuestions;
    std::vector<std::string> completions; // "LoggedIn", "ListingDone", ... in order
    int readyCount = 0;
    int quitCount = 0;
    std::int64_t lastProgress = -1;
    int progressCount = 0;
    // Everything announced, one line each, for failure messages and the check that nothing secret shows.
    std::string Transcript() const;

    // The script: how the next questions are answered.
    HostKeyAnswer hostKeyAnswer = HostKeyAnswer::Refuse;
    std::deque<std::pair<CredentialReply, std::string>> credentialAnswers; // Skip once empty
    // Called at each progress report (a test's Abort).
    std::function<void(SftpSession&)> onProgress;

private:
    struct NamedCompletion {
        SftpSession* session;
        const char* name;
    };
    void Wire();

    const SshdServer& server_;
    TempDir scratch_;
    std::unique_ptr<SftpConnection> connection_;
    std::deque<NamedCompletion> names_; // stable addresses, one per completion event
};

} // namespace lumo::test
