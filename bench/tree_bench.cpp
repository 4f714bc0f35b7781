// Transfer sets through the real window (offscreen) against peers on the same work, in one run, on a
// private vsftpd on 127.0.0.1. Parts (LUMO_BENCH_PARTS, a list; all by default):
//
//   active: in active mode, best of LUMO_BENCH_ROUNDS (3) rounds, the window over its browsing connection:
//     1. a tree of 1,000 files of 1 KiB in 20 directories downloaded: lftp's mirror, then the window (the
//        tree selected in the remote pane, the download arrow pressed, until the set has ended);
//     2. the same tree uploaded: lftp's mirror -R, then the window (the tree selected in the local pane);
//     3. a 1 GiB file downloaded: lumoftp-cli get, then the window with its progress window open.
//   latency: passive, through the latency relay (LUMO_BENCH_DELAY_MS, 20 each way), a tree of 300 files of
//     1 KiB in 10 directories down and up: the window with an entry of Connections=4 and of Connections=0,
//     lftp's mirror and mirror --parallel=4; the commands each sends per file, from their transcripts.
//   loopback: passive, no relay: the same tree and the 1 GiB download, the window with Connections=2
//     against Connections=0.
//   browse: the 1 GiB download with Connections=2 while the remote pane changes folder again and again:
//     each change's time until the listing shows, and the download's time against the same alone.
//
// The new parts run LUMO_BENCH_LATENCY_ROUNDS (3) interleaved rounds, the clients in an order that turns
// from round to round, and print medians. Every copy is compared with the original. The peers' figures
// include starting the process and the login; the window is logged in already (its transfer connections
// log in within the set). Sizes by environment: LUMO_BENCH_FILES (1000), LUMO_BENCH_DIRS (20),
// LUMO_BENCH_FILE_BYTES (1024), LUMO_BENCH_MIB (1024), LUMO_BENCH_SMALL_FILES (300),
// LUMO_BENCH_SMALL_DIRS (10).
#include "bench/bench_support.h"
#include "stores/password_store.h"
#include "stores/server_list_file.h"
#include "tests/support/server_entries.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vsftpd_server.h"
#include "window/local_pane.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/pane_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace lumo;
using namespace lumo::bench;

constexpr int kTimeoutMs = 1800000;

void WriteRandomFile(const fs::path& path, std::int64_t bytes, std::mt19937_64& generator) {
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

void WriteTree(const fs::path& tree, int files, int directories, int fileBytes, std::mt19937_64& generator) {
    for (int i = 0; i < files; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "dir%02d/file%04d.bin", i % directories, i);
        fs::create_directories((tree / name).parent_path());
        WriteRandomFile(tree / name, fileBytes, generator);
    }
}

void Check(bool same, const char* what) {
    if (!same) {
        std::fprintf(stderr, "%s: the copy differs from the original\n", what);
        std::exit(1);
    }
}

// A command the client sent, as the log shows it (a transfer connection's line after its number): a verb in
// capitals, alone or before a space.
bool IsCommand(const QString& line) {
    static const QRegularExpression command("^(\\[[0-9]+\\] )?[A-Z]{3,4}( |$)");
    return command.match(line).hasMatch();
}

// The window and the two panes it shows, driven as a user does.
class WindowDriver {
public:
    WindowDriver(TForm1& window)
        : window_(window), remote_(window.findChild<PaneView*>("FTPView")),
          local_(window.findChild<LocalPane*>("LocalPane")) {}

    // Opens the server entry of this name from the server list.
    bool LogIn(const QString& entry) {
        remote_->SelectOnly(RowOf(remote_, entry));
        emit remote_->OpenRequested();
        return RunUntil([&] { return !window_.ServerListMode() && Idle() && remote_->ItemCount() > 0; },
                        60000)
            .ok;
    }
    bool ShowRemote(const std::string& directory) {
        window_.Ftp1().ChangeDirectory(directory);
        return RunUntil([&] { return Shows(directory) && Idle(); }, 60000).ok;
    }
    bool ShowLocal(const fs::path& directory) {
        return local_->SetShownDirectory(QByteArray::fromStdString(directory.string())).Ok();
    }
    // Selects the item with this caption in a pane and presses the arrow towards the other; the seconds
    // until the set has ended.
    double Download(const QString& caption) { return Transfer(remote_, caption, "SpeedButton2"); }
    double Upload(const QString& caption) { return Transfer(local_->lvLoc(), caption, "SpeedButton1"); }

