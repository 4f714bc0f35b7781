/*
 * Support for benchmarks that drive a window without a user: it prepares Qt's environment, turns
 * the event loop while measuring its stalls, times other programs and compares their results on
 * disk. PrepareQtEnvironment must run before the application object is created, and RunUntil after
 * it. SameTree compares names first and leaves the contents to SameFile.
 */
#include "bench/bench_support.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace lumo::bench {

namespace fs = std::filesystem;

// The closing callback runs before this returns, so whatever waits for the message goes on without
// a user. It may be empty.
void SilentQuestions::ShowMessage(const QString&, const QString& text, MessageIcon, Answered<> closed) {
    std::fprintf(stderr, "message: %s\n", text.toStdString().c_str());
    if (closed)
        closed();
}

int EnvNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

void PrepareQtEnvironment() {
    qputenv("QT_NO_GLIB", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString DriverPath(int argc, char** argv) {
    return QFileInfo(argc > 1 ? argv[1] : QString("build/bench/tools/lumoftp-cli")).absoluteFilePath();
}

// done() is asked before the loop, at each tick and once more at the end, so it should be cheap
// and bear repeated calls. A handler that blocks the loop for 80 ms holds the tick back as long,
// and the gap shows up as the longest stall.
Waited RunUntil(const std::function<bool()>& done, int timeoutMs) {
    Waited waited;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceTick;
    sinceTick.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        waited.longestStallMs = std::max(waited.longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    tick.start(5);
    // A condition that already holds returns without waiting for the first tick.
    if (!done())
        loop.exec();
    waited.ok = done();
    waited.seconds = clock.nsecsElapsed() / 1e9;
    return waited;
}

double RunProgram(const QString& program, const QStringList& arguments, const QString& name,
                  const QString& value) {
    QProcess process;
    if (!name.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(name, value);
        process.setProcessEnvironment(environment);
    }
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    // There is no time limit. A program that could not start also ends up here, and the exit code
    // means something only after a normal exit, so it is asked last.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", program.toStdString().c_str(),
                     arguments.join(' ').toStdString().c_str(), process.readAllStandardError().constData());
        std::exit(1);
    }
    return clock.nsecsElapsed() / 1e9;
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y)
        return false;
    std::vector<char> bx(1 << 20), by(1 << 20);
    while (x && y) {
        // The last read usually falls short and sets the fail bit, but gcount() still tells how
        // much arrived; files of different length differ there at the latest.
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() || !std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin()))
            return false;
    }
    // The loop also stops at a read error, which leaves the end-of-file bit unset and so does not
    // pass as equality.
    return x.eof() && y.eof();
}

bool SameTree(const fs::path& a, const fs::path& b) {
    const auto names = [](const fs::path& root) {
        std::vector<std::string> found;
        std::error_code error;
        // Paths are relative so that the two roots can be compared, and the slash tells a
        // directory from a file of the same name.
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
            found.push_back(fs::relative(it->path(), root).string() + (it->is_directory() ? "/" : ""));
        // Directory iteration has no fixed order; without sorting, equal trees could look
        // different.
        std::sort(found.begin(), found.end());
        // A tree that cannot be listed becomes the one name "?". If both fail, the names match,
        // and SameFile then has to open that name in each.
        return error ? std::vector<std::string>{"?"} : found;
    };
    const std::vector<std::string> expected = names(a);
    if (expected != names(b))
        return false;
    return std::all_of(expected.begin(), expected.end(), [&](const std::string& name) {
        return name.back() == '/' || SameFile(a / name, b / name);
    });
}

} // namespace lumo::bench
