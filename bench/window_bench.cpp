// The window against the command-line driver on the same work, in one run, on a private vsftpd on 127.0.0.1:
//
//   1. a listing of a directory of 100,000 entries: lumoftp-cli ls, then the real window (offscreen)
//      connecting from an entry whose initial directory it is, until the listing shows in the remote pane and
//      the engine is idle; the longest stall of the window's event loop is measured alongside;
//      with LIST from vsftpd, then with MLSD from a private pyftpdlib serving a directory of the same shape
//      (full times: the facts read and each time converted to the local zone);
//   2. a local directory of 100,000 files: ls -l of it, then the window's local pane opening it (a double
//      click's work: read, sorted, the directory list rebuilt) until the list has painted;
//   3. a 1 GiB download: lumoftp-cli get, then the window's engine with the progress window open (every
//      block reported to it, as a transfer does).
//
// It prints seconds, the ratio (peer's time / window's time: above 1 the window is faster) and the progress
// window's repaint count. Sizes by environment: LUMO_BENCH_MIB (default 1024), LUMO_BENCH_ENTRIES (100000).
#include "bench/bench_support.h"
#include "stores/password_store.h"
#include "stores/server_list_file.h"
#include "tests/support/pyftpd_server.h"
#include "tests/support/server_entries.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vsftpd_server.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/pane_view.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

namespace {

using namespace lumo;
using namespace lumo::bench;

constexpr int kRounds = 3;

// Counts the paint events of the widget it watches.
struct PaintCounter : QObject {
    int* count;
    explicit PaintCounter(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++*count;
        return false;
    }
};

// The log fed the lines of a listing as they arrive, a few per turn of the event loop.
struct LogCost {
    double seconds = 0;
    double longestTurnMs = 0;
};

LogCost FeedLog(int lines, bool batched) {
    LogView log;
    log.resize(1200, 120);
    log.show();
    LogCost cost;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < lines;) {
        QElapsedTimer turn;
        turn.start();
        for (int k = 0; k < 32 && i < lines; ++k, ++i) {
            const QString line = QStringLiteral("  Receiving listing: %1 bytes").arg(i * 64);
            if (batched)
                log.AppendLine(line);
            else
                log.appendPlainText(line);
        }
        QCoreApplication::processEvents();
        cost.longestTurnMs = std::max(cost.longestTurnMs, turn.nsecsElapsed() / 1e6);
    }
    cost.seconds = clock.nsecsElapsed() / 1e9;
    return cost;
}

double RunDriver(const QString& cli, const QStringList& arguments, const QString& password) {
    return RunProgram(cli, arguments, "LUMOFTP_PASSWORD", password);
}

void MakeManyEntries(const std::string& directory, int entries) {
    std::filesystem::create_directory(directory);
    for (int i = 0; i < entries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/entry%06d.txt", i);
        std::ofstream(directory + name);
    }
}

// One listing through the window: from the double click on its only entry until the remote pane shows
// every entry and the engine is idle (the log holds a line per half second of the listing, and its end).
struct WindowListing {
    bool ok = false;
    double seconds = 0;
    double fillMs = 0;         // the pane's fill from the stored lines
    double longestStallMs = 0; // of the window's event loop, the fill among it
    int logLines = 0;
};

