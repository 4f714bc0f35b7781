// Times the panes with 100,000 items, offscreen: a listing parsed into the remote pane's model, sorted by
// the pane order and painted in the details view, and a directory of 100,000 files read into the local
// pane's model and painted in the small-icon view; then a full re-sort, scrolling page by page, switching
// the view style, and opening a 300 MiB file in the text viewer.
//
//   pane-bench [--entries N] [--ftp PORT PASSWORD DIRECTORY] [--part remote|local|view]
//
// With --ftp the listing comes from an anonymous FTP server on 127.0.0.1 through the engine (received,
// then parsed and shown); otherwise the program makes up a listing of the same shape. bench/pane_bench.sh
// runs it against a private vsftpd beside curl listing the same directory.
#include "dialogs/text_viewer.h"
#include "ftp/listing_parser.h"
#include "tools/lumoftp_cli/cli_session.h"
#include "window/local_dir_model.h"
#include "window/pane_view.h"
#include "window/remote_list_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumo {
namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // The filter runs before the widget's own handler, so the count rises just before the
            // painting; processEvents returns after it.
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs the event loop until the list has painted once more: delayed layouts, then one frame.
void ShowNow(PaneView& pane) {
    static PaintCounter counter;
    // The active view is asked for on each call, because a change of style may have put another
    // one in its place.
    QWidget* viewport = pane.ActiveView()->viewport();
    viewport->removeEventFilter(&counter);
    viewport->installEventFilter(&counter);
    const int before = counter.count;
    viewport->update();
    const Clock::time_point start = Clock::now();
    // The limit of 5000 ms keeps a viewport that gets no paint event from hanging the program;
    // such a step then shows up as about 5000 ms. The loop does not sleep between turns, so no
    // waiting time is added to the figures.
    while (counter.count == before && MillisecondsSince(start) < 5000) {
        QApplication::processEvents();
    }
}

// A listing shaped like vsftpd's, in a scrambled order, one in ten entries a directory.
std::vector<std::string> MadeUpListing(int entries) {
    std::vector<std::string> lines;
    // One more than the entries, for the "total" line that opens the listing.
    lines.reserve(static_cast<std::size_t>(entries) + 1);
    lines.push_back("total " + std::to_string(entries));
    // The fixed seed gives the same listing on every run, so figures from different runs can be
    // compared.
    unsigned state = 20240601;
    char line[160];
    for (int i = 0; i < entries; ++i) {
        // Unsigned arithmetic wraps by definition, which this generator relies on.
        state = state * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after short cycles, so eight are dropped. The
        // remainder stays below 1000000 and fits the six digits of the name; the same id can come
        // up more than once.
        const unsigned id = (state >> 8) % 1000000u;
        const bool directory = i % 10 == 0;
        // The largest size is 999999 * 7 = 6999993, within the eight columns, and a whole line
        // takes about 70 of the 160 characters. Odd ids get a capital letter, so the sort meets
        // names in mixed case.
        std::snprintf(line, sizeof line, "%s    1 1000     1000     %8u Jan 05 12:00 %s%06u%s",
                      directory ? "drwxr-xr-x" : "-rw-r--r--", directory ? 4096u : id * 7u,
                      (id & 1) ? "Entry" : "entry", id, directory ? "" : ".txt");
        lines.emplace_back(line);
    }
    return lines;
}

struct ScrollFigures {
    double meanMs = 0;
    double maxMs = 0;
    int pages = 0;
};

// Scrolls from the top to the end in `steps` jumps, painting after each.
ScrollFigures Scroll(PaneView& pane, int steps) {
    QAbstractItemView* view = pane.ActiveView();
    // A view that lays its items out in columns has no vertical range and scrolls sideways, so the
    // horizontal bar is taken then.
    QScrollBar* bar =
        view->verticalScrollBar()->maximum() > 0 ? view->verticalScrollBar() : view->horizontalScrollBar();
    ScrollFigures figures;
    double total = 0;
    for (int step = 1; step <= steps; ++step) {
        const Clock::time_point start = Clock::now();
        // With a maximum of 1000 and 200 steps the jumps land on 5, 10 and so on up to exactly
        // 1000. The product is formed in 64 bits: at 200 steps a maximum above 10737418 would
        // overflow an int. The maximum is read anew each time, as a paint may have changed the
        // layout.
        bar->setValue(static_cast<int>(static_cast<qint64>(bar->maximum()) * step / steps));
        ShowNow(pane);
        const double ms = MillisecondsSince(start);
        total += ms;
        figures.maxMs = std::max(figures.maxMs, ms);
        ++figures.pages;
    }
    // With no steps the divisor is 1 and the mean stays 0.
    figures.meanMs = total / std::max(1, figures.pages);
    return figures;
}

void PrintScroll(const char* what, const ScrollFigures& figures) {
    std::printf("  scroll, %-12s %4d jumps: mean %6.2f ms, worst %6.2f ms per painted page\n", what,
                figures.pages, figures.meanMs, figures.maxMs);
}

