// "Run" on a local file, without a shell and without a command line: an executable program (execute
// permission and a program's first bytes, "\x7fELF" or "#!") is started on its own, with no arguments, in
// the shown directory; any other file goes to the desktop's default application. The outcome says whether
// something started, and why not, for the log; the window stays usable either way.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace lumo {

class RunLauncher {
public:
    // Opens a document with its default application; true when that worked.
    using DocumentOpener = std::function<bool(const QUrl&)>;

    struct Outcome {
        bool started = false;
        QString message; // for the log: what started, or why nothing did
    };

    // By default documents go to QDesktopServices.
    RunLauncher();
    explicit RunLauncher(DocumentOpener openDocument);

    // Runs or opens directory/name (file-system bytes).
    Outcome Run(const QByteArray& directory, const QByteArray& name) const;

    // Whether the file would be started as a program.
    static bool IsProgram(const QByteArray& path);

private:
    DocumentOpener openDocument_;
};

} // namespace lumo
