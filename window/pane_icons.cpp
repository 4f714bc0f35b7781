#include "window/pane_icons.h"

#include "session/pane_order.h"

#include <QApplication>
#include <QStyle>
#include <array>

namespace lumo {

namespace {

QIcon BothSizes(QStyle::StandardPixmap standard) {
    const QIcon source = QApplication::style()->standardIcon(standard);
    QIcon icon;
    for (const int size : {16, 32}) {
        icon.addPixmap(source.pixmap(size, size));
    }
    return icon;
}

} // namespace

const QIcon& PaneIcon(int image) {
    static const std::array<QIcon, 3> icons = {
        BothSizes(QStyle::SP_DirIcon),
        BothSizes(QStyle::SP_FileIcon),
        BothSizes(QStyle::SP_DriveNetIcon),
    };
    static const QIcon none;
    return image >= kDirectoryImage && image <= kServerImage ? icons[static_cast<std::size_t>(image)] : none;
}

} // namespace lumo
