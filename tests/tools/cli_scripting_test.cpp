// The driver as scripts use it, against pyftpdlib and vsftpd: an exit status for each kind of failure,
// several files and patterns, netrc files, the password asked or refused, a saved server of the window's
// list with its password in the (test) keyring, -q, -v and the progress line, in the process and under a
// pseudo-terminal of the test's own.
#include "password_answers.h"
#include "stores/server_list_file.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/posix_socket.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/tools/driver_run.h"
#include "tests/tools/url_text.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lumo::cli {
namespace {

using lumo::test::PatternBytes;
using lumo::test::ReadWholeFile;
using lumo::test::SameBytes;
using lumo::test::ScopedEnvironment;
using lumo::test::ServerKind;
using lumo::test::WriteWholeFile;
using test::Outcome;
using test::PercentEncoded;
using test::RunDriver;

// The user each server lets in besides anonymous, and the password.
struct Account {
    std::string user;
    std::string password;
};

// server_ is null until StartServer has run, and every helper that builds a URL or a served path
// goes through it; only LocalPath and WriteNetrc do without. Files reach the server's directory
// straight through the file system, so what a test serves or checks there does not depend on the
// driver.
class CliScriptingBase : public testing::Test {
protected:
    // A failed ASSERT returns from this function alone, not from its caller, which is why the
    // SetUp methods wrap the call in ASSERT_NO_FATAL_FAILURE.
    void StartServer(ServerKind kind) {
        server_ = lumo::test::NewServer(kind);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        ASSERT_TRUE(local_.Create("lumo-cli-scripts-", &error)) << error;
    }
    // pyftpdlib's alice, or vsftpd's anonymous with its token (vsftpd lets nobody else in).
    Account User() const {
        // Tests take the user and password from here instead of writing them out, so that the same
        // body runs against both servers.
        if (server_->Name() == "pyftpdlib")
            return {"alice", "secret"};
        return {"anonymous", server_->AnonymousPassword()};
    }
    // Always the numeric address: the machine entries of the netrc tests and the expected prompts
    // spell the host the same way.
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(server_->Port()); }
    // With the user named and no password: the password comes from elsewhere.
    std::string UserUrl(const std::string& path) const {
        return "ftp://" + User().user + "@" + HostPort() + "/" + path;
    }
    // Carries a complete anonymous login, so it works whatever the password variable holds, and
    // draws no warning about a password in the URL. The password is encoded because it may hold
    // characters that have a meaning in a URL.
    std::string Url(const std::string& path) const {
        return "ftp://anonymous:" + PercentEncoded(server_->AnonymousPassword()) + "@" + HostPort() + "/" +
               path;
    }
    std::string ServedPath(const std::string& name) const { return server_->RootDir() + "/" + name; }
    // An empty name gives the directory itself with a slash at its end, which several tests pass
    // as the target for more than one file.
    std::string LocalPath(const std::string& name) const { return local_.Path() + "/" + name; }
    // The ASSERT ends only this helper: after a failed write the test is marked as failed but goes
    // on.
    void Serve(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(WriteWholeFile(ServedPath(name), bytes)) << name;
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The mode is
    // set by chmod after the write, so the umask has no say in it. The file name is fixed: a
    // second call in one test replaces the first file.
    std::string WriteNetrc(const std::string& text, mode_t mode = 0600) {
        std::string path = LocalPath("netrc");
        EXPECT_TRUE(WriteWholeFile(path, text));
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    std::unique_ptr<lumo::test::RealFtpServer> server_;
    lumo::test::TempDir local_;
};

class CliScriptingTest : public CliScriptingBase, public testing::WithParamInterface<ServerKind> {
protected:
    // When SetUp fails fatally, gtest does not run the test body, so the tests can use server_
    // without looking whether it is there.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartServer(GetParam())); }
};

// ---- exit statuses -------------------------------------------------------------------------------------

// One case for each status, so that a script can tell them apart by the status alone.
TEST_P(CliScriptingTest, EachKindOfFailureHasItsStatus) {
    Serve("here.bin", PatternBytes(5000, 1));
    // Longer than the 5000 bytes served, so the transfer case below has nothing left to resume:
    // the local file already ends past the remote one.
    ASSERT_TRUE(WriteWholeFile(LocalPath("longer.bin"), PatternBytes(9000, 2)));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    // Nobody listens on this port, so the connection is refused at once and needs no timeout.
    const std::string refusedPort = std::to_string(lumo::test::UnusedLoopbackPort());
    // Only URLs that bring no password of their own are meant to feel this. It makes the login
    // case fail, while the cases built with Url() log in as usual. The tls case names no password
    // either, yet must end with the TLS status: that step comes before the login.
    const ScopedEnvironment wrongPassword(kPasswordVariable, "not-the-password");
    // The local file case fails since the directory no-dir does not exist. The usage case has a
    // port that is not a number. In the last case one of two files arrives, which is neither
    // success nor the status of the missing file.
    const std::vector<Case> cases = {
        {"success", {"get", Url("here.bin"), LocalPath("got.bin")}, kExitSuccess},
        {"usage", {"get", "ftp://127.0.0.1:0x/here.bin", LocalPath("x")}, kExitUsage},
        {"connect", {"ls", "ftp://127.0.0.1:" + refusedPort + "/"}, kExitConnect},
        {"login", {"ls", "ftp://" + User().user + "@" + HostPort() + "/"}, kExitLogin},
        {"tls", {"ls", "ftpes://anonymous@" + HostPort() + "/"}, kExitTls},
        {"remote file", {"get", Url("missing.bin"), LocalPath("x")}, kExitRemoteFile},
        {"local file", {"get", Url("here.bin"), LocalPath("no-dir/x")}, kExitLocalFile},
        {"transfer", {"get", Url("here.bin"), LocalPath("longer.bin"), "--resume"}, kExitTransfer},
        {"some failed", {"get", Url("here.bin"), Url("missing.bin"), LocalPath("")}, kExitSomeFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunDriver(c.args);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
    }
}

// ---- several files and patterns ------------------------------------------------------------------------

TEST_P(CliScriptingTest, PatternFetchesEveryNameItMatchesSpacesIncluded) {
    ASSERT_EQ(::mkdir(ServedPath("pub").c_str(), 0755), 0);
    Serve("pub/disc one.iso", PatternBytes(70000, 1));
    Serve("pub/two.iso", PatternBytes(3000, 2));
    // The name the pattern must leave out; its absence is checked below.
    Serve("pub/notes.txt", "not an image");
    ASSERT_EQ(::mkdir(LocalPath("into").c_str(), 0755), 0);

    const Outcome outcome = RunDriver({"get", Url("pub/*.iso"), LocalPath("into")});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("into/disc one.iso")), PatternBytes(70000, 1)));
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("into/two.iso")), PatternBytes(3000, 2)));
    EXPECT_FALSE(ReadWholeFile(LocalPath("into/notes.txt")));
    // 70000 and 3000 bytes add up to 73000: the count covers the whole run. Only the start is
    // compared, as the time differs from run to run.
    EXPECT_TRUE(outcome.out.starts_with("bytes=73000 ms=")) << outcome.out;

    // A bracket and a question mark; an escaped star is a name.
    Serve("pub/a*b", "star");
    // After the C++ escape the driver sees a\*b, where the backslash makes the star an ordinary
    // character and is itself dropped from the name. In tw?.[hi]so the question mark stands for
    // the o and the bracket for the i of two.iso.
    const Outcome escaped = RunDriver({"get", Url("pub/a\\*b"), Url("pub/tw?.[hi]so"), LocalPath("into/")});
    ASSERT_EQ(escaped.status, kExitSuccess) << escaped.err;
    EXPECT_EQ(ReadWholeFile(LocalPath("into/a*b")), "star");
}

