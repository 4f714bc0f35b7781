// The user's situation: the driver behind a firewall that lets no connection in, as behind a home router.
//
// The test makes two network namespaces of its own, inside a user namespace, so it needs no privilege
// where the system allows them: the server's, where this test runs again with pyftpdlib or vsftpd on
// 192.0.2.1, and the driver's, joined to it by a veth pair (192.0.2.2), whose nftables firewall takes only
// what belongs to connections made from inside. Neither namespace has any other interface or route, so
// nothing reaches or leaves the machine. The driver's namespace goes with the process that holds it, the
// server's with the test process. Active mode fails within the time-outs; passive mode lists, downloads
// and uploads byte-exact. Where namespaces are not allowed, or a tool is missing, the test is skipped and
// says why.
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/pyftpd_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/vsftpd_server.h"
#include "tools/lumoftp_cli/cli_commands.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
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
using lumo::test::ServerKind;
using lumo::test::WriteWholeFile;

constexpr const char* kInsideVariable = "LUMO_FIREWALL_TEST_INSIDE";
constexpr const char* kServerAddress = "192.0.2.1";
constexpr const char* kDriverAddress = "192.0.2.2";
constexpr int kCommandWaitMs = 60000;
constexpr int kTimeOutSeconds = 3;

// Lets out what the driver's own connections bring back, and nothing that comes on its own.
constexpr const char* kFirewall = R"(table inet lumo_firewall {
    chain input {
        type filter hook input priority 0; policy drop;
        iif "lo" accept
        ct state established,related accept
    }
}
)";

struct Finished {
    int status = -1;    // the exit status, -1 when the command did not end by itself
    std::string output; // standard output and standard error
};

// Runs a command (searched on PATH) with its output collected, for at most `waitMs`.
Finished RunCommand(const std::vector<std::string>& argv, int waitMs = kCommandWaitMs) {
    Finished finished;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return finished;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    // The output ends when the command (and whatever it started) has gone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        ended = count <= 0;
        if (count > 0)
            finished.output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeFds[0]);
    int status = 0;
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        finished.output += "\n(killed: it did not end within " + std::to_string(waitMs) + " ms)";
        return finished;
    }
    waitpid(pid, &status, 0);
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv)
        line += (line.empty() ? "" : " ") + arg;
    return line;
}

bool OnPath(const std::string& tool) {
    return RunCommand({"sh", "-c", "command -v " + tool}).status == 0;
}

