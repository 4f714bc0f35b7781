// The driver over SFTP against OpenSSH's sshd: ls, get and put byte-exact, resumes both ways, several files
// and patterns, the host key (unknown, trusted by --trust, known from a hashed known_hosts, changed),
// --identity, passwords, and the statuses of files the server has not or will not give. The user's home is
// one of the test's own: ~/.ssh holds the key the server authorizes and, where a test says so, a
// known_hosts with the server's key.
#include "tests/sftp/sshd_test.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/tools/driver_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace lumo::cli {
namespace {

namespace fs = std::filesystem;
using lumo::test::PatternBytes;
using lumo::test::ReadWholeFile;
using lumo::test::SameBytes;
using lumo::test::ScopedEnvironment;
using lumo::test::SshdServer;
using lumo::test::TempDir;
using lumo::test::WriteWholeFile;
using test::Outcome;
using test::RunDriver;
using ::testing::HasSubstr;
using ::testing::Not;

// The words of a line, as `ssh-keygen -l` prints them.
std::vector<std::string> Fields(const std::string& line) {
    // Splitting on whitespace folds runs of blanks, and an empty line gives no words at all. A
    // line such as "256 SHA256:abc me@host (ED25519)" becomes four words: [0] the bits, [1] the
    // fingerprint, back() the type. The type is taken from the end because the key's comment in
    // the middle may itself be several words.
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;)
        fields.push_back(word);
    return fields;
}

// "bytes=N ms=M" on the last line: N.
std::int64_t FiguresBytes(const std::string& out) {
    // The last "bytes=" counts, so the same text earlier in the output does no harm. Adding 6
    // skips "bytes=" itself, and stoll stops at the blank: "bytes=70005 ms=12" gives 70005.
    // Without the text the result is -1, which no size equals, so the caller's comparison fails
    // with the output shown.
    const std::size_t at = out.rfind("bytes=");
    return at == std::string::npos ? -1 : std::stoll(out.substr(at + 6));
}

