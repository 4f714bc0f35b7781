// Transfer sets through the real window (offscreen) against a peer on the same work, in one run, on a
// private vsftpd on 127.0.0.1, in active mode:
//
//   1. a tree of 1,000 files of 1 KiB in 20 directories downloaded: lftp's mirror, then the window (the
//      tree selected in the remote pane, the download arrow pressed, until the set has ended);
//   2. the same tree uploaded: lftp's mirror -R, then the window (the tree selected in the local pane);
//   3. a 1 GiB file downloaded: lumoftp-cli get, then the window with its progress window open.
//
// Best of three rounds each; every copy is compared with the original. It prints seconds, the ratio (the
// peer's time / the window's: above 1 the window is faster) and the time per file. The peers' figures
// include starting the process and the login; the window is logged in already. Sizes by environment:
// LUMO_BENCH_FILES (1000), LUMO_BENCH_DIRS (20), LUMO_BENCH_FILE_BYTES (1024), LUMO_BENCH_MIB (1024),
// LUMO_BENCH_ROUNDS (3).
#include "bench/bench_support.h"
#include "stores/password_store.h"
#include "stores/server_list_file.h"
#include "tests/support/server_entries.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vsftpd_server.h"
#include "window/local_pane.h"
#include "window/main_window.h"
#include "window/pane_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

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

// The window and the two panes it shows, driven as a user does.
class WindowDriver {
public:
    WindowDriver(TForm1& window)
        : window_(window), remote_(window.findChild<PaneView*>("FTPView")),
          local_(window.findChild<LocalPane*>("LocalPane")) {}

    bool LogIn() {
        remote_->SelectOnly(0);
        emit remote_->OpenRequested();
        return RunUntil([&] { return !window_.ServerListMode() && Idle() && remote_->ItemCount() > 0; },
                        60000)
            .ok;
    }
    bool ShowRemote(const std::string& directory) {
        window_.Ftp1().ChangeDirectory(directory);
        return RunUntil([&] { return window_.Ftp1().InitialDirectory() == directory && Idle(); }, 60000).ok;
    }
    bool ShowLocal(const fs::path& directory) {
        return local_->SetShownDirectory(QByteArray::fromStdString(directory.string())).Ok();
    }
    // Selects the item with this caption in a pane and presses the arrow towards the other; the seconds
    // until the set has ended.
    double Download(const QString& caption) { return Transfer(remote_, caption, "SpeedButton2"); }
    double Upload(const QString& caption) { return Transfer(local_->lvLoc(), caption, "SpeedButton1"); }

private:
    bool Idle() const { return !window_.PaneBusy() && !window_.Ftp1().Busy() && !window_.AppBusySet(); }
    double Transfer(PaneView* pane, const QString& caption, const char* arrow) {
        int row = -1;
        for (int i = 0; i < pane->Model()->rowCount(); ++i) {
            if (pane->Model()->index(i, 0).data().toString() == caption)
                row = pane->Model()->SourceRow(i);
        }
        if (row < 0) {
            std::fprintf(stderr, "the pane does not show %s\n", caption.toStdString().c_str());
            std::exit(1);
        }
        pane->SelectOnly(row);
        QElapsedTimer clock;
        clock.start();
        window_.findChild<QAbstractButton*>(arrow)->click();
        const Waited ended = RunUntil(
            [&] { return !window_.Transfers().Running() && !window_.Ftp1().Busy() && !window_.PaneBusy(); },
            kTimeoutMs);
        if (!ended.ok) {
            std::fprintf(stderr, "the window's set did not end\n");
            std::exit(1);
        }
        return clock.nsecsElapsed() / 1e9;
    }

    TForm1& window_;
    PaneView* remote_;
    LocalPane* local_;
};

