// Logging in to OpenSSH's sshd: by a key of ~/.ssh, by the agent, by a key with a passphrase, by password
// and keyboard-interactive; nothing secret in what the engine announces.
#include "tests/sftp/sftp_session.h"
#include "tests/sftp/sshd_test.h"

#include <filesystem>

namespace lumo::test {
namespace {

using SftpLoginTest = SshdTest<PlainSshd>;

// Logs in to a real sshd with each kind of credential and checks which one was accepted, what was
// asked and how a failed login ends. A test builds a session, narrows what it can offer, usually
// by an empty ssh folder, queues answers or sets a password, and only then logs in. The session
// takes the queued answers as questions arise and records questions, completions and errors. Where
// a secret is in play, the transcript is searched to show that it was not written there.
bool Mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// An empty ~/.ssh of the session's own: only what a test puts there is offered.
std::string EmptySshDir(SftpSession& session) {
    // Must be called before the login, which looks for keys in the folder set here. The path is
    // returned so that a test can create its key inside.
    std::string dir = session.Scratch().Join("ssh").string();
    std::filesystem::create_directories(dir);
    session->SetSshDirectory(dir);
    return dir;
}

// Counts the entries of /proc/self/fd. The descriptor that reads the folder is counted as well,
// but it is in both counts compared, so it cancels out.
int OpenDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

TEST_F(SftpLoginTest, KeyOfTheSshFolder) {
    SftpSession session(Server());
    // Taken after the session is built but before it connects, so only what the login opens has to
    // be gone at the end.
    const int descriptors = OpenDescriptors();
    ASSERT_TRUE(session.LogIn()) << session.Transcript();
    EXPECT_EQ(session->AuthenticatedBy(), "publickey (" + Server().ClientSshDir() + "/id_ed25519)");
    EXPECT_EQ(session->CurrentDirectory(), Server().RootDir());
    EXPECT_EQ(session.completions, std::vector<std::string>{"LoggedIn"});
    EXPECT_EQ(session.readyCount, 1);
    EXPECT_TRUE(session.hostKeyQuestions.empty());
    session->Quit();
    EXPECT_TRUE(session.AwaitQuit());
    EXPECT_FALSE(session->Connected());
    // The connection's socket and everything libssh opened are gone with the session.
    EXPECT_TRUE(HandlePostedEvents());
    // Posted events are handled before this count, so cleanup left to the event loop does not show
    // up as a leak.
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// The agent comes first, before the keys of ~/.ssh; its key is in no ~/.ssh.
TEST_F(SftpLoginTest, AgentFirst) {
    std::string error;
    ASSERT_TRUE(Server().StartAgent(&error)) << error;
    // In the second pass the usual key would be accepted as well, so only AuthenticatedBy can show
    // that the agent was tried first.
    for (const bool keysToo : {false, true}) {
        SCOPED_TRACE(keysToo ? "agent and keys" : "agent alone");
        SftpSession session(Server());
        if (!keysToo)
            EmptySshDir(session);
        session->SetAgentSocket(Server().AgentSocket());
        ASSERT_TRUE(session.LogIn()) << session.Transcript();
        EXPECT_EQ(session->AuthenticatedBy(), "publickey (agent)");
    }
}

TEST_F(SftpLoginTest, InitialDirectory) {
    // Server().RootDir() is where a login lands by default, so the relative paths of the cases are
    // looked up below it.
    std::filesystem::create_directories(Server().RootDir() + "/start/here");
    struct Case {
        const char* initial;
        std::string expected;
    } cases[] = {
        {"start/here", Server().RootDir() + "/start/here"},
        {"start/../start", Server().RootDir() + "/start"},
        {"no/such/folder", Server().RootDir()}, // said in the log, the login goes on in the home
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.initial);
        SftpSession session(Server());
        session->SetInitialDirectory(row.initial);
        ASSERT_TRUE(session.LogIn()) << session.Transcript();
        // The directory is the resolved path, not the text given: "start/../start" comes back as
        // the root plus "/start".
        EXPECT_EQ(session->CurrentDirectory(), row.expected);
    }
}

// A key with a passphrase: asked through the prompt, again after a wrong one; none given leaves it out.
TEST_F(SftpLoginTest, KeyWithPassphrase) {
    const std::string passphrase = "correct horse battery";
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        bool loggedIn;
    } cases[] = {
        {"right at once", {passphrase}, true},
        {"wrong, then right", {"wrong one", passphrase}, true},
        {"none given", {}, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SftpSession session(Server());
        // The session must exist first, as the key is made in its scratch folder. It is the only
        // key on offer, so no other can log in in its place.
        const std::string key = EmptySshDir(session) + "/id_ed25519";
        std::string error;
        ASSERT_TRUE(Server().MakeKey(key, passphrase, true, &error)) << error;
        for (const std::string& answer : row.answers)
            session.credentialAnswers.emplace_back(CredentialReply::Given, answer);
        ASSERT_TRUE(session->Login());
        // The completion comes for a failed login too, so the wait must succeed in all three cases
        // and Connected tells them apart.
        ASSERT_TRUE(session.AwaitCompletion());
        EXPECT_EQ(session->Connected(), row.loggedIn) << session.Transcript();
        ASSERT_FALSE(session.credentialQuestions.empty());
        EXPECT_EQ(session.credentialQuestions[0].need, SftpInfoNeeded::KeyPassphrase);
        EXPECT_TRUE(Mentions(session.credentialQuestions[0].prompt, key));
        // One question per answer, but at least one: two answers give 2, and an empty list still
        // gives 1, as the passphrase is asked for before it is known that none will come. The
        // template argument is needed because size() and the literal 1 differ in type.
        EXPECT_EQ(session.credentialQuestions.size(), std::max<std::size_t>(row.answers.size(), 1));
        if (!row.loggedIn) {
            EXPECT_EQ(session->LastError(), SftpError::AuthenticationFailed);
        }
        EXPECT_FALSE(Mentions(session.Transcript(), passphrase));
    }
}

// The question may stay open while the caller asks the user, and be answered from the event loop.
TEST_F(SftpLoginTest, PassphraseAnsweredLater) {
    SftpSession session(Server());
    const std::string key = EmptySshDir(session) + "/id_ed25519";
    std::string error;
    ASSERT_TRUE(Server().MakeKey(key, "later", true, &error)) << error;
    // Later keeps the question open, so its text is unused; the real passphrase follows through
    // AnswerCredential.
    session.credentialAnswers.emplace_back(CredentialReply::Later, "");
    ASSERT_TRUE(session->Login());
    ASSERT_TRUE(
        PumpUntil([&] { return session->CurrentState() == SftpConnection::State::CredentialAsked; }, 30000))
        << session.Transcript();
    // The login may not report its end while the passphrase is still awaited.
    EXPECT_TRUE(session.completions.empty());
    session->AnswerCredential(CredentialReply::Given, "later");
    ASSERT_TRUE(session.AwaitCompletion());
    EXPECT_TRUE(session->Connected()) << session.Transcript();
}

TEST_F(SftpLoginTest, NoAcceptedKeyFailsInWords) {
    SftpSession session(Server());
    std::string error;
    // The only key the session can offer, made with an empty passphrase, so no question stands
    // between the key and the server's refusal.
    ASSERT_TRUE(Server().MakeKey(EmptySshDir(session) + "/id_ed25519", "", false, &error)) << error;
    EXPECT_FALSE(session.LogIn());
    EXPECT_EQ(session->LastError(), SftpError::AuthenticationFailed);
    ASSERT_EQ(session.errors.size(), 1u) << session.Transcript();
    EXPECT_TRUE(Mentions(session.errors[0].second, "accepted no way of logging in"))
        << session.errors[0].second;
    // A failed login also ends the session, and says so exactly once.
    EXPECT_EQ(session.quitCount, 1);
    EXPECT_EQ(session.completions, std::vector<std::string>{"LoggedIn"}); // the login's end, failed
}

// Describes the server to SshdTest: Options turns password logins on, and Unavailable passes on
// the reason, if there is one, why they cannot be used here.
struct PasswordSshd {
    static SshdOptions Options() { return {.password = true}; }
    static std::optional<std::string> Unavailable() { return SshdServer::PasswordUnavailable(); }
};
using SftpPasswordTest = SshdTest<PasswordSshd>;

TEST_F(SftpPasswordTest, PasswordGivenOrAsked) {
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked" : "given");
        SftpSession session(Server());
        // Without this the key of the usual folder could log in first, and the password would
        // never be tried.
        EmptySshDir(session);
        if (asked)
            session.credentialAnswers.emplace_back(CredentialReply::Given, Server().Password());
        else
            session->SetUserPassword(Server().Password());
        ASSERT_TRUE(session.LogIn()) << session.Transcript();
        EXPECT_EQ(session->AuthenticatedBy(), "password");
        // A password set beforehand is used without a question; without one, the login has to ask
        // exactly once.
        EXPECT_EQ(session.credentialQuestions.size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(session.credentialQuestions[0].need, SftpInfoNeeded::Password);
        }
        EXPECT_FALSE(Mentions(session.Transcript(), Server().Password()));
    }
}

TEST_F(SftpPasswordTest, WrongPasswordFails) {
    SftpSession session(Server());
    // No key is left that could log in and hide the failure of the wrong password.
    EmptySshDir(session);
    session->SetUserPassword("not-the-password");
    EXPECT_FALSE(session.LogIn());
    EXPECT_EQ(session->LastError(), SftpError::AuthenticationFailed) << session.Transcript();
    // Even a password the server turned down must stay out of the transcript.
    EXPECT_FALSE(Mentions(session.Transcript(), "not-the-password"));
}

// As PasswordSshd, but the server takes the password only through keyboard-interactive, so the
// plain password method cannot succeed in its place.
struct KeyboardInteractiveSshd {
    static SshdOptions Options() { return {.password = true, .keyboardInteractiveOnly = true}; }
    static std::optional<std::string> Unavailable() { return SshdServer::PasswordUnavailable(); }
};
using SftpKeyboardInteractiveTest = SshdTest<KeyboardInteractiveSshd>;

// The server's own prompt is asked in its words; a password the caller gave answers a lone hidden one.
TEST_F(SftpKeyboardInteractiveTest, PromptAskedOrAnsweredByThePassword) {
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "asked" : "password given");
        SftpSession session(Server());
        EmptySshDir(session);
        if (asked)
            session.credentialAnswers.emplace_back(CredentialReply::Given, Server().Password());
        else
            session->SetUserPassword(Server().Password());
        ASSERT_TRUE(session.LogIn()) << session.Transcript();
        EXPECT_EQ(session->AuthenticatedBy(), "keyboard-interactive");
        // Asserted, not just expected, because the first question is read below and must exist.
        ASSERT_EQ(session.credentialQuestions.size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(session.credentialQuestions[0].need, SftpInfoNeeded::Prompt);
            // The first letter is left out so that both "Password" and "password" match, as the
            // wording is the server's.
            EXPECT_TRUE(Mentions(session.credentialQuestions[0].prompt, "assword"));
            EXPECT_FALSE(session.credentialQuestions[0].echo);
        }
        EXPECT_FALSE(Mentions(session.Transcript(), Server().Password()));
    }
}

} // namespace
} // namespace lumo::test