WindowListing ListThroughTheWindow(TForm1& window, int entries) {
    auto* view = window.findChild<PaneView*>("FTPView");
    view->SelectOnly(0);
    // The pane's fill after the listing, timed apart from the listing's arrival.
    struct FillTimer {
        TLumoFtp::TNotifyEvent previous;
        double ms = 0;
    } fill{window.Ftp1().OnListingDone};
    window.Ftp1().OnListingDone = TLumoFtp::TNotifyEvent(
        [](void* context, TLumoFtp* sender) {
            auto* timer = static_cast<FillTimer*>(context);
            QElapsedTimer clock;
            clock.start();
            timer->previous(sender);
            timer->ms = clock.nsecsElapsed() / 1e6;
        },
        &fill);
    QElapsedTimer windowClock;
    windowClock.start();
    QMetaObject::invokeMethod(
        view, [view] { emit view->OpenRequested(); }, Qt::QueuedConnection);
    const Waited listed = RunUntil(
        [&] {
            return !window.ServerListMode() && !window.PaneBusy() && !window.Ftp1().Busy() &&
                   view->ItemCount() >= entries;
        },
        600000);
    WindowListing result;
    result.ok = listed.ok;
    result.seconds = windowClock.nsecsElapsed() / 1e9;
    result.fillMs = fill.ms;
    result.longestStallMs = listed.longestStallMs;
    result.logLines = window.LogPane().document()->blockCount();
    window.Ftp1().OnListingDone = fill.previous;
    return result;
}

// The MLSD listing from pyftpdlib: the driver's, then a window's of its own.
struct MachineListingFigures {
    double cli = 0;
    WindowListing window;
};