// Plays the user at a terminal: each question gets the same answer, and the questions are kept so
// that a test can check what was asked.
class TypedPrompt : public PasswordPrompt {
public:
    explicit TypedPrompt(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    std::optional<std::string> AskPassword(const std::string& prompt) override {
        prompts.push_back(prompt);
        return answer_;
    }
    // In the order asked, and public because the test reads it after the run.
    std::vector<std::string> prompts;

private:
    std::optional<std::string> answer_;
};

// The Kind behind CliSftpPasswordTest: an sshd with the password option on and the other options
// at their defaults.
struct PasswordSshd {
    static lumo::test::SshdOptions Options() { return {.password = true}; }
    static std::optional<std::string> Unavailable() { return SshdServer::PasswordUnavailable(); }
};

// A template, so that each group of tests picks its server through Kind. As the base class depends
// on Kind, its members are not found by their bare names here: they need Base:: or this->.
template <typename Kind> class CliSftpBase : public lumo::test::SshdTest<Kind> {
protected:
    using Base = lumo::test::SshdTest<Kind>;

    void SetUp() override {
        Base::SetUp();
        // A skip or a failed ASSERT in Base::SetUp returns from that function alone, so it has to
        // be looked for here. Derived SetUps repeat the check for the same reason.
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        std::string error;
        ASSERT_TRUE(home_.Create("lumo-cli-sftp-home-", &error)) << error;
        ASSERT_TRUE(local_.Create("lumo-cli-sftp-", &error)) << error;
        fs::create_directories(SshDir());
        // The mode is replaced, not added to, so the folder is 0700 whatever the umask.
        fs::permissions(SshDir(), fs::perms::owner_all);
        // From here on the driver's ~ is the test's folder. The other variables are covered
        // because each could bring in something of the machine's user: a configuration folder
        // elsewhere, a running agent with keys of its own, a password. Each entry is for a
        // different variable, so the order in which they are undone does not matter.
        environment_.push_back(std::make_unique<ScopedEnvironment>("HOME", home_.Path().c_str()));
        environment_.push_back(std::make_unique<ScopedEnvironment>("XDG_CONFIG_HOME", nullptr));
        environment_.push_back(std::make_unique<ScopedEnvironment>("SSH_AUTH_SOCK", nullptr));
        environment_.push_back(std::make_unique<ScopedEnvironment>(kPasswordVariable, nullptr));
    }

    SshdServer& Server() { return Base::Server(); }
    std::string SshDir() const { return home_.Join(".ssh").string(); }
    // The key the server authorizes, in ~/.ssh.
    void GiveClientKey() {
        // Both halves of the pair go under the names ssh looks for by default. An existing copy is
        // replaced, so a second call does no harm, and a failed copy throws and so fails the test.
        for (const char* name : {"id_ed25519", "id_ed25519.pub"})
            fs::copy_file(fs::path(Server().ClientSshDir()) / name, fs::path(SshDir()) / name,
                          fs::copy_options::overwrite_existing);
    }
    void WriteKnownHosts(const std::string& keyLine) {
        // The host stands as "[address]:port", the form OpenSSH uses for ports other than 22; an
        // entry without the port would not match. Opening the file empties it, so one call leaves
        // exactly one entry, and the temporary stream is closed at the end of the statement,
        // before any driver run. ~/.ssh must exist by then.
        std::ofstream(SshDir() + "/known_hosts")
            << "[" << Server().Address() << "]:" << Server().Port() << " " << keyLine << "\n";
    }
    std::string Url(const std::string& path) const {
        // Url("x") and Remote("x") name the same file, one as the driver sees it and one on the
        // disk. The call goes to Base::Server() because the Server() of this class is not const.
        // No password is put in the URL.
        return "sftp://" + Base::Server().UserName() + "@" + Base::Server().Address() + ":" +
               std::to_string(Base::Server().Port()) + "/" + path;
    }
    std::string Remote(const std::string& path) { return Server().RootDir() + "/" + path; }
    std::string Local(const std::string& name) const { return local_.Join(name).string(); }
    // The server's key as `ssh-keygen -l` prints it: bits, fingerprint, type.
    std::vector<std::string> ServerKeyFields() {
        std::string line, error;
        // A failure is recorded but does not stop the test, since ASSERT cannot be used in a
        // function that returns a value. The caller has to check the number of words before it
        // indexes them.
        EXPECT_TRUE(SshdServer::KeygenFingerprint(Server().HostKeyPublicFile(), &line, &error)) << error;
        return Fields(line);
    }
    // A remote file the server may change.
    void WriteRemote(const std::string& path, const std::string& bytes) {
        // Written first and then handed over, as there must be a file to hand over. A failed
        // ASSERT leaves this helper only; the test that called it runs on.
        ASSERT_TRUE(WriteWholeFile(Remote(path), bytes));
        Server().GiveToServer(Remote(path));
    }
    void MakeRemoteFolder(const std::string& path) {
        // Missing parents are made too, but the hand-over names the last folder alone: for
        // "ls-dir/sub" that is sub, not ls-dir.
        fs::create_directories(Remote(path));
        Server().GiveToServer(Remote(path));
    }

    TempDir home_;
    TempDir local_;
    // Declared after the two folders and so destroyed before them: the variables are put back
    // while the folder HOME points to still exists.
    std::vector<std::unique_ptr<ScopedEnvironment>> environment_;
};

// A known server and the authorized key: most tests.
class CliSftpTest : public CliSftpBase<lumo::test::PlainSshd> {
protected:
    void SetUp() override {
        CliSftpBase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Needs the ~/.ssh folder that the base SetUp made, hence the check above. With the key
        // and the known host both in place, a test of this class fails for what it tests and not
        // for the login.
        GiveClientKey();
        WriteKnownHosts(Server().HostKeyLine());
    }
};

TEST_F(CliSftpTest, LsShowsFilesFoldersAndTimes) {
    MakeRemoteFolder("ls-dir/sub");
    WriteRemote("ls-dir/a.txt", "hello");
    // 1700000000 is 2023-11-14 22:13:20 UTC. The listing drops the seconds, and --utc keeps the
    // time zone of the machine out of the expected text.
    ASSERT_TRUE(lumo::test::SetModificationTime(Remote("ls-dir/a.txt"), 1700000000));
    const Outcome outcome = RunDriver({"ls", "--utc", Url("ls-dir/")});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_THAT(outcome.out, HasSubstr("f\ta.txt\t5\t2023-11-14 22:13\n"));
    // A folder has no size, so two tabs follow its name. Its time is the moment the test made it
    // and is left unchecked.
    EXPECT_THAT(outcome.out, HasSubstr("d\tsub\t\t"));
    // An SFTP server lists the folder itself as "." among the entries; the driver has to leave it
    // out.
    EXPECT_THAT(outcome.out, Not(HasSubstr("\t.\t")));
}

// Adds nothing but the parameter: the known server and the authorized key come from CliSftpTest.
class CliSftpSizeTest : public CliSftpTest, public testing::WithParamInterface<std::int64_t> {};

TEST_P(CliSftpSizeTest, GetAndPutAreByteExact) {
    const std::int64_t size = GetParam();
    // The seed depends on the size, and so does the name, so one case cannot pass on the file of
    // another.
    const std::string bytes = PatternBytes(size, static_cast<std::uint32_t>(size) + 7);
    const std::string name = "exact-" + std::to_string(size) + ".bin";
    WriteRemote(name, bytes);
    const Outcome got = RunDriver({"get", Url(name), Local(name)});
    ASSERT_EQ(got.status, kExitSuccess) << got.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local(name)), bytes));
    EXPECT_EQ(FiguresBytes(got.out), size) << got.out;

    // The upload sends the file just downloaded, under a new remote name, and is compared with the
    // original bytes. The server has to create this file, as nothing was written there beforehand.
    const std::string up = "up-" + name;
    const Outcome put = RunDriver({"put", Local(name), Url(up)});
    ASSERT_EQ(put.status, kExitSuccess) << put.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(Remote(up)), bytes));
    EXPECT_EQ(FiguresBytes(put.out), size) << put.out;
}