    // Starts a download and returns at once; Ended() tells when its set has ended.
    void StartDownload(const QString& caption) { Press(remote_, caption, "SpeedButton2"); }
    bool Ended() const {
        return !window_.Transfers().Running() && !window_.QueueBusy() && QueueDone() &&
               !window_.Ftp1().Busy() && !window_.PaneBusy();
    }
    // Changes the remote folder as the browsing connection does for a double click; the seconds until the
    // pane shows its listing.
    double Browse(const std::string& directory) {
        QElapsedTimer clock;
        clock.start();
        window_.Ftp1().ChangeDirectory(directory);
        if (!RunUntil(
                 [&] {
                     return Shows(directory) && remote_->ItemCount() > 0 && !window_.Ftp1().Busy() &&
                            !window_.PaneBusy();
                 },
                 60000)
                 .ok) {
            std::fprintf(stderr, "the pane did not show %s\n", directory.c_str());
            std::exit(1);
        }
        return clock.nsecsElapsed() / 1e9;
    }
    // The commands in the log so far, of every connection.
    int CommandsLogged() const {
        const QStringList lines = window_.LogPane().Lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), IsCommand));
    }

private:
    // The queue is idle also between a set's steps, while a connection logs in: its rows tell the end.
    bool QueueDone() const {
        const std::vector<TransferRow>& rows = window_.QueuedTransfers().Rows();
        return std::none_of(rows.begin(), rows.end(), [](const TransferRow& row) {
            return row.transfer.state == QueueState::Queued || row.transfer.state == QueueState::InTransit;
        });
    }
    bool Idle() const { return !window_.PaneBusy() && !window_.Ftp1().Busy() && !window_.AppBusySet(); }
    bool Shows(const std::string& directory) const { return window_.Ftp1().InitialDirectory() == directory; }
    static int RowOf(PaneView* pane, const QString& caption) {
        for (int i = 0; i < pane->Model()->rowCount(); ++i) {
            if (pane->Model()->index(i, 0).data().toString() == caption)
                return pane->Model()->SourceRow(i);
        }
        std::fprintf(stderr, "the pane does not show %s\n", caption.toStdString().c_str());
        std::exit(1);
    }
    void Press(PaneView* pane, const QString& caption, const char* arrow) {
        pane->SelectOnly(RowOf(pane, caption));
        window_.findChild<QAbstractButton*>(arrow)->click();
    }
    double Transfer(PaneView* pane, const QString& caption, const char* arrow) {
        QElapsedTimer clock;
        clock.start();
        Press(pane, caption, arrow);
        if (!RunUntil([&] { return Ended(); }, kTimeoutMs).ok) {
            std::fprintf(stderr, "the window's set did not end\n");
            std::exit(1);
        }
        return clock.nsecsElapsed() / 1e9;
    }

    TForm1& window_;
    PaneView* remote_;
    LocalPane* local_;
};

// A window logged in to one server entry of the list.
struct LoggedInWindow {
    LoggedInWindow(UserQuestions& questions, PasswordStore& passwords, const ServerListLocation& location)
        : window(questions, passwords, location), driver(window) {
        window.resize(1280, 800);
        window.show();
    }
    TForm1 window;
    WindowDriver driver;
};

