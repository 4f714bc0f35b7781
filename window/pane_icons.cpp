/*
 * Builds one icon for each image index and hands out references to them. Two icons are copied from
 * the application's style, the third is painted here, and all of them get their pixmaps from the
 * same list of sizes. The first call of PaneIcon makes the whole set; later calls only index it.
 */
#include "window/pane_icons.h"

#include "session/pane_order.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <array>

namespace lumo {

namespace {

constexpr int kSizes[] = {16, 32};

QIcon FromStyle(QStyle::StandardPixmap standard) {
    const QIcon source = QApplication::style()->standardIcon(standard);
    QIcon icon;
    for (const int size : kSizes) {
        icon.addPixmap(source.pixmap(size, size));
    }
    return icon;
}

// The style has no server picture at 32 pixels: a server drawn in code, two units with a light each,
// on a 16-unit grid scaled to the size.
QPixmap ServerPixmap(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    painter.setPen(QPen(QColor(0x30, 0x38, 0x48), 0.8));
    // Upper edge of each unit on the grid: 2 puts a box at 2.5 to 7.5, 8 puts one at 8.5 to 13.5,
    // so their edges lie one grid unit apart.
    for (const int top : {2, 8}) {
        painter.setBrush(QColor(0xb8, 0xc4, 0xd4));
        painter.drawRoundedRect(QRectF(2.5, top + 0.5, 11, 5), 1, 1);
        painter.setBrush(QColor(0x2e, 0xa0, 0x44));
        painter.drawEllipse(QRectF(10, top + 2.2, 1.8, 1.6));
        painter.drawLine(QPointF(4.5, top + 3), QPointF(8, top + 3));
    }
    return pixmap;
}

QIcon Server() {
    QIcon icon;
    for (const int size : kSizes) {
        icon.addPixmap(ServerPixmap(size));
    }
    return icon;
}

} // namespace

const QIcon& PaneIcon(int image) {
    static const std::array<QIcon, 3> icons = {FromStyle(QStyle::SP_DirIcon), FromStyle(QStyle::SP_FileIcon),
                                               Server()};
    static const QIcon none;
    // The range check must come before the cast, which would turn -1 into a huge index. Both
    // results are static, so the reference outlives the call.
    return image >= kDirectoryImage && image <= kServerImage ? icons[static_cast<std::size_t>(image)] : none;
}

} // namespace lumo