// Nothing, one byte, and 32 KiB with a byte less and a byte more: 32 KiB is a common length of one
// SFTP read or write, so 32767, 32768 and 32769 fall on either side of a block's end. 3'000'000
// bytes are 91 such blocks and 18'112 bytes more, enough for many requests in one transfer.
INSTANTIATE_TEST_SUITE_P(Sizes, CliSftpSizeTest,
                         testing::Values(0, 1, 32 * 1024 - 1, 32 * 1024, 32 * 1024 + 1, 3'000'000),
                         [](const auto& row) { return "Bytes" + std::to_string(row.param); });

// A download resumed where the local copy ends, an upload where the remote one ends; and a local copy whose
// end is not the remote file's, which is left exactly as it was.
TEST_F(CliSftpTest, ResumesBothWaysAndRefusesWhatDoesNotContinue) {
    const std::int64_t size = 3'000'000, part = 1'000'000;
    const std::string bytes = PatternBytes(size, 11);
    WriteRemote("resume-down.bin", bytes);
    // The first million bytes are a true beginning of the remote file, so this resume has to be
    // accepted.
    ASSERT_TRUE(WriteWholeFile(Local("down.bin"), bytes.substr(0, part)));
    const Outcome down = RunDriver({"get", "--resume", Url("resume-down.bin"), Local("down.bin")});
    ASSERT_EQ(down.status, kExitSuccess) << down.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("down.bin")), bytes));
    // At least the missing 2'000'000 bytes must come, and fewer than 65'536 more. The room above
    // allows for a stretch before the end of the local copy being fetched again for comparison,
    // yet a download from the start, 3'000'000, would fail.
    EXPECT_GE(FiguresBytes(down.out), size - part);
    EXPECT_LT(FiguresBytes(down.out), size - part + 64 * 1024);

    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), bytes));
    WriteRemote("resume-up.bin", bytes.substr(0, part));
    const Outcome up = RunDriver({"put", "--resume", Local("up.bin"), Url("resume-up.bin")});
    ASSERT_EQ(up.status, kExitSuccess) << up.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(Remote("resume-up.bin")), bytes));
    // An upload is held to exactly the missing 2'000'000 bytes, with no room for an overlap.
    EXPECT_EQ(FiguresBytes(up.out), size - part);

    std::string other = bytes.substr(0, part);
    // One byte near the end, at 999'990, is changed and the length stays the same, so the contents
    // alone can give it away. XOR with a value other than zero is certain to change the byte.
    other[part - 10] ^= 0x55;
    ASSERT_TRUE(WriteWholeFile(Local("other.bin"), other));
    const Outcome refused = RunDriver({"get", "--resume", Url("resume-down.bin"), Local("other.bin")});
    EXPECT_EQ(refused.status, kExitTransfer) << refused.err;
    // Neither lengthened nor cut short: the user's partial file survives the refusal.
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("other.bin")), other));
}