std::optional<MachineListingFigures> MachineListings(const QString& cli, const std::string& work,
                                                     int entries) {
    lumo::test::PyFtpdServer server;
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "pyftpdlib did not start: %s\n", error.c_str());
        return std::nullopt;
    }
    MakeManyEntries(server.RootDir() + "/many", entries);
    const QString url = QString("ftp://anonymous@127.0.0.1:%1").arg(server.Port());
    const QString password = QString::fromStdString(server.AnonymousPassword());
    MachineListingFigures figures;
    figures.cli = RunDriver(cli, {"--active", "ls", url + "/many/"}, password);

    // A new entry's listings: machine-readable where offered.
    ServerEntry entry = lumo::test::AnonymousEntry("bench", server.Port(), server.AnonymousPassword());
    entry.Security = ServerSecurity::None;
    entry.Passive = false;
    entry.InitialDir = "/many";
    const std::string folder = work + "/mlsd-list";
    std::filesystem::create_directory(folder);
    const ServerListLocation location(folder, folder, true);
    if (!entry.MachineListings || !SaveServerList({entry}, location).ok)
        return std::nullopt;
    SilentQuestions questions;
    PasswordStore passwords("lumoftp-bench");
    TForm1 window(questions, passwords, location);
    window.resize(1280, 800);
    window.show();
    figures.window = ListThroughTheWindow(window, entries);
    const bool machineReadable = window.Ftp1().ListingMachineReadable();
    window.Ftp1().Quit();
    RunUntil([&] { return !window.Ftp1().FtpConnected(); }, 10000);
    if (!machineReadable) {
        std::fprintf(stderr, "the window did not list with MLSD\n");
        return std::nullopt;
    }
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    PrepareQtEnvironment();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QString cli = DriverPath(argc, argv);
    const int mib = EnvNumber("LUMO_BENCH_MIB", 1024);
    const int entries = EnvNumber("LUMO_BENCH_ENTRIES", 100000);

    lumo::test::VsftpdServer server;
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "vsftpd did not start: %s\n", error.c_str());
        return 1;
    }
    const std::string root = server.RootDir();
    std::printf("Creating a %d MiB file and a directory of %d entries ...\n", mib, entries);
    MakeManyEntries(root + "/many", entries);
    {
        std::ofstream big(root + "/big.bin", std::ios::binary);
        std::mt19937_64 generator(20240601);
        std::vector<std::uint64_t> block((1 << 20) / 8);
        for (int i = 0; i < mib; ++i) {
            for (auto& word : block)
                word = generator();
            big.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
        }
    }
    lumo::test::TempDir work;
    if (!work.Create("window-bench", &error))
        return 1;
    // The local pane opens on the working directory, which holds the local directory of the test.
    const std::string localMany = work.Path() + "/local-many";
    std::filesystem::create_directory(localMany);
    for (int i = 0; i < entries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/file%06d.txt", (i * 7919) % entries);
        std::ofstream(localMany + name);
    }
    if (!QDir::setCurrent(QString::fromStdString(work.Path())))
        return 1;
    const QString url = QString("ftp://anonymous@127.0.0.1:%1").arg(server.Port());
    const QString password = QString::fromStdString(server.AnonymousPassword());

    // 1. The listing.
    const double cliList = RunDriver(cli, {"--active", "ls", url + "/many/"}, password);
    // Before the window logs in to vsftpd, whose idle sessions end after five minutes.
    const std::optional<MachineListingFigures> mlsd = MachineListings(cli, work.Path(), entries);
    if (!mlsd || !mlsd->window.ok) {
        std::fprintf(stderr, "the window did not show the MLSD listing\n");
        return 1;
    }

    ServerEntry entry = lumo::test::AnonymousEntry("bench", server.Port(), server.AnonymousPassword());
    // Active and in clear, as the peers are run; vsftpd offers no MLSD, so the listing is LIST's.
    entry.Security = ServerSecurity::None;
    entry.Passive = false;
    entry.InitialDir = root + "/many";
    const ServerListLocation location(work.Path(), work.Path(), true);
    if (!SaveServerList({entry}, location).ok)
        return 1;
    SilentQuestions questions;
    PasswordStore passwords("lumoftp-bench");
    TForm1 window(questions, passwords, location);
    window.resize(1280, 800);
    window.show();
    const WindowListing listed = ListThroughTheWindow(window, entries);
    if (!listed.ok) {
        std::fprintf(stderr, "the window did not show the listing\n");
        return 1;
    }
    const double windowList = listed.seconds;

    // 2. The local directory: ls -l (which reads and stats every entry, as the pane does), then the pane.
    double lsLocal = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        QProcess ls;
        ls.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        ls.start("ls", {"-l", QString::fromStdString(localMany)});
        if (!ls.waitForFinished(-1) || ls.exitCode() != 0)
            return 1;
        lsLocal = std::min(lsLocal, clock.nsecsElapsed() / 1e9);
    }
    auto* files = window.findChild<PaneView*>("lvLoc");
    double windowLocal = 1e9;
    double localFillMs = 0;
    for (int round = 0; round < kRounds; ++round) {
        int row = -1;
        for (int i = 0; i < files->Model()->rowCount(); ++i) {
            if (files->Model()->index(i, 0).data().toString() == "local-many")
                row = files->Model()->SourceRow(i);
        }
        if (row < 0) {
            std::fprintf(stderr, "the local pane does not show local-many\n");
            return 1;
        }
        files->SelectOnly(row);
        int paints = 0;
        PaintCounter localPaints(&paints);
        files->ActiveView()->viewport()->installEventFilter(&localPaints);
        QElapsedTimer clock;
        clock.start();
        emit files->OpenRequested();
        const double filled = clock.nsecsElapsed() / 1e6;
        const Waited painted = RunUntil([&] { return paints > 0 && files->ItemCount() >= entries; }, 60000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        files->ActiveView()->viewport()->removeEventFilter(&localPaints);
        if (!painted.ok) {
            std::fprintf(stderr, "the local pane did not show the directory\n");
            return 1;
        }
        if (seconds < windowLocal) {
            windowLocal = seconds;
            localFillMs = filled;
        }
        window.findChild<QAbstractButton*>("SpeedButton4")->click(); // back, for the next round
    }

    // 3. The download, with the progress window open.
    const std::string cliCopy = work.Path() + "/cli.bin";
    double cliGet = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        cliGet = std::min(cliGet,
                          RunDriver(cli, {"--active", "get", url + "/big.bin", cliCopy.c_str()}, password));
        if (!SameFile(root + "/big.bin", cliCopy))
            return 1;
        std::filesystem::remove(cliCopy);
    }

    const std::string windowCopy = work.Path() + "/window.bin";
    TLumoFtp& ftp = window.Ftp1();
    window.OpenProgress();
    int repaints = 0;
    PaintCounter counter(&repaints);
    window.Progress()->findChild<QWidget*>("PaintBox1")->installEventFilter(&counter);
    bool received = false;
    const auto previous = ftp.OnFileReceived;
    ftp.OnFileReceived =
        TLumoFtp::TNotifyEvent([](void* flag, TLumoFtp*) { *static_cast<bool*>(flag) = true; }, &received);
    double windowGet = 1e9;
    Waited got;
    int roundRepaints = 0;
    for (int round = 0; round < kRounds; ++round) {
        received = false;
        repaints = 0;
        ftp.SetLocalFile(windowCopy);
        ftp.SetRemoteFile(root + "/big.bin");
        QElapsedTimer getClock;
        getClock.start();
        ftp.RetrieveFile(false);
        const Waited this_round = RunUntil([&] { return received; }, 600000);
        const double seconds = getClock.nsecsElapsed() / 1e9;
        if (!this_round.ok || !SameFile(root + "/big.bin", windowCopy)) {
            std::fprintf(stderr, "the window's download failed\n");
            return 1;
        }
        std::filesystem::remove(windowCopy);
        if (seconds < windowGet) {
            windowGet = seconds;
            got = this_round;
            roundRepaints = repaints;
        }
    }
    ftp.OnFileReceived = previous;
    window.CloseProgress();

    std::printf("\nvsftpd on 127.0.0.1, active mode. ratio = the peer's time / the window's time (above 1: "
                "the window "
                "is faster).\n\n");
    std::printf("%-34s %12s %12s %8s\n", "work", "peer", "window", "ratio");
    std::printf("%-34s %11.3fs %11.3fs %8.2f   (peer: lumoftp-cli ls)\n",
                ("listing of " + std::to_string(entries) + " entries").c_str(), cliList, windowList,
                cliList / windowList);
    std::printf("%-34s %11.3fs %11.3fs %8.2f   (pyftpdlib; peer: lumoftp-cli ls)\n",
                ("MLSD listing of " + std::to_string(entries)).c_str(), mlsd->cli, mlsd->window.seconds,
                mlsd->cli / mlsd->window.seconds);
    std::printf("%-34s %11.3fs %11.3fs %8.2f   (peer: ls -l; best of %d)\n",
                ("local directory of " + std::to_string(entries)).c_str(), lsLocal, windowLocal,
                lsLocal / windowLocal, kRounds);
    std::printf("%-34s %11.3fs %11.3fs %8.2f   (peer: lumoftp-cli get; best of %d)\n",
                ("download of " + std::to_string(mib) + " MiB, progress open").c_str(), cliGet, windowGet,
                cliGet / windowGet, kRounds);
    std::printf(
        "\nlisting: longest stall of the window's event loop %.0f ms, of which the pane's fill from the "
        "stored lines %.0f ms; %d log lines\n",
        listed.longestStallMs, listed.fillMs, listed.logLines);
    std::printf(
        "MLSD listing: longest stall of the window's event loop %.0f ms, of which the pane's fill from "
        "the stored lines (facts read, times made local) %.0f ms; %d log lines\n",
        mlsd->window.longestStallMs, mlsd->window.fillMs, mlsd->window.logLines);
    std::printf("local directory: read, sorted and the directory list rebuilt in %.0f ms, then painted\n",
                localFillMs);
    std::printf(
        "download: %lld bytes; progress strip painted %d times (%.1f per second); longest stall %.0f ms\n",
        static_cast<long long>(ftp.BytesTransferred()), roundRepaints, roundRepaints / windowGet,
        got.longestStallMs);
    const LogCost batched = FeedLog(entries, true);
    const LogCost each = FeedLog(entries, false);
    std::printf(
        "log alone, %d lines arriving 32 per turn of the event loop: batched %.3f s (longest turn %.1f ms), "
        "a document append per line %.3f s (longest turn %.1f ms)\n",
        entries, batched.seconds, batched.longestTurnMs, each.seconds, each.longestTurnMs);
    window.Ftp1().Quit();
    RunUntil([&] { return !window.Ftp1().FtpConnected(); }, 10000);
    return 0;
}