TEST_P(CliScriptingTest, PatternThatMatchesNothingFailsAndFetchesNothing) {
    Serve("only.txt", "text");
    ASSERT_EQ(::mkdir(LocalPath("into").c_str(), 0755), 0);
    const Outcome outcome = RunDriver({"get", Url("*.iso"), LocalPath("into")});
    EXPECT_EQ(outcome.status, kExitRemoteFile);
    // The URL has no directory part, so the message speaks of the login directory; the pattern is
    // repeated as it was given.
    EXPECT_EQ(outcome.err, "lumoftp-cli: no file in the login directory matches *.iso\n");
    EXPECT_EQ(outcome.out, "");
    // rmdir removes only an empty directory, so its success shows that no file was left in it.
    EXPECT_EQ(::rmdir(LocalPath("into").c_str()), 0) << "something was fetched";
}

TEST_P(CliScriptingTest, SeveralFilesGoBothWays) {
    Serve("one.bin", PatternBytes(40000, 1));
    Serve("two.bin", PatternBytes(20000, 2));
    ASSERT_EQ(::mkdir(LocalPath("got").c_str(), 0755), 0);
    const Outcome got = RunDriver({"get", Url("one.bin"), Url("two.bin"), LocalPath("got")});
    ASSERT_EQ(got.status, kExitSuccess) << got.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("got/one.bin")), PatternBytes(40000, 1)));
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("got/two.bin")), PatternBytes(20000, 2)));
    // 40000 and 20000 bytes, counted together.
    EXPECT_TRUE(got.out.starts_with("bytes=60000 ms=")) << got.out;

    ASSERT_EQ(::mkdir(ServedPath("up").c_str(), 0755), 0);
    // The files just fetched are the source now. The slash at the end of up/ marks the target as a
    // directory, in which each file keeps its own name.
    const Outcome put = RunDriver({"put", LocalPath("got/one.bin"), LocalPath("got/two.bin"), Url("up/")});
    ASSERT_EQ(put.status, kExitSuccess) << put.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("up/one.bin")), PatternBytes(40000, 1)));
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("up/two.bin")), PatternBytes(20000, 2)));

    // Without the slash the URL names a single file, and two sources cannot both become it.
    const Outcome notADirectory =
        RunDriver({"put", LocalPath("got/one.bin"), LocalPath("got/two.bin"), Url("up/file")});
    EXPECT_EQ(notADirectory.status, kExitUsage) << notADirectory.err;
}