void Check(bool same, const char* what) {
    if (!same) {
        std::fprintf(stderr, "%s: the copy differs from the original\n", what);
        std::exit(1);
    }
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
    std::printf("Creating a tree of %d files of %d bytes in %d directories and a %d MiB file ...\n", files,
                fileBytes, directories, mib);
    std::mt19937_64 generator(20240601);
    const fs::path tree = root / "down" / "tree";
    for (int i = 0; i < files; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "dir%02d/file%04d.bin", i % directories, i);
        fs::create_directories((tree / name).parent_path());
        WriteRandomFile(tree / name, fileBytes, generator);
    }
    WriteRandomFile(root / "big.bin", static_cast<std::int64_t>(mib) << 20, generator);
    // The upload's source: the same tree on the local disk.
    fs::create_directories(workDir / "src");
    fs::copy(tree, workDir / "src" / "tree", fs::copy_options::recursive);
    for (const char* made : {"local", "lftp", "big", "cli"})
        fs::create_directories(workDir / made);
    fs::create_directories(root / "up");
    if (!QDir::setCurrent(QString::fromStdString(workDir.string())))
        return 1;

    const QString token = QString::fromStdString(server.AnonymousPassword());
    const QString lftpOpen = QString("set ftp:passive-mode off; set ftp:ssl-allow no; set net:max-retries 1; "
                                     "open -u anonymous,%1 -p %2 127.0.0.1; ")
                                 .arg(token)
                                 .arg(server.Port());
    const auto lftp = [&](const QString& commands) {
        return RunProgram("lftp", {"-c", lftpOpen + commands});
    };

    ServerEntry entry = lumo::test::AnonymousEntry("bench", server.Port(), server.AnonymousPassword());
    // Active and in clear, as the peers are run.
    entry.Security = ServerSecurity::None;
    entry.Passive = false;
    entry.InitialDir = (root / "down").string();
    entry.LocalDir = (workDir / "local").string();
    const ServerListLocation location(workDir.string(), workDir.string(), true);
    if (!SaveServerList({entry}, location).ok)
        return 1;
    SilentQuestions questions;
    PasswordStore passwords("lumoftp-bench");
    TForm1 window(questions, passwords, location);
    window.resize(1280, 800);
    window.show();
    WindowDriver driver(window);
    if (!driver.LogIn()) {
        std::fprintf(stderr, "the window did not log in\n");
        return 1;
    }

    double lftpDown = 1e9, windowDown = 1e9, lftpUp = 1e9, windowUp = 1e9, cliGet = 1e9, windowGet = 1e9;
    // Every data connection leaves a socket waiting out its close on this machine, which makes the next
    // ports slower to find: who goes first changes from round to round.
    const auto inTurn = [](int round, const std::function<void()>& peer, const std::function<void()>& ours) {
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
                    lftpDown, lftp(QString("mirror %1 %2")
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
                lftpUp = std::min(lftpUp,
                                  lftp(QString("mirror -R %1 %2")
                                           .arg(QString::fromStdString((workDir / "src" / "tree").string()),
                                                QString::fromStdString((target / "tree").string()))));
                Check(SameTree(workDir / "src" / "tree", target / "tree"), "lftp mirror -R");
            },
            [&] {
                const fs::path target = root / "up" / ("window" + std::to_string(round));
                fs::create_directories(target);
                Check(driver.ShowRemote(target.string()) && driver.ShowLocal(workDir / "src"), "the panes");
                windowUp = std::min(windowUp, driver.Upload("tree"));
                Check(SameTree(workDir / "src" / "tree", target / "tree"), "the window's upload");
            });

        // 3. The large file.
        inTurn(
            round,
            [&] {
                const fs::path copy = workDir / "cli" / "big.bin";
                cliGet = std::min(
                    cliGet, RunProgram(cli,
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

    std::printf("\nvsftpd on 127.0.0.1, active mode, best of %d. ratio = the peer's time / the window's time "
                "(above 1: the window is faster).\n\n",
                rounds);
    std::printf("%-40s %10s %10s %7s %12s\n", "work", "peer", "window", "ratio", "window/file");
    const auto row = [&](const std::string& what, double peer, double ours, const char* peerName, int count) {
        std::printf("%-40s %9.3fs %9.3fs %7.2f %10.2fms   (peer: %s)\n", what.c_str(), peer, ours,
                    peer / ours, ours * 1000 / count, peerName);
    };
    const std::string treeName =
        "tree of " + std::to_string(files) + " files, " + std::to_string(directories) + " dirs";
    row(treeName + ", down", lftpDown, windowDown, "lftp mirror", files);
    row(treeName + ", up", lftpUp, windowUp, "lftp mirror -R", files);
    row("download of " + std::to_string(mib) + " MiB", cliGet, windowGet, "lumoftp-cli get", 1);
    std::printf("\nThe peers' times include starting the process and the login; the window's begin at the "
                "arrow and end when the set has ended.\n");
    window.Ftp1().Quit();
    RunUntil([&] { return !window.Ftp1().FtpConnected(); }, 10000);
    return 0;
}
