/*
 * Turns a drag's URI list into local paths, all or nothing. DroppedLocalPaths walks the lines and
 * hands each URI to LocalPathOf; the first one refused discards the whole drag, so a caller never
 * acts on part of it. Decoded paths stay in QByteArray, since a trip through QString could change
 * a name that is not UTF-8.
 */
#include "window/dropped_files.h"

#include <QMimeData>
#include <QUrl>

namespace lumo {

namespace {

constexpr const char* kUriListType = "text/uri-list";

std::optional<QByteArray> LocalPathOf(const QByteArray& line) {
    const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return std::nullopt;
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return std::nullopt;
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing; only then do the escapes
    // become bytes, "/a%FF" ending in the single byte FF.
    QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // An escaped "%00" decodes to a NUL, which would cut the path short in a system call.
    if (!path.startsWith('/') || path.contains('\0'))
        return std::nullopt;
    // The size test keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

std::optional<QList<QByteArray>> DroppedLocalPaths(const QMimeData* data) {
    if (data == nullptr || !data->hasFormat(QLatin1String(kUriListType)))
        return std::nullopt;
    QList<QByteArray> paths;
    for (QByteArray line : data->data(QLatin1String(kUriListType)).split('\n')) {
        // Lines of a URI list end in CR LF; splitting at LF leaves the CR, which goes here.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) // comments are allowed in a URI list
            continue;
        const std::optional<QByteArray> path = LocalPathOf(line);
        if (!path)
            return std::nullopt;
        paths.push_back(*path);
    }
    if (paths.isEmpty())
        return std::nullopt;
    return paths;
}

} // namespace lumo