// Each failure is said with its item; the others are done; the status tells a partial run from a whole
// failure.
TEST_P(CliScriptingTest, RunWithSomeItemsFailedSaysWhichAndHasItsOwnStatus) {
    Serve("here.bin", PatternBytes(1000, 1));
    // The missing file comes first, so the arrival of the second shows that the run goes on after
    // a failure.
    const Outcome some = RunDriver({"get", Url("missing.bin"), Url("here.bin"), LocalPath("")});
    EXPECT_EQ(some.status, kExitSomeFailed);
    // Compared only up to the reply code, because the words after 550 are each server's own.
    EXPECT_TRUE(some.err.starts_with("lumoftp-cli: missing.bin: the server refused RETR: 550 ")) << some.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("here.bin")), PatternBytes(1000, 1)));
    EXPECT_TRUE(some.out.starts_with("bytes=1000 ms=")) << some.out;

    // With no file fetched, the status is that of the failure itself, not the one for a partial
    // run, and there is no line of totals.
    const Outcome none = RunDriver({"get", Url("missing.bin"), Url("absent.bin"), LocalPath("")});
    EXPECT_EQ(none.status, kExitRemoteFile) << none.err;
    EXPECT_EQ(none.out, "");
}

// ---- credentials ---------------------------------------------------------------------------------------