TEST_F(CliSftpTest, SeveralFilesUpAndAPatternDown) {
    MakeRemoteFolder("multi");
    const std::string a = PatternBytes(70'000, 1), b = PatternBytes(5, 2);
    ASSERT_TRUE(WriteWholeFile(Local("a.bin"), a));
    ASSERT_TRUE(WriteWholeFile(Local("b.bin"), b));
    const Outcome put = RunDriver({"put", Local("a.bin"), Local("b.bin"), Url("multi/")});
    ASSERT_EQ(put.status, kExitSuccess) << put.err;
    // One figure for the whole run: 70'000 and 5 bytes.
    EXPECT_EQ(FiguresBytes(put.out), 70'005);
    // Written after the upload, so that the pattern has a file to pass over.
    WriteRemote("multi/c.txt", "not matched");
    // The target of a pattern is a folder, made here before the driver runs.
    fs::create_directories(Local("back"));
    const Outcome got = RunDriver({"get", Url("multi/*.bin"), Local("back")});
    ASSERT_EQ(got.status, kExitSuccess) << got.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("back/a.bin")), a));
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("back/b.bin")), b));
    EXPECT_FALSE(fs::exists(Local("back/c.txt")));
}

TEST_F(CliSftpTest, PreserveGivesTheDownloadTheRemoteTime) {
    WriteRemote("timed.txt", "kept");
    // In September 2020, so long past that the time of the download itself cannot be mistaken for
    // it.
    ASSERT_TRUE(lumo::test::SetModificationTime(Remote("timed.txt"), 1600000000));
    const Outcome got = RunDriver({"get", "-p", Url("timed.txt"), Local("timed.txt")});
    ASSERT_EQ(got.status, kExitSuccess) << got.err;
    EXPECT_EQ(lumo::test::ModificationTime(Local("timed.txt")), 1600000000);
}

// -v shows the SSH and SFTP steps.
TEST_F(CliSftpTest, VerboseShowsTheSteps) {
    // A single byte, which is where the "size 1" below comes from.
    WriteRemote("steps.txt", "x");
    const Outcome got = RunDriver({"-v", "get", Url("steps.txt"), Local("steps.txt")});
    ASSERT_EQ(got.status, kExitSuccess) << got.err;
    // The steps are looked for on standard error, each by itself; their order is not checked.
    for (const char* step : {"* Host key ", "* Authenticated by publickey", "> download ", "* size 1"})
        EXPECT_THAT(got.err, HasSubstr(step));
}

struct RemoteFailureCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* id;
    const char* command; // "get", "put" or "ls"
    const char* path;
    int status;
};

class CliSftpRemoteFailureTest : public CliSftpTest, public testing::WithParamInterface<RemoteFailureCase> {};

