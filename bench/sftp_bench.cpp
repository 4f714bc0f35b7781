// SftpConnection headless on a QCoreApplication, and the driver (lumoftp-cli, beside this program's folder
// in tools/) that runs it, against OpenSSH's `sftp` client and curl (libssh2), on the same private sshd on
// 127.0.0.1 (the test fixture tests/support/sshd_server.h), the same file both ways:
//
//   download: the server's file into a local file, each client in turn;
//   upload:   the local file to the server, each client in turn.
//
// Rounds are interleaved: each round runs every client once per direction, in an order that turns from
// round to round. Every figure is the whole run of a client (its start, the SSH handshake, the login and
// the transfer) on the wall clock; our engine's also counts a fresh connection and login. Every copy is
// compared with the original before its time counts. It prints the load average before and after, each
// round's seconds, the medians, MB/s and the ratios (the client's median time / the engine's, and / the
// driver's: above 1 ours is faster).
// Sizes by environment: LUMO_BENCH_MIB (1024), LUMO_BENCH_ROUNDS (5); LUMO_BENCH_CLIENTS (a list of
// "lumo", "cli", "sftp", "curl"; all by default) runs only those, for a profile of one; LUMO_BENCH_DELAY_MS
// puts the latency relay (bench/latency_relay*, beside this program, --raw) between every client and the
// server, with that delay each way.
#include "sftp/sftp_connection.h"
#include "tests/support/child_process.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/sshd_server.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lumo;
using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 1800000;

int EnvNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

[[noreturn]] void Die(const std::string& why) {
    std::fprintf(stderr, "sftp_bench: %s\n", why.c_str());
    std::exit(1);
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

void WriteRandomFile(const fs::path& path, std::int64_t bytes) {
    std::mt19937_64 generator(20240611);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block((1 << 20) / 8);
    while (bytes > 0) {
        for (auto& word : block)
            word = generator();
        const std::int64_t now = std::min<std::int64_t>(bytes, 1 << 20);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(now));
        bytes -= now;
    }
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    std::vector<char> one(1 << 20), two(1 << 20);
    while (first && second) {
        first.read(one.data(), static_cast<std::streamsize>(one.size()));
        second.read(two.data(), static_cast<std::streamsize>(two.size()));
        if (first.gcount() != second.gcount() ||
            !std::equal(one.begin(), one.begin() + first.gcount(), two.begin()))
            return false;
    }
    return first.eof() && second.eof();
}