// The latency relay (bench/README.md) in a process of its own, in FTP mode, before the server.
class Relay {
public:
    bool Start(int delayMs, std::uint16_t serverPort) {
        const QString program = QCoreApplication::applicationDirPath() + "/latency-relay";
        process_.start(program, {"--ftp", "--delay-ms", QString::number(delayMs), "127.0.0.1",
                                 QString::number(serverPort)});
        if (!RunUntil([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                      30000)
                 .ok ||
            !process_.canReadLine())
            return false;
        port_ = static_cast<std::uint16_t>(process_.readLine().trimmed().toUInt());
        return port_ != 0;
    }
    std::uint16_t Port() const { return port_; }
    // Stops it; what it carried.
    QString Stop() {
        process_.terminate();
        process_.waitForFinished(30000);
        return QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
    }

private:
    QProcess process_;
    std::uint16_t port_ = 0;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each client's seconds and commands per round of one piece of work.
struct Figures {
    std::vector<double> seconds;
    std::vector<int> commands;
    double MedianSeconds() const { return Median(seconds); }
    double MedianCommands() const { return Median(std::vector<double>(commands.begin(), commands.end())); }
};

// The commands lftp's transcript (debug level 9) holds: the lines of what it sent.
int CommandsInLftpTranscript(const fs::path& transcript) {
    std::ifstream in(transcript);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("---> ") != std::string::npos)
            ++count;
    }
    return count;
}

bool Wanted(const std::string& parts, const char* part) {
    return parts == "all" || ("," + parts + ",").find(std::string(",") + part + ",") != std::string::npos;
}

} // namespace