TEST_P(CliSftpRemoteFailureTest, HasTheStatusOfItsKind) {
    const RemoteFailureCase& row = GetParam();
    WriteRemote("locked.bin", "secret");
    ::chmod(Remote("locked.bin").c_str(), 0);
    // Mode 0555 lets the server enter and list the folder but not create a file in it; mode 0
    // above denies even reading.
    MakeRemoteFolder("read-only");
    ::chmod(Remote("read-only").c_str(), 0555);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), "data"));
    const std::string command = row.command;
    // Any command other than "get" and "put" is run as "ls", so a misspelt row would quietly test
    // a listing.
    const Outcome outcome = command == "get"   ? RunDriver({"get", Url(row.path), Local("down.bin")})
                            : command == "put" ? RunDriver({"put", Local("up.bin"), Url(row.path)})
                                               : RunDriver({"ls", Url(row.path)});
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("lumoftp-cli: "));
    // A download that fails at the remote end must not leave a local file, not even an empty one.
    // Rows that do not download pass this by nature.
    EXPECT_FALSE(fs::exists(Local("down.bin")));
}

// Missing and forbidden files share one status: a script learns that the remote file was the
// trouble, and the message on standard error tells which.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CliSftpRemoteFailureTest,
    testing::Values(RemoteFailureCase{"GetNoSuchFile", "get", "missing.bin", kExitRemoteFile},
                    RemoteFailureCase{"LsNoSuchFolder", "ls", "missing/", kExitRemoteFile},
                    RemoteFailureCase{"PutIntoNoSuchFolder", "put", "missing/up.bin", kExitRemoteFile},
                    RemoteFailureCase{"GetPermissionDenied", "get", "locked.bin", kExitRemoteFile},
                    RemoteFailureCase{"PutPermissionDenied", "put", "read-only/up.bin", kExitRemoteFile}),
    [](const auto& row) { return std::string(row.param.id); });

TEST_F(CliSftpTest, OptionsOfTheOtherProtocolAreRefused) {
    // 64 hexadecimal digits are a SHA-256 fingerprint as certificates have it. An SSH key's is
    // "SHA256:" and base64, so over SFTP this form is a usage error.
    const std::string hex(64, 'a');
    EXPECT_EQ(RunDriver({"--trust", hex, "ls", Url("")}).status, kExitUsage);
    EXPECT_EQ(RunDriver({"--tls=require", "ls", Url("")}).status, kExitUsage);
    EXPECT_EQ(RunDriver({"get", Url("x"), "-"}).status, kExitUsage);
    // No key was made at this path, and a missing key has the status of a local failure in
    // IdentityThatCannotBeReadIsALocalFailure. The usage status therefore shows that the option is
    // refused for the protocol first.
    EXPECT_EQ(RunDriver({"--identity", Local("key"), "ls", "ftp://127.0.0.1:1/"}).status, kExitUsage);
}

// Host keys: ~/.ssh/known_hosts as the row has it, --trust as the row gives it.
enum class Known { Nothing, Hashed, OtherKey };
// OtherKey is the same made key in both enums, so a row with both stands for a user who names the
// old key after the server has changed its own.
enum class Trust { None, ServerKey, OtherKey };

struct HostKeyCase {
    const char* id;
    Known known;
    Trust trust;
    int status;
    const char* says; // on standard error
};

// Built on CliSftpBase and not on CliSftpTest, whose SetUp would already have made the server
// known.
class CliSftpHostKeyTest : public CliSftpBase<lumo::test::PlainSshd>,
                           public testing::WithParamInterface<HostKeyCase> {};