TEST_P(CliScriptingTest, NetrcGivesTheLoginOfTheMachine) {
    Serve("file.txt", "from the netrc");
    // With no password in the environment, the netrc file is the only place the login can come
    // from.
    const ScopedEnvironment noPassword(kPasswordVariable, nullptr);
    // The first entry is for another machine and holds a login neither server accepts: taking the
    // first entry instead of the matching one would fail.
    const std::string netrc = WriteNetrc("machine elsewhere login nobody password nothing\n"
                                         "machine 127.0.0.1 login " +
                                         User().user + " password " + User().password + "\n");
    // No user in the URL, so the entry has to supply both the user and the password.
    const std::string anonymousUrl = "ftp://" + HostPort() + "/file.txt";
    const Outcome outcome = RunDriver({"--netrc-file", netrc, "get", anonymousUrl, LocalPath("a.txt")});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_EQ(ReadWholeFile(LocalPath("a.txt")), "from the netrc");

    // $NETRC with --netrc; the user of the URL picks the entry's password.
    const ScopedEnvironment variable("NETRC", netrc.c_str());
    // A new target name, so that the file left by the first run cannot satisfy the check below.
    const Outcome named = RunDriver({"--netrc", "get", UserUrl("file.txt"), LocalPath("b.txt")});
    ASSERT_EQ(named.status, kExitSuccess) << named.err;
    EXPECT_EQ(ReadWholeFile(LocalPath("b.txt")), "from the netrc");
}