// Runs a program to its end, its output thrown away, with `home` as its HOME where given; the seconds it
// took.
double RunProgram(const std::vector<std::string>& argv, const std::string& home = {}) {
    const auto start = Clock::now();
    std::fflush(stdout); // the child must not print what is buffered here
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::freopen("/dev/null", "r", stdin);
        std::freopen("/dev/null", "w", stdout);
        if (!home.empty())
            ::setenv("HOME", home.c_str(), 1);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Die(argv[0] + " failed (status " + std::to_string(status) + ")");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Setup {
    test::SshdServer& server;
    std::uint16_t port; // where the clients connect: the server's, or the relay's in front of it
    fs::path work;
    fs::path original;   // the local file uploaded
    fs::path remoteFile; // the server's copy downloaded, as the server names it
    std::string knownHosts;
    fs::path driver;        // lumoftp-cli
    std::string driverHome; // a HOME whose ~/.ssh/known_hosts holds the server's key
};

// A fresh connection, a login and one transfer; the seconds of the whole.
double OurRun(const Setup& setup, bool download, const fs::path& local, const std::string& remote) {
    const auto start = Clock::now();
    SftpConnection connection;
    connection.SetHost(setup.server.Address());
    connection.SetPort(setup.port);
    connection.SetUserName(setup.server.UserName());
    connection.SetSshDirectory(setup.server.ClientSshDir());
    connection.SetAgentSocket("");
    connection.SetKnownHostsFile(setup.knownHosts);
    int completions = 0;
    const SftpConnection::TNotifyEvent done = {
        [](void* count, SftpConnection*) { ++*static_cast<int*>(count); }, &completions};
    connection.OnLoggedIn = done;
    connection.OnFileReceived = done;
    connection.OnFileStored = done;
    connection.OnSftpQuit = done;
    if (!connection.Login() || !test::PumpUntil([&] { return completions > 0; }, kTimeoutMs) ||
        !connection.Connected())
        Die("our login failed: " + connection.LastErrorText());
    connection.SetLocalFile(local.string());
    connection.SetRemoteFile(remote);
    if (download)
        connection.RetrieveFile(false);
    else
        connection.StoreFile(false);
    if (!test::PumpUntil([&] { return completions > 1; }, kTimeoutMs) || !connection.Success())
        Die("our transfer failed: " + connection.LastErrorText());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    connection.Quit();
    test::PumpUntil([&] { return completions > 2; }, 10000);
    return seconds;
}

// The driver as a script runs it: quiet, the key given, the server known from ~/.ssh/known_hosts.
double DriverRun(const Setup& setup, bool download, const fs::path& local, const std::string& remote) {
    // An absolute path: "/" written %2F.
    const std::string url = "sftp://" + setup.server.UserName() + "@" + setup.server.Address() + ":" +
                            std::to_string(setup.port) + "/%2F" + remote.substr(1);
    std::vector<std::string> argv = {setup.driver.string(), "-q", "--no-progress", "--identity",
                                     setup.server.ClientSshDir() + "/id_ed25519"};
    if (download)
        argv.insert(argv.end(), {"get", url, local.string()});
    else
        argv.insert(argv.end(), {"put", local.string(), url});
    return RunProgram(argv, setup.driverHome);
}

double SftpRun(const Setup& setup, bool download, const fs::path& local, const std::string& remote) {
    const fs::path batch = setup.work / "sftp-batch";
    std::ofstream(batch) << (download ? "get " + remote + " " + local.string()
                                      : "put " + local.string() + " " + remote)
                         << "\n";
    return RunProgram({"/usr/bin/sftp", "-q", "-F", (setup.work / "ssh_config").string(), "-P",
                       std::to_string(setup.port), "-b", batch.string(),
                       setup.server.UserName() + "@" + setup.server.Address()});
}

double CurlRun(const Setup& setup, bool download, const fs::path& local, const std::string& remote,
               const std::string& hostKeySha256) {
    const std::string url = "sftp://" + setup.server.Address() + ":" + std::to_string(setup.port) + remote;
    const std::string key = setup.server.ClientSshDir() + "/id_ed25519";
    std::vector<std::string> argv = {
        "/usr/bin/curl", "-s", "-S",       "-u",         setup.server.UserName() + ":",
        "--key",         key,  "--pubkey", key + ".pub", "--hostpubsha256",
        hostKeySha256};
    if (download) {
        argv.insert(argv.end(), {"-o", local.string(), url});
    } else {
        argv.insert(argv.end(), {"-T", local.string(), url});
    }
    return RunProgram(argv);
}

// The relay in front of the server: the port it listens on, the first line it prints.
std::uint16_t StartRelay(test::ChildProcess& relay, const fs::path& program, const test::SshdServer& server,
                         int delayMs, const std::string& log) {
    std::string error;
    if (!relay.Spawn({program.string(), "--raw", "--delay-ms", std::to_string(delayMs), server.Address(),
                      std::to_string(server.Port())},
                     log, &error))
        Die("latency relay: " + error);
    std::string line;
    char c = 0;
    while (::read(relay.StdoutFd(), &c, 1) == 1 && c != '\n')
        line += c;
    const int port = std::atoi(line.c_str());
    if (port <= 0 || port > 65535)
        Die("latency relay told no port: \"" + line + "\"");
    return static_cast<std::uint16_t>(port);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const int mib = EnvNumber("LUMO_BENCH_MIB", 1024);
    const int rounds = EnvNumber("LUMO_BENCH_ROUNDS", 5);
    const std::int64_t bytes = static_cast<std::int64_t>(mib) * 1024 * 1024;

    test::SshdServer server;
    std::string error;
    if (!server.Start(&error))
        Die("sshd: " + error);
    test::TempDir scratch("lumo-sftp-bench-");
    const int delayMs = EnvNumber("LUMO_BENCH_DELAY_MS", 0);
    test::ChildProcess relay;
    std::uint16_t port = server.Port();
    if (delayMs > 0)
        port = StartRelay(relay, fs::path(argv[0]).parent_path() / "latency-relay", server, delayMs,
                          scratch.Join("relay.log").string());
    Setup setup{server,
                port,
                scratch.Path(),
                fs::path(scratch.Path()) / "original",
                {},
                scratch.Join("known-hosts"),
                fs::absolute(argv[0]).parent_path().parent_path() / "tools" / "lumoftp-cli",
                scratch.Join("home")};
    std::printf("sftp_bench: %d MiB, %d rounds, sshd on %s port %u", mib, rounds, server.Address().c_str(),
                server.Port());
    if (delayMs > 0)
        std::printf(", through the latency relay on port %u, %d ms each way", port, delayMs);
    std::printf("\n");
    WriteRandomFile(setup.original, bytes);
    const fs::path served = fs::path(server.RootDir()) / "source";
    fs::copy_file(setup.original, served);
    server.GiveToServer(served.string());
    setup.remoteFile = served;

    const std::string hostLine =
        "[" + server.Address() + "]:" + std::to_string(setup.port) + " " + server.HostKeyLine();
    std::ofstream(setup.knownHosts) << hostLine << "\n";
    fs::create_directories(fs::path(setup.driverHome) / ".ssh");
    fs::copy_file(setup.knownHosts, fs::path(setup.driverHome) / ".ssh" / "known_hosts");
    std::ofstream(setup.work / "ssh_config")
        << "Host *\n  IdentityFile " << server.ClientSshDir() << "/id_ed25519\n"
        << "  IdentitiesOnly yes\n  UserKnownHostsFile " << setup.knownHosts
        << "\n  StrictHostKeyChecking yes\n  BatchMode yes\n  LogLevel ERROR\n";
    std::string fingerprint;
    {
        // curl takes the host key's SHA-256 in base64, as `ssh-keygen -l` prints it after "SHA256:".
        std::string keygen;
        if (!test::SshdServer::KeygenFingerprint(server.HostKeyPublicFile(), &keygen, &error))
            Die(error);
        const std::size_t start = keygen.find("SHA256:") + 7;
        fingerprint = keygen.substr(start, keygen.find(' ', start) - start);
    }

    struct Client {
        const char* key;
        const char* name;
        std::function<double(bool, const fs::path&, const std::string&)> run;
        std::vector<double> down = {}, up = {};
    };
    std::vector<Client> clients = {
        {"lumo", "lumo SftpConnection",
         [&](bool d, const fs::path& l, const std::string& r) { return OurRun(setup, d, l, r); }},
        {"cli", "lumoftp-cli",
         [&](bool d, const fs::path& l, const std::string& r) { return DriverRun(setup, d, l, r); }},
        {"sftp", "OpenSSH sftp",
         [&](bool d, const fs::path& l, const std::string& r) { return SftpRun(setup, d, l, r); }},
        {"curl", "curl (libssh2)",
         [&](bool d, const fs::path& l, const std::string& r) {
             return CurlRun(setup, d, l, r, fingerprint);
         }},
    };

    if (const char* only = std::getenv("LUMO_BENCH_CLIENTS")) {
        const std::string wanted = only;
        std::erase_if(clients,
                      [&](const Client& client) { return wanted.find(client.key) == std::string::npos; });
        if (clients.empty())
            Die("LUMO_BENCH_CLIENTS names none of lumo, cli, sftp, curl");
    }
    std::printf("load average before: %s\n", LoadAverage().c_str());
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d:", round + 1);
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[(i + static_cast<std::size_t>(round)) % clients.size()];
            const fs::path local = setup.work / "downloaded";
            fs::remove(local);
            client.down.push_back(client.run(true, local, served.string()));
            if (!SameFile(setup.original, local))
                Die(std::string(client.name) + ": the downloaded copy differs");
            const fs::path uploaded = fs::path(server.RootDir()) / "uploaded";
            fs::remove(uploaded);
            client.up.push_back(client.run(false, setup.original, uploaded.string()));
            if (!SameFile(setup.original, uploaded))
                Die(std::string(client.name) + ": the uploaded copy differs");
            std::printf("  %s down %.2f s up %.2f s;", client.name, client.down.back(), client.up.back());
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    std::printf("load average after: %s\n\n", LoadAverage().c_str());

    // The ratios to the engine and to the driver, where they ran (the first client otherwise).
    const auto medians = [&](const char* key) {
        const auto found = std::find_if(clients.begin(), clients.end(),
                                        [&](const Client& client) { return std::string(client.key) == key; });
        const Client& client = found == clients.end() ? clients.front() : *found;
        return std::pair(Median(client.down), Median(client.up));
    };
    const auto [engineDown, engineUp] = medians("lumo");
    const auto [driverDown, driverUp] = medians("cli");
    std::printf("%-22s %8s %10s %8s %10s %12s %12s %12s %12s\n", "client", "down s", "down MB/s", "up s",
                "up MB/s", "down/engine", "up/engine", "down/driver", "up/driver");
    for (const Client& client : clients) {
        const double down = Median(client.down), up = Median(client.up);
        std::printf("%-22s %8.2f %10.1f %8.2f %10.1f %12.2f %12.2f %12.2f %12.2f\n", client.name, down,
                    bytes / down / 1e6, up, bytes / up / 1e6, down / engineDown, up / engineUp,
                    down / driverDown, up / driverUp);
    }
    std::printf("\nratio: the client's median seconds / the engine's or the driver's (above 1: ours is "
                "faster)\n");
    return 0;
}
