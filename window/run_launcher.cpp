/*
 * Starts a local file as a detached program or hands it to a document opener, and reports the
 * result as a message. Run first rules out paths that cannot be examined, directories and names Qt
 * cannot carry exactly, then lets IsProgram choose between the two ways. The opener is injectable,
 * so the document branch can be exercised without a desktop.
 */
#include "window/run_launcher.h"

#include "session/local_file_ops.h"
#include "session/remote_name.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The path as Qt's APIs take it, when the conversion keeps every byte.
bool AsQtPath(const QByteArray& path, QString& qtPath) {
    // Bytes that don't fit the encoding would come back changed, and Qt would then act on a
    // different name from the one checked.
    qtPath = QFile::decodeName(path);
    return QFile::encodeName(qtPath) == path;
}

} // namespace

RunLauncher::RunLauncher() : openDocument_([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

RunLauncher::RunLauncher(DocumentOpener openDocument) : openDocument_(std::move(openDocument)) {}

bool RunLauncher::IsProgram(const QByteArray& path) {
    // O_NONBLOCK keeps a FIFO without a writer from stalling the call, and O_CLOEXEC keeps the
    // descriptor out of started programs.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    char magic[4] = {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const ssize_t got = regular ? ::read(fd, magic, sizeof magic) : 0;
    ::close(fd);
    if (!regular || ::access(path.constData(), X_OK) != 0) {
        return false;
    }
    // The execute bit alone says little: on some file systems every file has it.
    constexpr char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};
    // The counts guard against short files: a 3-byte file can match "#!" but not the ELF mark, and
    // a failed read (-1) matches neither.
    return (got >= 2 && magic[0] == '#' && magic[1] == '!') ||
           (got == 4 && std::memcmp(magic, kElfMagic, sizeof kElfMagic) == 0);
}

RunLauncher::Outcome RunLauncher::Run(const QByteArray& directory, const QByteArray& name) const {
    const QByteArray path = JoinNativePath(directory, name);
    const QString shownName = VisibleText(name.toStdString());
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        return {false, QStringLiteral("Cannot run %1: %2").arg(shownName, SystemError(errno))};
    }
    if (S_ISDIR(status.st_mode)) {
        return {false, QStringLiteral("Cannot run %1: %2").arg(shownName, SystemError(EISDIR))};
    }
    QString program;
    QString workingDirectory;
    if (!AsQtPath(path, program) || !AsQtPath(directory, workingDirectory)) {
        return {
            false,
            QStringLiteral("Cannot run %1: the name is not valid in the system's encoding").arg(shownName)};
    }
    if (IsProgram(path)) {
        QProcess process;
        process.setProgram(program); // a full path: no search of PATH, no shell
        process.setArguments({});
        process.setWorkingDirectory(workingDirectory);
        qint64 pid = 0;
        // The process is detached, so it outlives this local QProcess; success means it started,
        // not how it ended.
        if (!process.startDetached(&pid)) {
            return {false, QStringLiteral("Cannot run %1: %2").arg(shownName, process.errorString())};
        }
        return {true, QStringLiteral("Started %1 (process %2)").arg(shownName).arg(pid)};
    }
    if (!openDocument_(QUrl::fromLocalFile(program))) {
        return {false, QStringLiteral("Cannot open %1: no application to open it with").arg(shownName)};
    }
    return {true, QStringLiteral("Opened %1").arg(shownName)};
}

} // namespace lumo