void PrintStyleSwitches(PaneView& pane) {
    // Details comes last, so the pane is left in that style for whatever the caller does next.
    const struct {
        PaneView::ViewStyle style;
        const char* name;
    } styles[] = {{PaneView::ViewStyle::LargeIcons, "large icons"},
                  {PaneView::ViewStyle::SmallIcons, "small icons"},
                  {PaneView::ViewStyle::List, "list"},
                  {PaneView::ViewStyle::Details, "details"}};
    std::printf("  switch to");
    for (const auto& entry : styles) {
        // The time covers both the switch itself and the first frame in the new style.
        const Clock::time_point start = Clock::now();
        pane.SetViewStyle(entry.style);
        ShowNow(pane);
        std::printf("  %s %.1f ms", entry.name, MillisecondsSince(start));
    }
    std::printf("\n");
}

struct Window {
    Window() {
        top.resize(1280, 800);
        pane = new PaneView(&top);
        // No layout manages the pane, so it is given the window's size by hand.
        pane->resize(top.size());
        top.show();
        // A window paints only once it is exposed; waiting here keeps the cost of showing it out
        // of the later timings.
        while (top.windowHandle() == nullptr || !top.windowHandle()->isExposed()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }
    QWidget top;
    // Owned by `top` as its child, which deletes it.
    PaneView* pane;
};

// A null port selects the made-up listing; with a port, `entries` is not used. The result serves
// as the exit code of the program.
int RemoteListing(int entries, const char* port, const char* password, const char* directory) {
    std::vector<std::string> lines;
    TFTPServerType serverType = TFTPServerType::ftpstUNIX;
    double receivedMs = 0;
    if (port != nullptr) {
        cli::CliSession session(nullptr);
        cli::SessionLogin login;
        login.password = password;
        login.host = "127.0.0.1";
        login.port = static_cast<std::uint16_t>(std::atoi(port));
        if (!session.Login(login) || !session.ChangeDirectory(directory)) {
            std::fprintf(stderr, "pane-bench: %s\n", session.FailureText().c_str());
            return 1;
        }
        // The clock starts after the login and the change of directory, so only the listing itself
        // is counted.
        const Clock::time_point start = Clock::now();
        if (!session.ListDirectory()) {
            std::fprintf(stderr, "pane-bench: %s\n", session.FailureText().c_str());
            return 1;
        }
        receivedMs = MillisecondsSince(start);
        lines = session.ListingLines();
        serverType = session.ServerType();
        session.Quit();
    } else {
        lines = MadeUpListing(entries);
    }

    {
        // The parser alone, for scale.
        const Clock::time_point start = Clock::now();
        ListingParser parser;
        TListingEntry entry;
        int accepted = 0;
        for (const std::string& line : lines) {
            // Refused lines are not counted, so the number of entries can be lower than the number
            // of lines.
            accepted += parser.ParseListingLine(serverType, line, entry) ? 1 : 0;
        }
        std::printf("remote pane: %d listing lines, %d entries, %s\n", static_cast<int>(lines.size()),
                    accepted,
                    port != nullptr ? "received from vsftpd on 127.0.0.1 through the engine" : "made up");
        std::printf("  parser alone                       %8.1f ms\n", MillisecondsSince(start));
    }

    Window window;
    RemoteListModel model;
    PaneSortProxy proxy;
    proxy.setSourceModel(&model);
    window.pane->SetModel(&proxy);
    window.pane->SetViewStyle(PaneView::ViewStyle::Details);
    window.pane->SetColumnWidths(120, 75, 150);
    // The empty pane is painted once before the clock starts, so first-time layout work does not
    // count towards the fill.
    ShowNow(*window.pane);

    const Clock::time_point fillStart = Clock::now();
    // Filling and painting are timed apart: the model and proxy do their work inside this call,
    // and the frame follows in ShowNow.
    model.ShowListing(serverType, lines);
    const double filledMs = MillisecondsSince(fillStart);
    const Clock::time_point paintStart = Clock::now();
    ShowNow(*window.pane);
    const double paintedMs = MillisecondsSince(paintStart);
    if (port != nullptr) {
        std::printf("  received (LIST to listing done)    %8.1f ms\n", receivedMs);
    }
    std::printf("  parsed, filled and sorted          %8.1f ms\n", filledMs);
    std::printf("  first paint, details view          %8.1f ms\n", paintedMs);
    // For a made-up listing the receiving time is 0, so the total is then only the fill and the
    // paint.
    std::printf("  total                              %8.1f ms   (target: under 1500 ms)\n",
                receivedMs + filledMs + paintedMs);

    const Clock::time_point sortStart = Clock::now();
    // Column -1 puts a Qt sort proxy back into source order; without it the next sort could find
    // its order already in place and do nothing.
    proxy.sort(-1);
    proxy.sort(PaneItemModel::FilenameColumn);
    ShowNow(*window.pane);
    std::printf("  full re-sort and paint             %8.1f ms\n", MillisecondsSince(sortStart));
    PrintScroll("details", Scroll(*window.pane, 200));
    PrintStyleSwitches(*window.pane);
    // The style switches ended in details, so the list style has to be set again before its
    // scrolling is timed.
    window.pane->SetViewStyle(PaneView::ViewStyle::List);
    PrintScroll("list", Scroll(*window.pane, 200));
    return 0;
}

int LocalDirectory(int entries) {
    // Removes the directory and its contents when the function returns, on the failure path too.
    QTemporaryDir scratch;
    const QByteArray directory = QFile::encodeName(scratch.path());
    for (int i = 0; i < entries; ++i) {
        // Multiplying by 7919 scrambles the order of the names: entry 1 gets 7919, entry 13 gets
        // 102947 % 100000 = 2947. As 7919 and 100000 share no factor, each number below 100000
        // comes up once with the default count.
        const QByteArray path =
            directory + "/" + (i % 10 == 0 ? "Dir" : "file") + QByteArray::number(i * 7919 % entries);
        // A failed creat hands -1 to close, which fails as well, so one comparison covers both
        // calls.
        if (i % 10 == 0 ? ::mkdir(path.constData(), 0755) != 0
                        : ::close(::creat(path.constData(), 0644)) != 0) {
            std::perror("pane-bench: making the directory");
            return 1;
        }
    }
    std::printf("local pane: a directory of %d entries (one in ten a directory)\n", entries);

    Window window;
    LocalDirModel model;
    PaneSortProxy proxy;
    proxy.setSourceModel(&model);
    window.pane->SetModel(&proxy);
    // No style is set, so the pane is measured in the one it starts with; this paint of the empty
    // pane stays outside the timing.
    ShowNow(*window.pane);

    const Clock::time_point start = Clock::now();
    model.FillLocalList(directory);
    const double filledMs = MillisecondsSince(start);
    const Clock::time_point paintStart = Clock::now();
    ShowNow(*window.pane);
    const double paintedMs = MillisecondsSince(paintStart);
    std::printf("  read, filled and sorted            %8.1f ms\n", filledMs);
    std::printf("  first paint, small icons           %8.1f ms\n", paintedMs);
    std::printf("  total                              %8.1f ms   (target: under 1000 ms)\n",
                filledMs + paintedMs);
    PrintScroll("small icons", Scroll(*window.pane, 200));
    PrintStyleSwitches(*window.pane);
    return 0;
}

int ViewHugeFile() {
    QTemporaryDir scratch;
    const QByteArray path = QFile::encodeName(scratch.path()) + "/huge.bin";
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
    // ftruncate only sets the length, 300 * 1048576 = 314572800 bytes, which then read as zeros
    // without having been written.
    if (fd < 0 || ::ftruncate(fd, qint64(300) << 20) != 0) {
        std::perror("pane-bench: making the file");
        return 1;
    }
    ::close(fd);
    // The clock starts before the viewer is constructed, so building the window counts as part of
    // opening.
    const Clock::time_point start = Clock::now();
    TextViewer viewer;
    if (!viewer.Open(path)) {
        std::fprintf(stderr, "pane-bench: %s\n", qPrintable(viewer.ErrorText()));
        return 1;
    }
    viewer.show();
    QApplication::processEvents();
    // repaint draws at once instead of queueing an update, so the time below includes a finished
    // frame.
    viewer.repaint();
    std::printf("text viewer: a 300 MiB file of zero bytes (each shown as \\x00)\n");
    std::printf("  opened and painted                 %8.1f ms   (%s)\n", MillisecondsSince(start),
                qPrintable(viewer.Note()));
    return 0;
}

} // namespace
} // namespace lumo