TEST_P(CliSftpHostKeyTest, IsTrustedOnlyAsTheRowSays) {
    const HostKeyCase& row = GetParam();
    // The login itself is made to work, so the host key is the one thing left that can decide a
    // row.
    GiveClientKey();
    std::string error, otherLine;
    const std::string otherKey = local_.Join("other_key").string();
    // Kept in the local folder, away from ~/.ssh, and not authorized on the server: it serves
    // purely as some other key.
    ASSERT_TRUE(Server().MakeKey(otherKey, "", false, &error)) << error;
    ASSERT_TRUE(SshdServer::KeygenFingerprint(otherKey + ".pub", &otherLine, &error)) << error;
    const std::string otherFingerprint = Fields(otherLine)[1];
    const std::vector<std::string> server = ServerKeyFields();
    // The words are indexed below, and ServerKeyFields does not stop the test when it fails, so
    // this does.
    ASSERT_GE(server.size(), 3u);
    if (row.known == Known::Hashed) {
        WriteKnownHosts(Server().HostKeyLine());
        // ssh-keygen -H rewrites the file in place, each host name replaced by a salted hash. The
        // driver can no longer find the server by comparing text: it has to hash "[address]:port"
        // with the salt of the entry.
        const std::string hash = "ssh-keygen -q -H -f " + SshDir() + "/known_hosts >/dev/null 2>&1";
        ASSERT_EQ(std::system(hash.c_str()), 0);
        // Hashed entries begin with "|1|". Without this check the row could pass on an entry still
        // in clear.
        ASSERT_THAT(*ReadWholeFile(SshDir() + "/known_hosts"), HasSubstr("|1|"));
    } else if (row.known == Known::OtherKey) {
        const std::optional<std::string> pub = ReadWholeFile(otherKey + ".pub");
        ASSERT_TRUE(pub);
        // A .pub file holds the type, the key in base64 and a comment; a known_hosts entry needs
        // the first two.
        const std::vector<std::string> parts = Fields(*pub);
        WriteKnownHosts(parts[0] + " " + parts[1]);
    }
    // Options go before the command, so --trust is put in first and "ls" is added behind it.
    std::vector<std::string> args;
    if (row.trust != Trust::None)
        args = {"--trust", row.trust == Trust::ServerKey ? server[1] : otherFingerprint};
    args.insert(args.end(), {"ls", Url("")});
    const Outcome outcome = RunDriver(args);
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(row.says));
    if (row.status == kExitTls) {
        // The key as ssh-keygen -l shows it, and how to trust it.
        EXPECT_THAT(outcome.err, HasSubstr(server.front() + " " + server[1] + " " + server.back()));
        // The fingerprint stands right behind the option, ready to be copied into the next
        // command.
        EXPECT_THAT(outcome.err, HasSubstr("--trust " + server[1]));
    }
    // Nothing is kept: a run with --trust trusts for itself alone.
    EXPECT_FALSE(fs::exists(home_.Join(".config/lumoftp/known-hosts")));
}

// Without --trust, a known key alone lets a run through. With it, the fingerprint must be that of
// the key the server shows: naming the recorded old key does not help, while naming the new one is
// accepted even against known_hosts, though the warning is still given.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliSftpHostKeyTest,
    testing::Values(
        HostKeyCase{"UnknownIsRefused", Known::Nothing, Trust::None, kExitTls, "is not trusted"},
        HostKeyCase{"UnknownTrustedByItsFingerprint", Known::Nothing, Trust::ServerKey, kExitSuccess,
                    "trusted for this run only"},
        HostKeyCase{"UnknownNotTrustedByAnother", Known::Nothing, Trust::OtherKey, kExitTls, "not this key"},
        HostKeyCase{"KnownFromAHashedEntry", Known::Hashed, Trust::None, kExitSuccess, ""},
        HostKeyCase{"ChangedIsRefused", Known::OtherKey, Trust::None, kExitTls, "WARNING: the host key of"},
        HostKeyCase{"ChangedIsRefusedTrustingTheOldKey", Known::OtherKey, Trust::OtherKey, kExitTls,
                    "has changed"},
        HostKeyCase{"ChangedIsAcceptedNamingTheNewKey", Known::OtherKey, Trust::ServerKey, kExitSuccess,
                    "lumoftp-cli: WARNING: the host key of"}),
    [](const auto& row) { return std::string(row.param.id); });

// --identity: the key given, its passphrase asked on the terminal where there is one.
struct IdentityCase {
    const char* id;
    const char* passphrase; // of the key made; "" for none
    // Whether the server is told to accept the key; if not, the login has to fail although the key
    // itself can be read.
    bool authorized;
    // Whether the driver is given a prompt to ask on.
    bool terminal;
    int status;
    const char* says;
};

