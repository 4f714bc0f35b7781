// The server's host key: unknown (asked, with the fingerprint as `ssh-keygen -l` prints it), trusted once
// or always, known from ~/.ssh/known_hosts (plain or hashed), changed (refused with a warning) and revoked.
#include "tests/sftp/sftp_session.h"
#include "tests/sftp/sshd_test.h"
#include "tests/support/test_files.h"

#include <filesystem>
#include <sstream>

namespace lumo::test {
namespace {

using SftpHostKeyTest = SshdTest<PlainSshd>;

// Logs in to a real sshd under different states of the session's known hosts file and checks what
// the user is asked, which error ends the login and what is written to disk. A test starts from a
// Stranger, prepares the file or the answer to the host key question, and only then logs in. The
// session records questions, errors and completions, and the checks read those records afterwards.
// No known hosts entry is there at the start unless the test itself writes one.
bool Mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Splits at any run of white space, so the number of blanks between fields does not matter.
std::vector<std::string> Fields(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;)
        fields.push_back(word);
    return fields;
}

// A session that knows nothing of the server: no file of our own, an empty ~/.ssh but the key.
struct Stranger {
    // The session is built first, as its path is needed here. Removing a file that does not exist
    // is no error.
    explicit Stranger(const SshdServer& server) : session(server) {
        std::filesystem::remove(session.KnownHostsFile());
    }
    SftpSession session;
};

std::string ServerName(const SshdServer& server) {
    return "[" + server.Address() + "]:" + std::to_string(server.Port());
}

TEST_F(SftpHostKeyTest, UnknownKeyIsAskedWithItsFingerprint) {
    Stranger stranger(Server());
    SftpSession& session = stranger.session;
    session.hostKeyAnswer = HostKeyAnswer::Refuse;
    EXPECT_FALSE(session.LogIn());
    ASSERT_EQ(session.hostKeyQuestions.size(), 1u) << session.Transcript();
    const SftpConnection::HostKeyQuestion& question = session.hostKeyQuestions[0];
    EXPECT_EQ(question.status, KnownHostsVerdict::Status::Unknown);
    EXPECT_EQ(question.port, Server().Port());
    // Bits, fingerprint and type as ssh-keygen prints them for the server's public key file.
    std::string keygen, error;
    ASSERT_TRUE(SshdServer::KeygenFingerprint(Server().HostKeyPublicFile(), &keygen, &error)) << error;
    // ssh-keygen puts the key's comment between fingerprint and type, and that comment may hold
    // blanks. The type is therefore taken from the back and not by a fixed index, while the line
    // shown to the user has exactly three fields.
    const std::vector<std::string> expected = Fields(keygen);
    const std::vector<std::string> shown = Fields(question.fingerprintLine);
    ASSERT_EQ(shown.size(), 3u) << question.fingerprintLine;
    EXPECT_EQ(shown[0], expected.front());
    EXPECT_EQ(shown[1], expected[1]);
    EXPECT_EQ(shown[2], expected.back());
    EXPECT_EQ(question.fingerprint, expected[1]);
    EXPECT_EQ(session->LastError(), SftpError::HostKeyRefused);
    ASSERT_EQ(session.errors.size(), 1u);
    EXPECT_TRUE(Mentions(session.errors[0].second, expected[1]));
    // A refused key leaves no trace on disk, so the next login would start as a stranger again.
    EXPECT_FALSE(std::filesystem::exists(session.KnownHostsFile()));
    EXPECT_FALSE(session->Connected());
}

TEST_F(SftpHostKeyTest, TrustedOnceIsAskedAgainNextTime) {
    Stranger stranger(Server());
    SftpSession& session = stranger.session;
    session.hostKeyAnswer = HostKeyAnswer::TrustOnce;
    ASSERT_TRUE(session.LogIn()) << session.Transcript();
    // Trusting once writes no file, which is why the second login below has to ask again and
    // brings the count to two.
    EXPECT_FALSE(std::filesystem::exists(session.KnownHostsFile()));
    // The first connection is ended and its end awaited before the same session logs in again.
    session->Quit();
    ASSERT_TRUE(session.AwaitQuit());
    ASSERT_TRUE(session.LogIn()) << session.Transcript();
    EXPECT_EQ(session.hostKeyQuestions.size(), 2u);
}

TEST_F(SftpHostKeyTest, TrustedAlwaysIsKnownNextTime) {
    Stranger stranger(Server());
    SftpSession& session = stranger.session;
    session.hostKeyAnswer = HostKeyAnswer::TrustAlways;
    ASSERT_TRUE(session.LogIn()) << session.Transcript();
    const std::optional<std::string> file = ReadWholeFile(session.KnownHostsFile());
    ASSERT_TRUE(file);
    // The entry must be a whole line, name, key and line end, so that a later entry can follow it.
    EXPECT_TRUE(Mentions(*file, ServerName(Server()) + " " + Server().HostKeyLine() + "\n")) << *file;
    session->Quit();
    ASSERT_TRUE(session.AwaitQuit());
    // From here on a question would be refused and the login would fail, so success shows that the
    // stored key was used. The count stays at the one question of the first login.
    session.hostKeyAnswer = HostKeyAnswer::Refuse;
    ASSERT_TRUE(session.LogIn()) << session.Transcript();
    EXPECT_EQ(session.hostKeyQuestions.size(), 1u);
}

TEST_F(SftpHostKeyTest, AnsweredLaterFromTheEventLoop) {
    Stranger stranger(Server());
    SftpSession& session = stranger.session;
    // Later leaves the question open, so the login has to stop in HostKeyAsked and return to the
    // event loop instead of ending.
    session.hostKeyAnswer = HostKeyAnswer::Later;
    ASSERT_TRUE(session->Login());
    ASSERT_TRUE(
        PumpUntil([&] { return session->CurrentState() == SftpConnection::State::HostKeyAsked; }, 30000));
    // No completion may be announced while the question is open; it comes only after
    // AnswerHostKey.
    EXPECT_TRUE(session.completions.empty());
    session->AnswerHostKey(HostKeyAnswer::TrustOnce);
    ASSERT_TRUE(session.AwaitCompletion());
    EXPECT_TRUE(session->Connected()) << session.Transcript();
}

// ~/.ssh/known_hosts as OpenSSH writes it, with the names in clear or hashed (ssh-keygen -H).
TEST_F(SftpHostKeyTest, KnownFromTheUsersKnownHosts) {
    for (const bool hashed : {false, true}) {
        SCOPED_TRACE(hashed ? "hashed" : "plain");
        Stranger stranger(Server());
        SftpSession& session = stranger.session;
        const std::string sshDir = session.Scratch().Join("ssh").string();
        std::filesystem::create_directories(sshDir);
        // The folder set below also supplies the login key, so the key pair is copied next to
        // known_hosts. copy_file fails if the target exists, so each pass relies on a scratch
        // folder of its own.
        std::filesystem::copy_file(Server().ClientSshDir() + "/id_ed25519", sshDir + "/id_ed25519");
        std::filesystem::copy_file(Server().ClientSshDir() + "/id_ed25519.pub", sshDir + "/id_ed25519.pub");
        const std::string knownHosts = sshDir + "/known_hosts";
        // A comment line and another host's entry come first, so the search has to pass over both
        // to find this server.
        ASSERT_TRUE(WriteWholeFile(knownHosts,
                                   "# other servers\nexample.org ssh-ed25519 "
                                   "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl\n" +
                                       ServerName(Server()) + " " + Server().HostKeyLine() + "\n"));
        if (hashed) {
            ASSERT_EQ(
                std::system(("/usr/bin/ssh-keygen -q -H -f " + knownHosts + " >/dev/null 2>&1").c_str()), 0);
            // Makes sure the name is really gone from the text; otherwise the hashed pass would
            // only repeat the plain one.
            ASSERT_FALSE(Mentions(*ReadWholeFile(knownHosts), ServerName(Server())));
        }
        session->SetSshDirectory(sshDir);
        ASSERT_TRUE(session.LogIn()) << session.Transcript();
        EXPECT_TRUE(session.hostKeyQuestions.empty());
    }
}

// Another key of the same type was trusted: asked with the warning, and refused without an answer.
TEST_F(SftpHostKeyTest, ChangedKeyIsRefusedWithAWarning) {
    // A key blob in SSH wire form: a four-byte length of 11, the type name, a four-byte length of
    // 32, then 32 key bytes. The count of 19 is 4 + 11 + 4 and must be given, because the text
    // holds zero bytes at which a plain C string would end.
    const HostKey other{"ssh-ed25519",
                        std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, 'k')};
    for (const bool handler : {true, false}) {
        SCOPED_TRACE(handler ? "asked" : "nobody to ask");
        Stranger stranger(Server());
        SftpSession& session = stranger.session;
        KnownHosts ours({}, session.KnownHostsFile());
        // The other key is stored for this very address and port before the login, so the server's
        // real key meets an entry that contradicts it.
        ASSERT_EQ(ours.TrustAlways(Server().Address(), Server().Port(), other).change,
                  KnownHosts::Change::Added);
        if (!handler)
            session->OnSftpHostKey.Reset();
        session.hostKeyAnswer = HostKeyAnswer::Refuse;
        EXPECT_FALSE(session.LogIn());
        // The error names the change in both passes, even where the user was asked and refused, so
        // it differs from the HostKeyRefused of an unknown key.
        EXPECT_EQ(session->LastError(), SftpError::HostKeyChanged) << session.Transcript();
        ASSERT_EQ(session.errors.size(), 1u);
        EXPECT_TRUE(Mentions(session.errors[0].second, "WARNING"));
        EXPECT_TRUE(Mentions(session.errors[0].second, "has changed"));
        ASSERT_EQ(session.hostKeyQuestions.size(), handler ? 1u : 0u);
        if (handler) {
            EXPECT_EQ(session.hostKeyQuestions[0].status, KnownHostsVerdict::Status::Changed);
            EXPECT_FALSE(session.hostKeyQuestions[0].knownFingerprint.empty());
            EXPECT_TRUE(Mentions(session.hostKeyQuestions[0].knownWhere, session.KnownHostsFile()));
        }
        EXPECT_FALSE(session->Connected());
    }
}

TEST_F(SftpHostKeyTest, RevokedKeyIsRefusedWithoutAsking) {
    Stranger stranger(Server());
    SftpSession& session = stranger.session;
    // The file revokes the key for every host and also lists it as known for this server. The
    // revocation has to win over the entry that would otherwise let the login through.
    ASSERT_TRUE(WriteWholeFile(session.KnownHostsFile(), "@revoked * " + Server().HostKeyLine() + "\n" +
                                                             ServerName(Server()) + " " +
                                                             Server().HostKeyLine() + "\n"));
    // If the question were asked after all, this answer would let the login succeed and the test
    // would notice.
    session.hostKeyAnswer = HostKeyAnswer::TrustOnce;
    EXPECT_FALSE(session.LogIn());
    EXPECT_EQ(session->LastError(), SftpError::HostKeyRevoked) << session.Transcript();
    EXPECT_TRUE(session.hostKeyQuestions.empty());
}

} // namespace
} // namespace lumo::test
