// The remote pane's path bar FTPPath: a drop-down of the levels of the server's current directory, read
// only. Item 0 is "SERVER LIST ...", item 1 the server, then one item per level from the top down; each
// level item keeps the server's bytes for its name, so picking it goes back to exactly that directory.
//
// Items are drawn by hand, in the list and in the closed box alike: the background the style gives (with
// its colours for a selected item), then the text at the item rectangle's left + 18 + 5 x the item's index,
// at its top, each item 16 pixels high. The indent shows the depth.
#pragma once

#include <QComboBox>
#include <QStyledItemDelegate>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The levels of a remote directory for the path bar: one leading "/" dropped, then one piece per "/" (an
// empty piece between two "/" is a level of its own; a trailing "/" adds none).
std::vector<std::string> PathLevels(std::string_view directory);

// Where picking path item `index` goes: "/" for the server item (1), "/" and the levels up to that item
// joined by "/" for a level item (2 or more). `levels` are the level items' bytes.
std::string PathTarget(const std::vector<std::string>& levels, int index);

// The horizontal offset of item `index`'s text from the left of its rectangle.
constexpr int PathTextIndent(int index) {
    return 18 + 5 * index;
}

inline constexpr int kPathItemHeight = 16;

// Draws the items of the drop-down list.
class PathItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class PathComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit PathComboBox(QWidget* parent = nullptr);

    // Replaces the items: "SERVER LIST ...", the server, the levels of `directory`; the last one selected.
    void ShowPath(const QString& server, std::string_view directory);
    // The level items' bytes, in order (item 2 onwards).
    const std::vector<std::string>& Levels() const { return levels_; }
    // The rectangle the closed box draws its item in: an item's height, in the middle of the field.
    QRect ItemRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::string> levels_;
};

} // namespace lumo
