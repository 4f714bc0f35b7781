/*
 * Paths are joined as bytes and handed to POSIX calls, whose errno becomes the outcome. Renaming
 * tries the kernel's no-replace rename first and turns to the link or mkdir way only when that is
 * not supported.
 */
#include "session/local_file_ops.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

// Must wrap the call directly: errno is read only after a failure, and another call in between
// could change it.
LocalOutcome FromCall(int result) {
    return LocalOutcome{result == 0 ? 0 : errno};
}

} // namespace

QString LocalOutcome::ErrorText() const {
    return Ok() ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

QByteArray JoinNativePath(const QByteArray& directory, const QByteArray& name) {
    QByteArray path = directory;
    // An empty directory also gets the slash, so "a" becomes "/a".
    if (!path.endsWith('/')) {
        path += '/';
    }
    path += name;
    return path;
}

QByteArray NamePartOfEntered(const QString& entered) {
    // Without a slash lastIndexOf gives -1, so the text is taken from 0, whole. "x/b" gives "b",
    // and "b/" gives an empty name, which RenameInDirectory refuses.
    return QFile::encodeName(entered.mid(entered.lastIndexOf(QLatin1Char('/')) + 1));
}

LocalOutcome RenameInDirectory(const QByteArray& directory, const QByteArray& name,
                               const QByteArray& newName) {
    if (newName.isEmpty()) {
        return LocalOutcome{EINVAL};
    }
    const QByteArray from = JoinNativePath(directory, name);
    const QByteArray to = JoinNativePath(directory, newName);
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return LocalOutcome{};
    }
    if (errno == EINVAL || errno == ENOSYS) {
        return RenameWithoutNoReplaceFlag(from, to);
    }
    return LocalOutcome{errno};
}

LocalOutcome RenameWithoutNoReplaceFlag(const QByteArray& from, const QByteArray& to) {
    struct stat status {};
    // lstat looks at a symbolic link itself, so a link to a directory goes the way of a file.
    if (lstat(from.constData(), &status) != 0) {
        return LocalOutcome{errno};
    }
    if (!S_ISDIR(status.st_mode)) {
        if (link(from.constData(), to.constData()) != 0) {
            return LocalOutcome{errno};
        }
        // The new name exists before the old one goes, so the file is never without a name; if the
        // unlink fails, both remain.
        return FromCall(unlink(from.constData()));
    }
    // Replacing an empty directory is all rename() may then do, and the empty one is ours.
    if (mkdir(to.constData(), 0700) != 0) {
        return LocalOutcome{errno};
    }
    if (rename(from.constData(), to.constData()) != 0) {
        // Saved first, because rmdir may overwrite errno.
        const int error = errno;
        rmdir(to.constData());
        return LocalOutcome{error};
    }
    return LocalOutcome{};
}

LocalOutcome DeleteLocalFile(const QByteArray& path) {
    // unlink() removes no directory and never follows a symbolic link.
    return FromCall(unlink(path.constData()));
}

LocalOutcome RemoveLocalDirectory(const QByteArray& path) {
    return FromCall(rmdir(path.constData()));
}

LocalOutcome MakeLocalDirectory(const QByteArray& path) {
    return FromCall(mkdir(path.constData(), 0777));
}

} // namespace lumo