int main(int argc, char** argv) {
    PrepareQtEnvironment();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QString cli = DriverPath(argc, argv);
    const int files = EnvNumber("LUMO_BENCH_FILES", 1000);
    const int directories = std::max(1, EnvNumber("LUMO_BENCH_DIRS", 20));
    const int fileBytes = EnvNumber("LUMO_BENCH_FILE_BYTES", 1024);
    const int mib = EnvNumber("LUMO_BENCH_MIB", 1024);
    const int rounds = std::max(1, EnvNumber("LUMO_BENCH_ROUNDS", 3));
    const int smallFiles = EnvNumber("LUMO_BENCH_SMALL_FILES", 300);
    const int smallDirectories = std::max(1, EnvNumber("LUMO_BENCH_SMALL_DIRS", 10));
    const int latencyRounds = std::max(1, EnvNumber("LUMO_BENCH_LATENCY_ROUNDS", 3));
    const int delayMs = EnvNumber("LUMO_BENCH_DELAY_MS", 20);
    const char* partsVariable = std::getenv("LUMO_BENCH_PARTS");
    const std::string parts = partsVariable && *partsVariable ? partsVariable : "all";

    lumo::test::VsftpdServer server;
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "vsftpd did not start: %s\n", error.c_str());
        return 1;
    }
    const fs::path root = server.RootDir();
    lumo::test::TempDir work;
    if (!work.Create("tree-bench", &error))
        return 1;
    const fs::path workDir = work.Path();
    std::printf(
        "Creating a tree of %d files of %d bytes in %d directories, one of %d files in %d and a %d MiB "
        "file ...\n",
        files, fileBytes, directories, smallFiles, smallDirectories, mib);
    std::mt19937_64 generator(20240601);
    const fs::path tree = root / "down" / "tree";
    const fs::path smallTree = root / "small" / "tree";
    WriteTree(tree, files, directories, fileBytes, generator);
    WriteTree(smallTree, smallFiles, smallDirectories, fileBytes, generator);
    WriteRandomFile(root / "big.bin", static_cast<std::int64_t>(mib) << 20, generator);
    // Folders to browse while the large file comes.
    for (const char* folder : {"a", "b"}) {
        fs::create_directories(root / "browse" / folder);
        for (int i = 0; i < 20; ++i)
            WriteRandomFile(root / "browse" / folder / ("f" + std::to_string(i)), 0, generator);
    }
    // The uploads' sources: the same trees on the local disk.
    fs::create_directories(workDir / "src");
    fs::copy(tree, workDir / "src" / "tree", fs::copy_options::recursive);
    fs::create_directories(workDir / "small-src");
    fs::copy(smallTree, workDir / "small-src" / "tree", fs::copy_options::recursive);
    for (const char* made : {"local", "lftp", "big", "cli"})
        fs::create_directories(workDir / made);
    fs::create_directories(root / "up");
    if (!QDir::setCurrent(QString::fromStdString(workDir.string())))
        return 1;

    Relay relay;
    if (Wanted(parts, "latency") && !relay.Start(delayMs, server.Port())) {
        std::fprintf(stderr, "the latency relay did not start\n");
        return 1;
    }

    const QString token = QString::fromStdString(server.AnonymousPassword());
    const auto lftpOpen = [&](bool passive, std::uint16_t port) {
        return QString("set ftp:passive-mode %1; set ftp:ssl-allow no; set net:max-retries 1; "
                       "open -u anonymous,%2 -p %3 127.0.0.1; ")
            .arg(passive ? "on" : "off", token)
            .arg(port);
    };
    const auto lftp = [&](const QString& commands) {
        return RunProgram("lftp", {"-c", lftpOpen(false, server.Port()) + commands});
    };

    // The entries: the browsing connection in active mode as before, and in passive mode through the relay
    // and on loopback with and without transfer connections.
    const auto entryFor = [&](const std::string& name, std::uint16_t port, bool passive, int connections) {
        ServerEntry entry = lumo::test::AnonymousEntry(name, port, server.AnonymousPassword());
        entry.Security = ServerSecurity::None;
        entry.Passive = passive;
        entry.Connections = connections;
        entry.InitialDir = root.string();
        entry.LocalDir = (workDir / "local").string();
        return entry;
    };
    std::vector<ServerEntry> entries = {entryFor("bench", server.Port(), false, 0),
                                        entryFor("loop0", server.Port(), true, 0),
                                        entryFor("loop2", server.Port(), true, 2)};
    if (Wanted(parts, "latency")) {
        entries.push_back(entryFor("relay0", relay.Port(), true, 0));
        entries.push_back(entryFor("relay4", relay.Port(), true, 4));
    }
    entries[0].InitialDir = (root / "down").string();
    const ServerListLocation location(workDir.string(), workDir.string(), true);
    if (!SaveServerList(entries, location).ok)
        return 1;
    SilentQuestions questions;
    PasswordStore passwords("lumoftp-bench");
    std::map<std::string, std::unique_ptr<LoggedInWindow>> windows;
    // A window logged in afresh to the entry: the server ends a session idle for five minutes, and a round
    // of the other clients takes longer.
    const auto loggedIn = [&](const std::string& name) -> WindowDriver& {
        std::unique_ptr<LoggedInWindow>& logged = windows[name];
        if (logged) {
            logged->window.Ftp1().Quit();
            RunUntil([&] { return !logged->window.Ftp1().FtpConnected(); }, 10000);
        }
        logged = std::make_unique<LoggedInWindow>(questions, passwords, location);
        if (!logged->driver.LogIn(QString::fromStdString(name))) {
            std::fprintf(stderr, "the window did not log in to %s\n", name.c_str());
            std::exit(1);
        }
        return logged->driver;
    };
    WindowDriver& driver = loggedIn("bench");

    if (Wanted(parts, "active")) {
        double lftpDown = 1e9, windowDown = 1e9, lftpUp = 1e9, windowUp = 1e9, cliGet = 1e9, windowGet = 1e9;
        // Every data connection leaves a socket waiting out its close on this machine, which makes the next
        // ports slower to find: who goes first changes from round to round.
        const auto inTurn = [](int round, const std::function<void()>& peer,
                               const std::function<void()>& ours) {
            if (round % 2 == 0) {
                peer();
                ours();
            } else {
                ours();
                peer();
            }
        };
        for (int round = 0; round < rounds; ++round) {
            // 1. The tree downloaded.
            inTurn(
                round,
                [&] {
                    fs::remove_all(workDir / "lftp" / "tree");
                    lftpDown = std::min(
                        lftpDown,
                        lftp(QString("mirror %1 %2")
                                 .arg(QString::fromStdString(tree.string()),
                                      QString::fromStdString((workDir / "lftp" / "tree").string()))));
                    Check(SameTree(tree, workDir / "lftp" / "tree"), "lftp mirror");
                },
                [&] {
                    fs::remove_all(workDir / "local" / "tree");
                    Check(driver.ShowRemote((root / "down").string()) && driver.ShowLocal(workDir / "local"),
                          "the panes");
                    windowDown = std::min(windowDown, driver.Download("tree"));
                    Check(SameTree(tree, workDir / "local" / "tree"), "the window's download");
                });

            // 2. The tree uploaded, each time into a directory of its own.
            inTurn(
                round,
                [&] {
                    const fs::path target = root / "up" / ("lftp" + std::to_string(round));
                    lftpUp = std::min(
                        lftpUp, lftp(QString("mirror -R %1 %2")
                                         .arg(QString::fromStdString((workDir / "src" / "tree").string()),
                                              QString::fromStdString((target / "tree").string()))));
                    Check(SameTree(workDir / "src" / "tree", target / "tree"), "lftp mirror -R");
                },
                [&] {
                    const fs::path target = root / "up" / ("window" + std::to_string(round));
                    fs::create_directories(target);
                    Check(driver.ShowRemote(target.string()) && driver.ShowLocal(workDir / "src"),
                          "the panes");
                    windowUp = std::min(windowUp, driver.Upload("tree"));
                    Check(SameTree(workDir / "src" / "tree", target / "tree"), "the window's upload");
                });

            // 3. The large file.
            inTurn(
                round,
                [&] {
                    const fs::path copy = workDir / "cli" / "big.bin";
                    cliGet = std::min(
                        cliGet,
                        RunProgram(cli,
                                   {"--active", "get",
                                    QString("ftp://anonymous@127.0.0.1:%1/big.bin").arg(server.Port()),
                                    QString::fromStdString(copy.string())},
                                   "LUMOFTP_PASSWORD", token));
                    Check(SameFile(root / "big.bin", copy), "lumoftp-cli get");
                    fs::remove(copy);
                },
                [&] {
                    Check(driver.ShowRemote(root.string()) && driver.ShowLocal(workDir / "big"), "the panes");
                    windowGet = std::min(windowGet, driver.Download("big.bin"));
                    Check(SameFile(root / "big.bin", workDir / "big" / "big.bin"),
                          "the window's download of big.bin");
                    fs::remove(workDir / "big" / "big.bin");
                });
        }

        std::printf(
            "\nvsftpd on 127.0.0.1, active mode, best of %d. ratio = the peer's time / the window's time "
            "(above 1: the window is faster).\n\n",
            rounds);
        std::printf("%-40s %10s %10s %7s %12s\n", "work", "peer", "window", "ratio", "window/file");
        const auto row = [&](const std::string& what, double peer, double ours, const char* peerName,
                             int count) {
            std::printf("%-40s %9.3fs %9.3fs %7.2f %10.2fms   (peer: %s)\n", what.c_str(), peer, ours,
                        peer / ours, ours * 1000 / count, peerName);
        };
        const std::string treeName =
            "tree of " + std::to_string(files) + " files, " + std::to_string(directories) + " dirs";
        row(treeName + ", down", lftpDown, windowDown, "lftp mirror", files);
        row(treeName + ", up", lftpUp, windowUp, "lftp mirror -R", files);
        row("download of " + std::to_string(mib) + " MiB", cliGet, windowGet, "lumoftp-cli get", 1);
        std::printf(
            "\nThe peers' times include starting the process and the login; the window's begin at the "
            "arrow and end when the set has ended.\n");
        std::fflush(stdout);
    }

    // The new parts: each client's work as a function of the round, its figures by name.
    struct Client {
        std::string name;
        std::function<std::pair<double, int>(int round)> run; // seconds, commands sent
    };
    std::map<std::string, Figures> figures;
    int uploads = 0; // each upload into a folder of its own
    const auto windowTree = [&](const std::string& entry, bool down) {
        return [&, entry, down](int) -> std::pair<double, int> {
            WindowDriver& window = loggedIn(entry);
            const int before = window.CommandsLogged();
            double seconds = 0;
            if (down) {
                const fs::path target = workDir / ("down-" + entry);
                fs::remove_all(target);
                fs::create_directories(target);
                Check(window.ShowRemote((root / "small").string()) && window.ShowLocal(target), "the panes");
                seconds = window.Download("tree");
                Check(SameTree(smallTree, target / "tree"), "the window's download");
            } else {
                const fs::path target = root / "up" / ("small-" + std::to_string(++uploads));
                fs::create_directories(target);
                Check(window.ShowRemote(target.string()) && window.ShowLocal(workDir / "small-src"),
                      "the panes");
                seconds = window.Upload("tree");
                Check(SameTree(workDir / "small-src" / "tree", target / "tree"), "the window's upload");
            }
            return {seconds, window.CommandsLogged() - before};
        };
    };
    const auto lftpTree = [&](const QString& mirror, bool down) {
        return [&, mirror, down](int) -> std::pair<double, int> {
            const fs::path transcript = workDir / "lftp-transcript.txt";
            fs::remove(transcript);
            const QString debug = QString("debug -o %1 9; ").arg(QString::fromStdString(transcript.string()));
            fs::path source = smallTree, target = workDir / "lftp-small";
            if (down) {
                fs::remove_all(target);
            } else {
                source = workDir / "small-src" / "tree";
                target = root / "up" / ("small-" + std::to_string(++uploads));
            }
            const double seconds = RunProgram(
                "lftp",
                {"-c", debug + lftpOpen(true, relay.Port()) +
                           QString("%1%2 %3 %4")
                               .arg(mirror, down ? "" : " -R", QString::fromStdString(source.string()),
                                    QString::fromStdString((down ? target : target / "tree").string()))});
            Check(SameTree(down ? smallTree : source, down ? target : target / "tree"), "lftp's mirror");
            return {seconds, CommandsInLftpTranscript(transcript)};
        };
    };
    const auto windowBig = [&](const std::string& entry) {
        return [&, entry](int) -> std::pair<double, int> {
            WindowDriver& window = loggedIn(entry);
            Check(window.ShowRemote(root.string()) && window.ShowLocal(workDir / "big"), "the panes");
            const double seconds = window.Download("big.bin");
            Check(SameFile(root / "big.bin", workDir / "big" / "big.bin"),
                  "the window's download of big.bin");
            fs::remove(workDir / "big" / "big.bin");
            return {seconds, 0};
        };
    };
    std::vector<double> browseTimes;
    // The large file with Connections=2 while the browsing connection changes folder, again and again.
    const auto browsing = [&](int) -> std::pair<double, int> {
        WindowDriver& window = loggedIn("loop2");
        Check(window.ShowRemote(root.string()) && window.ShowLocal(workDir / "big"), "the panes");
        QElapsedTimer clock;
        clock.start();
        window.StartDownload("big.bin");
        for (int i = 0; !window.Ended(); ++i)
            browseTimes.push_back(window.Browse((root / "browse" / (i % 2 == 0 ? "a" : "b")).string()));
        const double seconds = clock.nsecsElapsed() / 1e9;
        Check(SameFile(root / "big.bin", workDir / "big" / "big.bin"), "the download while browsing");
        fs::remove(workDir / "big" / "big.bin");
        return {seconds, 0};
    };

    std::vector<Client> clients;
    if (Wanted(parts, "latency")) {
        for (const bool down : {true, false}) {
            const std::string way = down ? " down" : " up";
            clients.push_back({"relay: window, Connections=4" + way, windowTree("relay4", down)});
            clients.push_back({"relay: window, Connections=0" + way, windowTree("relay0", down)});
            clients.push_back({"relay: lftp mirror" + way, lftpTree("mirror", down)});
            clients.push_back(
                {"relay: lftp mirror --parallel=4" + way, lftpTree("mirror --parallel=4", down)});
        }
    }
    if (Wanted(parts, "loopback")) {
        for (const bool down : {true, false}) {
            const std::string way = down ? " down" : " up";
            clients.push_back({"loopback: window, Connections=2" + way, windowTree("loop2", down)});
            clients.push_back({"loopback: window, Connections=0" + way, windowTree("loop0", down)});
        }
    }
    if (Wanted(parts, "loopback") || Wanted(parts, "browse")) {
        clients.push_back({"loopback: window, Connections=2, big file", windowBig("loop2")});
        clients.push_back({"loopback: window, Connections=0, big file", windowBig("loop0")});
    }
    if (Wanted(parts, "browse"))
        clients.push_back({"loopback: Connections=2, big file, browsing", browsing});

    for (int round = 0; round < latencyRounds && !clients.empty(); ++round) {
        // The order turns from round to round, so what else the machine does falls on all alike.
        for (std::size_t i = 0; i < clients.size(); ++i) {
            const Client& client = clients[(i + static_cast<std::size_t>(round)) % clients.size()];
            const auto [seconds, commands] = client.run(round);
            figures[client.name].seconds.push_back(seconds);
            figures[client.name].commands.push_back(commands);
            std::printf("round %d  %-48s %8.3fs  %6d commands\n", round + 1, client.name.c_str(), seconds,
                        commands);
            std::fflush(stdout);
        }
    }

    if (!clients.empty()) {
        std::printf("\nMedians of %d interleaved rounds; %d files of %d bytes in %d directories, %d MiB; the "
                    "relay %d ms each way.\n\n",
                    latencyRounds, smallFiles, fileBytes, smallDirectories, mib, delayMs);
        std::printf("%-48s %9s %9s %13s\n", "client", "seconds", "ms/file", "commands/file");
        for (const Client& client : clients) {
            const Figures& got = figures[client.name];
            const bool isTree = client.name.find("big file") == std::string::npos;
            if (isTree)
                std::printf("%-48s %8.3fs %9.1f %13.2f\n", client.name.c_str(), got.MedianSeconds(),
                            got.MedianSeconds() * 1000 / smallFiles, got.MedianCommands() / smallFiles);
            else
                std::printf("%-48s %8.3fs %8.0f MB/s\n", client.name.c_str(), got.MedianSeconds(),
                            (static_cast<double>(mib) * 1048576 / 1e6) / got.MedianSeconds());
        }
        // A target of 0: for reference only.
        const auto ratio = [&](const std::string& peer, const std::string& ours, double target) {
            if (figures.count(peer) == 0 || figures.count(ours) == 0)
                return;
            const double value = figures[peer].MedianSeconds() / figures[ours].MedianSeconds();
            std::printf("%-80s %6.2f", (ours + " against " + peer).c_str(), value);
            if (target > 0)
                std::printf(" (target: at least %.2f) %s", target, value >= target ? "met" : "NOT met");
            std::printf("\n");
        };
        std::printf("\nratio = the other's time / the first's (above 1: the first is faster)\n");
        for (const char* way : {" down", " up"}) {
            const std::string w = way;
            ratio("relay: lftp mirror" + w, "relay: window, Connections=4" + w, 3.0);
            ratio("relay: lftp mirror --parallel=4" + w, "relay: window, Connections=4" + w, 1.0);
            ratio("relay: window, Connections=0" + w, "relay: window, Connections=4" + w, 0.0);
            ratio("loopback: window, Connections=0" + w, "loopback: window, Connections=2" + w, 1.0);
        }
        ratio("loopback: window, Connections=0, big file", "loopback: window, Connections=2, big file", 1.0);
        if (!browseTimes.empty()) {
            std::printf("download alone / while browsing (target: at least 0.90): %.2f\n",
                        figures["loopback: window, Connections=2, big file"].MedianSeconds() /
                            figures["loopback: Connections=2, big file, browsing"].MedianSeconds());
            std::vector<double> sorted = browseTimes;
            std::sort(sorted.begin(), sorted.end());
            std::printf(
                "folder changes while the download ran: %zu; until the listing showed: median %.1f ms, "
                "90th percentile %.1f ms, longest %.1f ms (target: within 100 ms)\n",
                sorted.size(), Median(sorted) * 1000, sorted[sorted.size() * 9 / 10] * 1000,
                sorted.back() * 1000);
        }
    }
    if (Wanted(parts, "latency"))
        std::printf("\n%s\n", relay.Stop().toStdString().c_str());
    for (auto& named : windows) {
        TForm1& window = named.second->window;
        window.Ftp1().Quit();
        RunUntil([&] { return !window.Ftp1().FtpConnected(); }, 10000);
    }
    return 0;
}
