// The local files and folders a drag from another program names: its text/uri-list, as the desktop's file
// managers write it. Paths come back as the file system's bytes (the URI's percent-encoding undone byte by
// byte, so a name that is not UTF-8 stays exactly as it is on disk).
#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

class QMimeData;

namespace lumo {

// The full local paths of the drag, without trailing "/"; none when the drag names no URI or any URI that
// is not a file of this machine (another scheme, or another host).
std::optional<QList<QByteArray>> DroppedLocalPaths(const QMimeData* data);

} // namespace lumo
