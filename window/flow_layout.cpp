/*
 * Places controls left to right and starts a new row when the next one does not fit. Arrange is
 * the one place that decides where rows break: heightForWidth runs it to measure and setGeometry
 * runs it to place, so the height promised to Qt and the real layout agree. The layout owns its
 * items from addItem until takeAt hands them back.
 */
#include "window/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace lumo {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves the items to the subclass. Taking from the front until takeAt returns null
// deletes each one once.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

// Qt walks a layout by raising the index until it gets null, so an index out of range must be
// answered and not asserted.
QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

// The measuring rectangle has no height because Arrange wraps by width alone.
int FlowLayout::heightForWidth(int width) const {
    return Arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest control, one to a row.
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    // All in one row.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        // Spacing goes only between items: three of width 40 with spacing 4 give 128.
        width += (width > 0 ? spacing_ : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    // The base class stores the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    Arrange(rect, true);
}

// With width 100, no margins, spacing 4 and three 40 by 20 items, the first two start at x 0 and
// 44. The third would reach 88 + 40 = 128, so it goes to y 24, and the height is 44.
int FlowLayout::Arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    for (QLayoutItem* item : items_) {
        // Hidden controls count as empty and must leave no gap.
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // The first item of a row is never wrapped, however wide, or it would leave an empty row
        // above it. QRect::right() is x + width - 1, hence the + 1.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight + spacing_;
            rowHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), size));
        x += size.width() + spacing_;
        rowHeight = std::max(rowHeight, size.height());
    }
    // Here y already holds the top margin, so only the bottom one is added; taking off rect.y()
    // makes the result a height and not a position.
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}

} // namespace lumo