int main(int argc, char** argv) {
    // Both environment variables are read while QApplication is constructed, so they must be set
    // before it.
    qputenv("QT_NO_GLIB", "1");
    // A platform chosen by the caller is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    int entries = 100000;
    const char* port = nullptr;
    const char* password = nullptr;
    const char* directory = nullptr;
    std::string part;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--entries" && i + 1 < argc) {
            entries = std::atoi(argv[++i]);
        } else if (argument == "--ftp" && i + 3 < argc) {
            port = argv[++i];
            password = argv[++i];
            directory = argv[++i];
        } else if (argument == "--part" && i + 1 < argc) {
            part = argv[++i];
        } else {
            std::fprintf(stderr, "usage: pane-bench [--entries N] [--ftp PORT PASSWORD DIRECTORY] "
                                 "[--part remote|local|view]\n");
            return 2;
        }
    }
    // Without --part every benchmark runs. They run in a fixed order, and the first to fail ends
    // the program with its code.
    const auto runs = [&part](const char* name) { return part.empty() || part == name; };
    if (runs("remote")) {
        if (const int failed = lumo::RemoteListing(entries, port, password, directory)) {
            return failed;
        }
    }
    if (runs("local")) {
        if (const int failed = lumo::LocalDirectory(entries)) {
            return failed;
        }
    }
    return runs("view") ? lumo::ViewHugeFile() : 0;
}