std::string NetworkNamespace(pid_t pid) {
    char target[128] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/ns/net";
    return readlink(link.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

// The driver's namespace: held by a process of its own that ends when this object goes (or when the test
// process dies, which closes the pipe the holder reads).
class DriverNamespace {
public:
    DriverNamespace() {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            execlp("unshare", "unshare", "--net", "--", "sh", "-c", "echo ready && exec cat",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        holdOpen_ = input[1];
        // "ready" comes once the holder is in its new namespace.
        pollfd readable{output[0], POLLIN, 0};
        char word[8] = {};
        if (poll(&readable, 1, kCommandWaitMs) == 1 && read(output[0], word, sizeof word - 1) > 0)
            ready_ = std::string(word) == "ready\n" && NetworkNamespace(pid_) != NetworkNamespace(getpid());
        close(output[0]);
    }
    ~DriverNamespace() {
        if (holdOpen_ >= 0)
            close(holdOpen_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    DriverNamespace(const DriverNamespace&) = delete;
    DriverNamespace& operator=(const DriverNamespace&) = delete;

    bool Ready() const { return ready_; }
    // The command, run inside the namespace.
    std::vector<std::string> Inside(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"nsenter", "--target", std::to_string(pid_), "--net", "--"});
        return argv;
    }
    std::string Pid() const { return std::to_string(pid_); }

private:
    pid_t pid_ = -1;
    int holdOpen_ = -1;
    bool ready_ = false;
};

std::string ServerKindOf(const testing::TestParamInfo<ServerKind>& info) {
    return lumo::test::ServerKindName(info.param);
}

class CliBehindFirewall : public testing::TestWithParam<ServerKind> {
protected:
    // Runs a set-up command; fails the test with its output unless it succeeds.
    void Must(const std::vector<std::string>& argv) {
        const Finished finished = RunCommand(argv);
        ASSERT_EQ(finished.status, 0) << CommandLine(argv) << "\n" << finished.output;
    }
    void JoinNamespaces() {
        ASSERT_TRUE(driver_.Ready()) << "the driver's network namespace was not made";
        Must({"ip", "link", "set", "lo", "up"});
        Must({"ip", "link", "add", "lumo-server", "type", "veth", "peer", "name", "lumo-driver", "netns",
              driver_.Pid()});
        Must({"ip", "address", "add", std::string(kServerAddress) + "/24", "dev", "lumo-server"});
        Must({"ip", "link", "set", "lumo-server", "up"});
        Must(driver_.Inside({"ip", "link", "set", "lo", "up"}));
        Must(driver_.Inside(
            {"ip", "address", "add", std::string(kDriverAddress) + "/24", "dev", "lumo-driver"}));
        Must(driver_.Inside({"ip", "link", "set", "lumo-driver", "up"}));
        std::string error;
        ASSERT_TRUE(scratch_.Create("lumo-firewall-", &error)) << error;
        const std::string rules = scratch_.Path() + "/firewall.nft";
        ASSERT_TRUE(WriteWholeFile(rules, kFirewall));
        const Finished loaded = RunCommand(driver_.Inside({"nft", "-f", rules}));
        if (loaded.status != 0)
            GTEST_SKIP() << "skipped: this system does not let the test load an nftables firewall in a "
                            "namespace of its own: "
                         << loaded.output;
    }
    void StartServer() {
        lumo::test::FtpServerOptions options;
        options.address = kServerAddress;
        if (GetParam() == ServerKind::PyFtpd)
            server_ = std::make_unique<lumo::test::PyFtpdServer>(options);
        else
            server_ = std::make_unique<lumo::test::VsftpdServer>(options);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
    }
    std::string Url(const std::string& path) const {
        return "ftp://anonymous:" + server_->AnonymousPassword() + "@" + kServerAddress + ":" +
               std::to_string(server_->Port()) + "/" + path;
    }
    // The driver, in its namespace behind the firewall.
    Finished Driver(std::vector<std::string> args) const {
        args.insert(args.begin(), {LUMO_CLI_PROGRAM, "--timeout", std::to_string(kTimeOutSeconds)});
        return RunCommand(driver_.Inside(args));
    }
    std::string Local(const std::string& name) const { return scratch_.Path() + "/" + name; }
    std::string Served(const std::string& name) const { return server_->RootDir() + "/" + name; }

    DriverNamespace driver_;
    lumo::test::TempDir scratch_;
    std::unique_ptr<lumo::test::RealFtpServer> server_;
};

// Outside: the same test again, in a user namespace with a network namespace of its own.
void RunInsideNewNamespaces() {
    for (const char* tool : {"unshare", "nsenter", "ip", "nft"}) {
        if (!OnPath(tool))
            GTEST_SKIP() << "skipped: " << tool << " is not installed (tools/install-deps.sh installs it)";
    }
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    setenv(kInsideVariable, "1", 1);
    const Finished inside = RunCommand({"unshare", "--user", "--map-root-user", "--net", "--", self,
                                        "--gtest_filter=" + filter, "--gtest_color=no"},
                                       4 * kCommandWaitMs);
    unsetenv(kInsideVariable);
    if (inside.output.find("unshare failed") != std::string::npos ||
        inside.output.find("cannot open /proc/self/uid_map") != std::string::npos)
        GTEST_SKIP() << "skipped: this system does not allow user and network namespaces: " << inside.output;
    if (inside.output.find("[  SKIPPED ]") != std::string::npos && inside.status == 0)
        GTEST_SKIP() << inside.output;
    EXPECT_EQ(inside.status, 0) << inside.output;
    EXPECT_NE(inside.output.find("[  PASSED  ] 1 test"), std::string::npos) << inside.output;
}

TEST_P(CliBehindFirewall, ActiveModeFailsWithinTheTimeOutsAndPassiveModeWorks) {
    if (!std::getenv(kInsideVariable)) {
        RunInsideNewNamespaces();
        return;
    }
    ASSERT_NO_FATAL_FAILURE(JoinNamespaces());
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // Only what the test made: the loopback and the pair, one route between the two ends.
    const Finished links = RunCommand({"ip", "-o", "link", "show"});
    EXPECT_EQ(links.output.find("lumo-server"), links.output.rfind("lumo-server")) << links.output;
    EXPECT_EQ(RunCommand({"sh", "-c", "ip -o link show | wc -l"}).output, "2\n") << links.output;
    EXPECT_EQ(RunCommand({"ip", "route", "show", "default"}).output, "");

    mkdir(Served("dir").c_str(), 0755);
    const std::string down = PatternBytes(3 * 1024 * 1024 + 17, 41);
    const std::string up = PatternBytes(1024 * 1024 + 3, 42);
    ASSERT_TRUE(WriteWholeFile(Served("dir/down.bin"), down));
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), up));

    // The server's connection back is dropped at the firewall: the driver gives up after its time-out.
    const Finished active = Driver({"--active", "ls", Url("dir/")});
    EXPECT_EQ(active.status, kExitTransfer) << active.output;
    EXPECT_NE(active.output.find("lumoftp-cli: no reply from 192.0.2.1 port " +
                                 std::to_string(server_->Port()) + " within 3 seconds (error 8)"),
              std::string::npos)
        << active.output;

    const Finished listed = Driver({"ls", Url("dir/")});
    ASSERT_EQ(listed.status, kExitSuccess) << listed.output;
    EXPECT_TRUE(listed.output.starts_with("f\tdown.bin\t" + std::to_string(down.size()) + "\t"))
        << listed.output;

    const Finished got = Driver({"get", Url("dir/down.bin"), Local("down.bin")});
    ASSERT_EQ(got.status, kExitSuccess) << got.output;
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("down.bin")), down));

    const Finished put = Driver({"--passive", "put", Local("up.bin"), Url("dir/up.bin")});
    ASSERT_EQ(put.status, kExitSuccess) << put.output;
    EXPECT_TRUE(SameBytes(ReadWholeFile(Served("dir/up.bin")), up));
}

INSTANTIATE_TEST_SUITE_P(Servers, CliBehindFirewall, lumo::test::BothServers(), ServerKindOf);

} // namespace
} // namespace lumo::cli