// ~/.ssh gets no key here. With the authorized one in it, KeyNotAuthorized could succeed by
// falling back on that key.
class CliSftpIdentityTest : public CliSftpBase<lumo::test::PlainSshd>,
                            public testing::WithParamInterface<IdentityCase> {};

TEST_P(CliSftpIdentityTest, LogsInWithTheKeyGiven) {
    const IdentityCase& row = GetParam();
    WriteKnownHosts(Server().HostKeyLine());
    std::string error;
    const std::string key = local_.Join(std::string("key-") + row.id).string();
    ASSERT_TRUE(Server().MakeKey(key, row.passphrase, row.authorized, &error)) << error;
    // Knows the right passphrase in each row, so in PassphraseWithoutTerminal the failure is due
    // to the missing prompt and not to a wrong answer.
    TypedPrompt prompt(std::string(row.passphrase));
    // The context holds a plain pointer to the prompt, which is declared first and so outlives it.
    CliContext context = test::ScriptContext();
    if (row.terminal)
        context.prompt = &prompt;
    const Outcome outcome = RunDriver({"--identity", key, "ls", Url("")}, context);
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(row.says));
    // A key without a passphrase gives no reason to ask, so the question is checked only where
    // there is one: the first character is not the terminating zero.
    if (row.terminal && *row.passphrase) {
        ASSERT_FALSE(prompt.prompts.empty());
        // The question names the key file, so that the user knows which passphrase is wanted.
        EXPECT_THAT(prompt.prompts[0], HasSubstr(key));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliSftpIdentityTest,
    testing::Values(IdentityCase{"WithoutPassphrase", "", true, false, kExitSuccess, ""},
                    IdentityCase{"PassphraseAsked", "open sesame", true, true, kExitSuccess, ""},
                    IdentityCase{"PassphraseWithoutTerminal", "open sesame", true, false, kExitLogin,
                                 "needs its passphrase, and there is no terminal"},
                    IdentityCase{"KeyNotAuthorized", "", false, false, kExitLogin, "lumoftp-cli: "}),
    [](const auto& row) { return std::string(row.param.id); });

TEST_F(CliSftpTest, IdentityThatCannotBeReadIsALocalFailure) {
    // ~/.ssh holds a key that would log in. The failure shows that a key asked for by name is not
    // silently replaced by that one.
    const Outcome outcome = RunDriver({"--identity", Local("no-such-key"), "ls", Url("")});
    EXPECT_EQ(outcome.status, kExitLocalFile) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr("no-such-key"));
}

// Passwords, with no key in ~/.ssh: from the environment, wrong, or none at all.
class CliSftpPasswordTest : public CliSftpBase<PasswordSshd> {
protected:
    void SetUp() override {
        CliSftpBase::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The host is known and no client key is given, so the password alone decides the login.
        WriteKnownHosts(Server().HostKeyLine());
    }
};

TEST_F(CliSftpPasswordTest, RightWrongAndMissing) {
    {
        // Set for this block alone: at its end the variable is back to what SetUp left, so the
        // next run does not see this password and the last run sees none.
        const ScopedEnvironment password(kPasswordVariable, Server().Password().c_str());
        const Outcome outcome = RunDriver({"-v", "ls", Url("")});
        EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
        // The method is left open, since SSH has more than one way to take a password.
        EXPECT_THAT(outcome.err, HasSubstr("Authenticated by"));
        // Even with -v the password must not show up in what is printed, and the same goes for the
        // wrong one below.
        EXPECT_THAT(outcome.err, Not(HasSubstr(Server().Password())));
    }
    {
        const ScopedEnvironment password(kPasswordVariable, "wrong-password");
        const Outcome outcome = RunDriver({"-v", "ls", Url("")});
        EXPECT_EQ(outcome.status, kExitLogin) << outcome.err;
        EXPECT_THAT(outcome.err, Not(HasSubstr("wrong-password")));
    }
    const Outcome missing = RunDriver({"ls", Url("")});
    EXPECT_EQ(missing.status, kExitLogin) << missing.err;
    EXPECT_THAT(missing.err, HasSubstr("no password for"));
}

} // namespace
} // namespace lumo::cli
