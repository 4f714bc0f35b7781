/*
 * Splits a remote directory into levels, offers them in a combo box and turns a picked item back
 * into a path. ShowPath keeps the raw bytes in levels_ and puts only readable text into the items,
 * so paths are built from the former. Two fixed items come first, so item i is level i - 2, and
 * ShowPath and PathTarget must agree on that. The delegate and the closed box share DrawItemText.
 */
#include "window/path_bar.h"

#include "session/remote_name.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace lumo {

namespace {

void DrawItemText(QPainter& painter, const QRect& rect, int index, const QString& text,
                  const QPalette& palette, bool selected) {
    // Item 3 is indented by 33, leaving 67 of 100 pixels for its text; a rectangle narrower than
    // the indent leaves 0, not a negative width.
    const QRect textRect(rect.left() + PathTextIndent(index), rect.top(),
                         std::max(0, rect.width() - PathTextIndent(index)), rect.height());
    painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

} // namespace

// "/a//b/" gives "a", "" and "b"; both "/" and an empty directory give no levels.
std::vector<std::string> PathLevels(std::string_view directory) {
    std::vector<std::string> levels;
    if (!directory.empty() && directory.front() == '/') {
        directory.remove_prefix(1);
    }
    while (!directory.empty()) {
        const std::size_t slash = directory.find('/');
        levels.emplace_back(directory.substr(0, slash));
        if (slash == std::string_view::npos) {
            break;
        }
        directory.remove_prefix(slash + 1);
    }
    return levels;
}

std::string PathTarget(const std::vector<std::string>& levels, int index) {
    std::string target = "/";
    // For item 3 of a, b, c this is min(1, 2) = 1, giving "/a/b". Items 0 and 1 both end below 0
    // and give "/", and an index too large stops at the deepest level. The size is cast first,
    // since an unsigned 0 - 1 would wrap.
    const int last = std::min(index - 2, static_cast<int>(levels.size()) - 1);
    for (int level = 0; level <= last; ++level) {
        if (level > 0) {
            target += '/';
        }
        target += levels[static_cast<std::size_t>(level)];
    }
    return target;
}

void PathItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Without text and icon the style draws just the background and selection, and the text
    // follows by hand.
    background.text.clear();
    background.icon = {};
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    painter->save();
    DrawItemText(*painter, option.rect, index.row(), index.data().toString(), option.palette,
                 (option.state & QStyle::State_Selected) != 0);
    painter->restore();
}

QSize PathItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width =
        PathTextIndent(index.row()) + option.fontMetrics.horizontalAdvance(index.data().toString()) + 4;
    return {width, kPathItemHeight};
}

PathComboBox::PathComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setItemDelegate(new PathItemDelegate(this));
}

// Filling the box emits currentIndexChanged along the way; activated comes only from the user's
// own choice.
void PathComboBox::ShowPath(const QString& server, std::string_view directory) {
    clear();
    levels_ = PathLevels(directory);
    addItem(tr("SERVER LIST ..."));
    addItem(server);
    for (const std::string& level : levels_) {
        addItem(VisibleText(level));
    }
    setCurrentIndex(count() - 1);
}

QRect PathComboBox::ItemRect() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // A field from y 3 to 22 has its centre at 12, so the item starts at 4.
    return {field.left(), field.center().y() - kPathItemHeight / 2, field.width(), kPathItemHeight};
}

void PathComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = {};
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // An empty box has no item to draw.
    if (currentIndex() < 0) {
        return;
    }
    DrawItemText(painter, ItemRect(), currentIndex(), currentText(), palette(), false);
}

} // namespace lumo
