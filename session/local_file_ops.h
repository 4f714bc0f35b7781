// The local pane's changes to the file system, on POSIX. Paths are the file system's bytes (QFile::encodeName
// of what the user typed, or the bytes a directory listing gave), so every name the file system holds works:
// leading and trailing spaces, ";", "%", "#", non-ASCII letters, bytes that are not UTF-8.
//
// Each operation makes one system call (rename has a fallback, see below) and returns its outcome; none of
// them goes further than asked: rename never replaces an entry, delete never removes a directory or what a
// symbolic link points to, and remove directory never removes content.
#pragma once

#include <QByteArray>
#include <QString>

namespace lumo {

struct LocalOutcome {
    int error = 0; // errno of the call that failed; 0 when the operation was done

    bool Ok() const { return error == 0; }
    // The system's message for the error, for the log or a message box.
    QString ErrorText() const;
};

// `directory` and `name` joined by one "/" ("/" itself stays "/" in front of the name).
QByteArray JoinNativePath(const QByteArray& directory, const QByteArray& name);

// The name part of a new name the user entered (the text after its last "/"), as file-system bytes, so a
// renamed entry stays in its directory.
QByteArray NamePartOfEntered(const QString& entered);

// Renames directory/name to directory/newName, or fails with EEXIST when an entry of the new name exists,
// whatever its kind. An empty new name fails with EINVAL.
LocalOutcome RenameInDirectory(const QByteArray& directory, const QByteArray& name,
                               const QByteArray& newName);

// The same refusal without the kernel's no-replace rename, for file systems that lack it (EINVAL from
// renameat2, as on NFS or CIFS): a file is linked under the new name (which fails if it exists) and then
// unlinked under the old one; a directory takes the place of a fresh empty directory made under the new
// name (which fails if it exists). Exposed for its tests; RenameInDirectory falls back on it by itself.
LocalOutcome RenameWithoutNoReplaceFlag(const QByteArray& from, const QByteArray& to);

// Removes a file. A directory is refused (EISDIR); a symbolic link is removed itself, never its target.
LocalOutcome DeleteLocalFile(const QByteArray& path);

// Removes an empty directory; one with content is refused (ENOTEMPTY) and left as it is. A symbolic link
// to a directory is refused too (ENOTDIR).
LocalOutcome RemoveLocalDirectory(const QByteArray& path);

// Makes one directory (the permissions the user's umask leaves).
LocalOutcome MakeLocalDirectory(const QByteArray& path);

} // namespace lumo