TEST_P(CliScriptingTest, NetrcFileProblemsAreSaid) {
    const ScopedEnvironment noPassword(kPasswordVariable, nullptr);
    // A netrc file named on the command line has to be readable; the run ends with the status for
    // local files and does not go on to ask for a password.
    const Outcome missing = RunDriver({"--netrc-file", LocalPath("absent"), "ls", UserUrl("")});
    EXPECT_EQ(missing.status, kExitLocalFile);
    EXPECT_EQ(missing.err, "lumoftp-cli: cannot read the netrc file " + LocalPath("absent") +
                               ": No such file or directory\n");

    const std::string open =
        WriteNetrc("default login " + User().user + " password " + User().password + "\n", 0644);
    // The open mode is worth a warning but no refusal: the entry is still used and the listing
    // succeeds.
    const Outcome warned = RunDriver({"--netrc-file", open, "ls", "ftp://" + HostPort() + "/"});
    EXPECT_EQ(warned.status, kExitSuccess) << warned.err;
    EXPECT_TRUE(warned.err.starts_with("lumoftp-cli: warning: ")) << warned.err;
    EXPECT_NE(warned.err.find("may be read or changed by other users"), std::string::npos) << warned.err;
    // -q silences the warning and changes nothing else, since the login still comes from the same
    // file.
    const Outcome quiet = RunDriver({"-q", "--netrc-file", open, "ls", "ftp://" + HostPort() + "/"});
    EXPECT_EQ(quiet.status, kExitSuccess) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// A terminal the test types on.
class TypedPrompt : public PasswordPrompt {
public:
    // The answer is kept, not used up, so each question gets the same one. Without a value it
    // plays a terminal that closes before anything is typed.
    explicit TypedPrompt(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    std::optional<std::string> AskPassword(const std::string& prompt) override {
        prompts.push_back(prompt);
        return answer_;
    }
    // Every question in the order asked, so a test can check both the wording and how often the
    // driver asked.
    std::vector<std::string> prompts;

private:
    std::optional<std::string> answer_;
};

TEST_P(CliScriptingTest, PasswordOnTheCommandLineIsWarnedOf) {
    const std::string url =
        "ftp://" + User().user + ":" + PercentEncoded(User().password) + "@" + HostPort() + "/";
    const Outcome outcome = RunDriver({"ls", url});
    EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
    // This is the vsftpd run, whose only user is anonymous. It ends here, as the warning below is
    // for a real user's password.
    if (User().user == "anonymous") {
        EXPECT_EQ(outcome.err, "") << "an anonymous password is no secret";
        return;
    }
    // The whole of standard error is compared, so the warning comes once and does not repeat the
    // password.
    EXPECT_EQ(outcome.err, "lumoftp-cli: warning: a password in the URL can be read by other users of this "
                           "machine (in the list of processes); LUMOFTP_PASSWORD, a netrc file or the prompt "
                           "keep it out of sight\n");
}

// A name of the window's list stands for the server: its host, port, user and passive mode, and the
// password the window saved in the keyring.
TEST_P(CliScriptingTest, SavedServerNameStandsForItsServerAndPassword) {
    // Keeps the environment out of it, so that a login can only succeed with the password from the
    // keyring.
    const ScopedEnvironment noPassword(kPasswordVariable, nullptr);
    Serve("saved.txt", "by name");
    lumo::test::TempDir windowDir;
    std::string error;
    ASSERT_TRUE(windowDir.Create("lumo-cli-window-", &error)) << error;
    // The list lives in a temporary directory, apart from the one the window keeps for the user.
    const ServerListLocation location(windowDir.Path(), windowDir.Path(), true);
    ServerEntry entry = NewServerEntry();
    entry.Name = "Archive";
    entry.Server = "127.0.0.1";
    entry.Port = server_->Port();
    entry.User = User().user;
    entry.SavePassword = true;
    entry.Security = ServerSecurity::None;
    // Active mode leaves a trace that can be checked: the driver must send PORT, which shows that
    // the saved setting was used.
    entry.Passive = false;
    ASSERT_TRUE(SaveServerList({entry}, location).ok);
    // A service name for tests keeps this password apart from those the window saves.
    PasswordStore store(test::kTestKeyringService);
    // A keyring that cannot be reached fails the test with its reason, instead of showing up later
    // as a puzzling login error.
    store.OnKeyringUnavailable = [](const std::string& reason) { ADD_FAILURE() << "keyring: " << reason; };
    ASSERT_TRUE(lumo::test::WritePassword(store, entry, User().password));

    CliContext context = test::ScriptContext();
    // The driver has to read the very list saved above.
    context.serverList = location;
    // The URL gives only the saved name and the file; port, user, mode and password must all come
    // from the entry. -v puts the conversation on standard error, where the checks below look for
    // USER and PORT.
    const Outcome outcome =
        RunDriver({"-v", "get", "ftp://Archive/saved.txt", LocalPath("saved.txt")}, context);
    EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_EQ(ReadWholeFile(LocalPath("saved.txt")), "by name");
    EXPECT_NE(outcome.err.find("> USER " + User().user), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("> PORT "), std::string::npos) << "the saved active mode: " << outcome.err;

    // A name no host has (a blank in it) is looked up nowhere else.
    const Outcome unknown = RunDriver({"ls", "ftp://No%20Such/"}, context);
    EXPECT_EQ(unknown.status, kExitUsage);
    EXPECT_EQ(unknown.err, "lumoftp-cli: no saved server is named No Such, and it is no host name\n");
    // From the moment the password is written, the test uses only EXPECT, so that a failed check
    // cannot skip this removal and leave the password in the keyring. Keep it so when adding
    // checks.
    EXPECT_TRUE(lumo::test::ForgetPassword(store, entry));
}

// ---- what goes to standard error -----------------------------------------------------------------------

TEST_P(CliScriptingTest, QuietVerboseAndProgressChooseWhatStandardErrorShows) {
    Serve("file.bin", PatternBytes(50000, 3));
    // The options and errorIsTerminal are what goes in; progress and conversation are what must
    // come out.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool errorIsTerminal;
        bool progress;
        bool conversation;
    };
    // Without options, progress follows the terminal. --progress turns it on where there is none;
    // -q and --no-progress turn it off where there is one. The conversation depends on the options
    // alone.
    const std::vector<Case> cases = {
        {"script", {}, false, false, false},
        {"terminal", {}, true, true, false},
        {"terminal, -q", {"-q"}, true, false, false},
        {"terminal, --no-progress", {"--no-progress"}, true, false, false},
        {"script, --progress", {"--progress"}, false, true, false},
        {"script, -v", {"-v"}, false, false, true},
        {"script, --log", {"--log"}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CliContext context = test::ScriptContext();
        // The driver's output is collected in strings here, so whether standard error is a
        // terminal has to be told through the context.
        context.errorIsTerminal = c.errorIsTerminal;
        std::vector<std::string> args = c.options;
        // The options come first, then the command, then its arguments.
        args.insert(args.end(), {"get", Url("file.bin"), LocalPath("file.bin")});
        const Outcome outcome = RunDriver(args, context);
        ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
        EXPECT_TRUE(outcome.out.starts_with("bytes=50000 ms=")) << outcome.out;
        // 50000 / 1024 is 48.83, shown as 48.8 KiB. The carriage return goes back to the start of
        // the line, so each state overwrites the last. Comparing with c.progress checks presence
        // and absence in one line.
        EXPECT_EQ(outcome.err.find("\rfile.bin  48.8 KiB of 48.8 KiB  100%") != std::string::npos, c.progress)
            << outcome.err;
        EXPECT_EQ(outcome.err.find("> RETR file.bin") != std::string::npos, c.conversation) << outcome.err;
        // A plain script run must leave standard error empty, not just free of these two texts.
        if (!c.progress && !c.conversation) {
            EXPECT_EQ(outcome.err, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, CliScriptingTest, lumo::test::BothServers(), lumo::test::ServerKindNamer());

// ---- under a terminal ----------------------------------------------------------------------------------

struct TerminalRun {
    // Stays -1 when the child could not be started.
    int status = -1;
    std::string shown; // what the terminal showed, with its CR LF line ends
};

// Runs `command` through the shell in a new session whose controlling terminal is a pseudo-terminal; when
// the terminal shows `prompt`, types `typed`.
TerminalRun RunOnTerminal(const std::string& command, const std::string& prompt = "",
                          const std::string& typed = "") {
    TerminalRun run;
    int master = -1;
    // The child's standard input, output and error are all the new terminal, so what is read from
    // master holds both output streams in one.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return run;
    }
    // _exit, not exit: the child is a copy of the test process, and must not run its exit handlers
    // or write its buffered output a second time. 127 is the status a shell gives for a command it
    // cannot find.
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With no prompt to wait for, the question counts as answered and nothing is typed.
    bool answered = prompt.empty();
    for (;;) {
        pollfd readable{master, POLLIN, 0};
        if (::poll(&readable, 1, 1000) < 0 && errno != EINTR)
            break;
        char buffer[4096];
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        // EIO: every end of the terminal in the child's session is closed.
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (count > 0)
            run.shown.append(buffer, static_cast<std::size_t>(count));
        // The search covers everything shown so far, because the prompt may arrive split over two
        // reads. The flag keeps the answer from being typed again on later rounds, when the prompt
        // is still in the text. Typing any earlier would meet a terminal that still echoes.
        if (!answered && run.shown.find(prompt) != std::string::npos) {
            answered = true;
            EXPECT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the program did not end; the terminal shows: " << run.shown;
            ::kill(child, SIGKILL);
            break;
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    // A child ended by a signal has no exit status; -1 is a value no program can exit with, so it
    // matches none of the expected ones.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Inside single quotes the shell leaves blanks, stars and dollar signs alone. The text must not
// hold a single quote itself, which would end the quoting early.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// pyftpdlib, where alice logs in with a password (vsftpd lets only anonymous in).
class CliTerminalTest : public CliScriptingBase {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartServer(ServerKind::PyFtpd)); }
    // The built program, run as a process of its own, where the other tests go through RunDriver.
    std::string Program() const { return Quoted(LUMO_CLI_PROGRAM); }
};

TEST_F(CliTerminalTest, PasswordIsAskedThroughThePromptAndNeverWithoutOne) {
    const ScopedEnvironment noPassword(kPasswordVariable, nullptr);
    // With no password anywhere and no one to ask, the driver must fail with the login status and
    // name the ways to supply one.
    const Outcome script = RunDriver({"ls", UserUrl("")});
    EXPECT_EQ(script.status, kExitLogin);
    EXPECT_EQ(script.err,
              "lumoftp-cli: no password for alice at 127.0.0.1: give it in LUMOFTP_PASSWORD, in a "
              "netrc file (--netrc), or on a terminal when asked\n");

    TypedPrompt terminal(User().password);
    CliContext context = test::ScriptContext();
    // The context only points to the prompt, which stays the test's own and has to outlive the
    // run.
    context.prompt = &terminal;
    const Outcome asked = RunDriver({"ls", UserUrl("")}, context);
    EXPECT_EQ(asked.status, kExitSuccess) << asked.err;
    // Exactly one question, naming the user and the host but not the port.
    EXPECT_EQ(terminal.prompts, std::vector<std::string>{"Password for alice at 127.0.0.1: "});

    TypedPrompt closed(std::nullopt);
    // A prompt that brings no answer ends like no prompt at all, with the login status.
    context.prompt = &closed;
    EXPECT_EQ(RunDriver({"ls", UserUrl("")}, context).status, kExitLogin);
}

// The program itself decides: its standard error a terminal or a file.
TEST_F(CliTerminalTest, ProgressShowsOnlyWhereStandardErrorIsATerminal) {
    // 2000000 / 1048576 is 1.907, hence the 1.9 MiB expected below.
    Serve("big.bin", PatternBytes(2'000'000, 4));
    const std::string get = Program() + " get " + Quoted(Url("big.bin")) + " ";

    const TerminalRun onTerminal = RunOnTerminal(get + Quoted(LocalPath("a.bin")));
    EXPECT_EQ(onTerminal.status, kExitSuccess) << onTerminal.shown;
    EXPECT_NE(onTerminal.shown.find("\rbig.bin  1.9 MiB of 1.9 MiB  100%"), std::string::npos)
        << onTerminal.shown;
    // Searched for anywhere in the text, since the progress line comes before it on the same
    // terminal.
    EXPECT_NE(onTerminal.shown.find("bytes=2000000 ms="), std::string::npos) << onTerminal.shown;

    // Standard output is still the terminal and only standard error goes to a file, so the choice
    // must rest on standard error. With no progress shown, the totals are the first thing on the
    // terminal.
    const TerminalRun toFile =
        RunOnTerminal(get + Quoted(LocalPath("b.bin")) + " 2>" + Quoted(LocalPath("b.err")));
    EXPECT_EQ(toFile.status, kExitSuccess) << toFile.shown;
    EXPECT_EQ(ReadWholeFile(LocalPath("b.err")), "");
    EXPECT_TRUE(toFile.shown.starts_with("bytes=2000000 ms=")) << toFile.shown;

    // Now standard output is out of the way, and whatever the terminal shows came from standard
    // error, which -q must leave empty.
    const TerminalRun quiet = RunOnTerminal(Program() + " -q get " + Quoted(Url("big.bin")) + " " +
                                            Quoted(LocalPath("c.bin")) + " >/dev/null");
    EXPECT_EQ(quiet.status, kExitSuccess) << quiet.shown;
    EXPECT_EQ(quiet.shown, "");
}

// Asked on the terminal, the typing not shown.
TEST_F(CliTerminalTest, PasswordIsAskedOnTheTerminalWithoutEcho) {
    // The child inherits the environment of the test process, so the variable is unset in the
    // shell before the program starts; otherwise it could answer in place of the prompt.
    const std::string command =
        "unset " + std::string(kPasswordVariable) + "; " + Program() + " ls " + Quoted(UserUrl(""));
    // The newline is the Enter key: the terminal hands the line to the program only then.
    const TerminalRun run = RunOnTerminal(command, "Password for alice at 127.0.0.1: ", "secret\n");
    EXPECT_EQ(run.status, kExitSuccess) << run.shown;
    // The terminal's own echo would land in the same text as the output, so this finds the
    // password whoever showed it.
    EXPECT_EQ(run.shown.find("secret"), std::string::npos) << run.shown;

    // A wrong answer must fail, which shows that the typed text is what logs in and that no other
    // password is used.
    const TerminalRun wrong = RunOnTerminal(command, "Password for alice at 127.0.0.1: ", "wrong\n");
    EXPECT_EQ(wrong.status, kExitLogin) << wrong.shown;
}

} // namespace
} // namespace lumo::cli
