/*
 * Drives the pane view as a user would: styles, selection, opening, focus, drag and drop, and the
 * header's sorting and column widths. Each fixture stacks a fixed model, a sorting proxy and the
 * view, so a row has two numbers: its place in the list (proxy) and its place in the model
 * (source). Tests select by proxy row and mostly check source rows. Those that depend on geometry,
 * focus or real clicks show the window first and wait until it is exposed or active.
 */
#include "fixed_pane_model.h"
#include "qt_printers.h"
#include "tests/support/event_loop_wait.h"
#include "window/pane_view.h"

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace lumo {
namespace {

using test::FixedPaneModel;
using Style = PaneView::ViewStyle;

// Every fourth item, starting with the first, is a directory: of 10 items, 0, 4 and 8 are. The
// proxy therefore has both kinds to order.
std::vector<std::pair<int, std::string>> Items(int count) {
    std::vector<std::pair<int, std::string>> items;
    for (int i = 0; i < count; ++i) {
        items.emplace_back(i % 4 == 0 ? kDirectoryImage : kFileImage, "item " + std::to_string(i));
    }
    return items;
}

// The items are set after the view is attached, so the view has to follow the model's change. The
// list shows d, a, b, c, which are source rows 2, 1, 0, 3. The members are declared in the order
// model, proxy, view, so the view is destroyed first, while what it shows still exists.
class PaneViewTest : public testing::Test {
protected:
    PaneViewTest() {
        proxy_.setSourceModel(&model_);
        view_.SetModel(&proxy_);
        view_.resize(400, 300);
        model_.Set({{kFileImage, "b"}, {kFileImage, "a"}, {kDirectoryImage, "d"}, {kFileImage, "c"}});
    }
    // Selects proxy rows, the last one becoming the current item.
    void SelectProxyRows(std::initializer_list<int> rows) {
        // The loop's Select flag adds to what is selected, so an earlier selection has to be
        // cleared here or it would remain.
        view_.SelectionModel()->clearSelection();
        for (const int row : rows) {
            view_.SelectionModel()->setCurrentIndex(proxy_.index(row, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    FixedPaneModel model_;
    PaneSortProxy proxy_;
    PaneView view_;
};

TEST_F(PaneViewTest, TheFourStylesAsTheViewMenusTagThem) {
    struct Case {
        Style style;
        int tag;
        bool details;
        int iconSize;
        QListView::Flow flow;
    };
    const Case cases[] = {
        {Style::LargeIcons, 0, false, 32, QListView::LeftToRight},
        {Style::SmallIcons, 1, false, 16, QListView::LeftToRight},
        {Style::List, 2, false, 16, QListView::TopToBottom},
        {Style::Details, 3, true, 16, QListView::TopToBottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // The style is set from the bare number and compared with the named value, which pins the
        // enum's numbering: tag 3 has to stay Details, for instance.
        view_.SetViewStyle(static_cast<Style>(c.tag));
        EXPECT_EQ(view_.Style(), c.style);
        QAbstractItemView* shown = view_.ActiveView();
        EXPECT_EQ(shown->iconSize(), QSize(c.iconSize, c.iconSize));
        if (c.details) {
            auto* tree = qobject_cast<QTreeView*>(shown);
            ASSERT_NE(tree, nullptr);
            EXPECT_FALSE(tree->isHeaderHidden());
            EXPECT_FALSE(tree->rootIsDecorated());
            EXPECT_TRUE(tree->allColumnsShowFocus());
        } else {
            auto* list = qobject_cast<QListView*>(shown);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->flow(), c.flow);
            EXPECT_TRUE(list->isWrapping());
            EXPECT_TRUE(list->gridSize().isValid()) << "a fixed grid: no item is measured on its own";
        }
    }
}

TEST_F(PaneViewTest, EveryStyleSelectsManyWholeRowsAndEditsNothing) {
    for (const Style style : {Style::LargeIcons, Style::SmallIcons, Style::List, Style::Details}) {
        view_.SetViewStyle(style);
        QAbstractItemView* shown = view_.ActiveView();
        EXPECT_EQ(shown->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_EQ(shown->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(shown->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_TRUE(shown->dragEnabled());
        EXPECT_EQ(shown->defaultDropAction(), Qt::CopyAction);
        // A call to edit() is not held back by the edit triggers, so this checks that the items
        // themselves refuse editing, beyond the NoEditTriggers setting above.
        shown->edit(proxy_.index(0, 0));
        EXPECT_TRUE(shown->findChildren<QLineEdit*>().isEmpty()) << "no editor opens";
    }
}

TEST_F(PaneViewTest, DetailsShowTheColumnsWithTheirWidths) {
    view_.SetViewStyle(Style::Details);
    // The widths go to filename, size and date, in that order. In the 400 pixel wide pane of the
    // fixture they are taken as given, since the view has not been shown.
    view_.SetColumnWidths(120, 75, 150);
    auto* tree = qobject_cast<QTreeView*>(view_.ActiveView());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->header()->count(), 3);
    EXPECT_EQ(tree->columnWidth(0), 120);
    EXPECT_EQ(tree->columnWidth(1), 75);
    EXPECT_EQ(tree->columnWidth(2), 150);
    view_.SetGridLines(true);
    EXPECT_NE(tree->itemDelegate(), nullptr);
}

TEST_F(PaneViewTest, SelectedRowsComeInListOrderAsSourceRows) {
    // List order: d (source 2), a (1), b (0), c (3).
    SelectProxyRows({3, 0, 2});
    // Proxy rows 3, 0, 2 were selected in that order but come back as 0, 2, 3, which are source
    // rows 2, 0, 3: d, b, c.
    EXPECT_EQ(view_.SelectedSourceRows(), (QList<int>{2, 0, 3}));
    EXPECT_EQ(view_.SelectedSourceRow(), 0) << "the current item (b) when it is selected";
    // NoUpdate moves the current item to a without selecting it, so current and selected now
    // differ and the current item no longer decides.
    view_.SelectionModel()->setCurrentIndex(proxy_.index(1, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(view_.SelectedSourceRow(), 2) << "else the first selected in list order";
    // Unlike clearSelection(), clear() drops the current item as well, so nothing is left to fall
    // back on.
    view_.SelectionModel()->clear();
    EXPECT_EQ(view_.SelectedSourceRow(), -1);
    EXPECT_TRUE(view_.SelectedSourceRows().isEmpty());
}

TEST_F(PaneViewTest, SelectOnlyMakesOneItemSelectedAndCurrent) {
    SelectProxyRows({0, 1});
    // Row 3 is c both in the list and in the source. The two rows selected before have to be given
    // up.
    view_.SelectOnly(3);
    EXPECT_EQ(view_.SelectedSourceRows(), (QList<int>{3}));
    EXPECT_EQ(view_.SelectedSourceRow(), 3);
}

TEST_F(PaneViewTest, TheSelectionSurvivesAChangeOfStyle) {
    SelectProxyRows({1, 2});
    for (const Style style : {Style::Details, Style::LargeIcons, Style::List}) {
        view_.SetViewStyle(style);
        // All styles share one selection model, which is what carries the selection across. Proxy
        // rows 1 and 2 are a and b, source rows 1 and 0.
        EXPECT_EQ(view_.ActiveView()->selectionModel(), view_.SelectionModel());
        EXPECT_EQ(view_.SelectedSourceRows(), (QList<int>{1, 0}));
    }
}

TEST_F(PaneViewTest, ChangesOfItemsAndSelectionAreAnnounced) {
    QSignalSpy changed(&view_, &PaneView::Changed);
    SelectProxyRows({0});
    // At least one signal is asked for, not an exact number: one change may be announced several
    // times, as when both selection and current item move.
    EXPECT_GE(changed.count(), 1);
    changed.clear();
    model_.Set(Items(3));
    EXPECT_GE(changed.count(), 1);
    changed.clear();
    model_.Append(kFileImage, "new");
    EXPECT_GE(changed.count(), 1);
}

TEST_F(PaneViewTest, DoubleClickAndReturnAskToOpen) {
    view_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    QSignalSpy open(&view_, &PaneView::OpenRequested);
    for (const Style style : {Style::SmallIcons, Style::Details}) {
        view_.SetViewStyle(style);
        QAbstractItemView* shown = view_.ActiveView();
        const QPoint centre = shown->visualRect(proxy_.index(0, 0)).center();
        // The single click selects the row and makes it current, so Return has an item to act on.
        // It must not ask to open by itself: two styles with one double click and one Return each
        // make the 4 counted below.
        QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(shown->viewport(), Qt::LeftButton, {}, centre);
        shown->setFocus();
        QTest::keyClick(shown, Qt::Key_Return);
    }
    EXPECT_EQ(open.count(), 4);
}

TEST_F(PaneViewTest, FocusComingAndGoingIsAnnounced) {
    // A window of its own holds the pane and a second widget, so the focus has somewhere to go.
    // Both are children of the window and are deleted with it.
    QWidget window;
    auto* pane = new PaneView(&window);
    auto* other = new QListView(&window);
    pane->SetModel(&proxy_);
    other->move(0, 200);
    window.show();
    // Being exposed is not enough here: a widget gets the focus only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The focus is parked on the other list before the spies are made, so whatever the window did
    // with it on opening is not counted.
    other->setFocus();
    QSignalSpy entered(pane, &PaneView::FocusEntered);
    QSignalSpy left(pane, &PaneView::FocusLeft);
    pane->ActiveView()->setFocus(Qt::TabFocusReason);
    // What the focus shows is what a key acts on: the first item, current and selected.
    EXPECT_EQ(pane->SelectedSourceRow(), proxy_.SourceRow(0));
    other->setFocus();
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(left.count(), 1);
}

TEST_F(PaneViewTest, AListNarrowerThanACellStillStartsAtTheTop) {
    view_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    // With few items no scroll bar shows, but the rows keep room for one.
    for (const int count : {2, 30}) {
        // A cell wider than the viewport is the hard case, which the width of 60 is there for; 150
        // and 400 cover ordinary layouts. Two items fit without scrolling and thirty may not, so
        // the room for a scroll bar is tried both ways.
        for (const Style style : {Style::LargeIcons, Style::SmallIcons}) {
            for (const int width : {60, 150, 400}) {
                SCOPED_TRACE(testing::Message()
                             << count << " items, " << static_cast<int>(style) << " at " << width);
                model_.Set(Items(count));
                view_.SetViewStyle(style);
                view_.resize(width, 300);
                // Views put off their layout until the event loop runs; without this the rectangle
                // could be that of the previous size or style.
                QApplication::processEvents();
                const QRect first = view_.ActiveView()->visualRect(proxy_.index(0, 0));
                EXPECT_EQ(first.topLeft(), QPoint(0, 0));
                EXPECT_LE(first.right(), view_.ActiveView()->viewport()->width());
            }
        }
    }
}

TEST_F(PaneViewTest, NoWidgetPerItem) {
    view_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    for (const Style style : {Style::LargeIcons, Style::SmallIcons, Style::List, Style::Details}) {
        view_.SetViewStyle(style);
        model_.Set(Items(10));
        QApplication::processEvents();
        // Counted after the style is set, so widgets that belong to the style are in both counts.
        // Growing from 10 to 5000 items may then add none, which keeps large listings cheap.
        const auto few = view_.findChildren<QWidget*>().size();
        model_.Set(Items(5000));
        QApplication::processEvents();
        EXPECT_EQ(view_.findChildren<QWidget*>().size(), few);
        EXPECT_EQ(view_.ActiveView()->indexWidget(proxy_.index(0, 0)), nullptr);
    }
}

// Two panes side by side, of which the right one takes drops from the left one; the left has no
// drop source. Each has its own model and proxy, so the data of a drag can be told apart by the
// pane it came from.
class PaneDropTest : public testing::Test {
protected:
    PaneDropTest() {
        for (auto* pane : {&left_, &right_}) {
            pane->resize(300, 200);
        }
        leftProxy_.setSourceModel(&leftModel_);
        rightProxy_.setSourceModel(&rightModel_);
        left_.SetModel(&leftProxy_);
        right_.SetModel(&rightProxy_);
        leftModel_.Set({{kFileImage, "upload me"}});
        rightModel_.Set({{kFileImage, "download me"}});
        right_.SetDropSource(&left_);
        left_.show();
        right_.show();
    }
    // Drags `data` onto a pane's list and drops it there, as the application delivers a drag: the drop goes
    // to the widget that accepted the enter. True when both were accepted.
    static bool DragAndDrop(PaneView& pane, const QMimeData* data) {
        QWidget* target = pane.ActiveView()->viewport();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(QPoint(10, 10), actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) {
            return false;
        }
        QDropEvent drop(QPointF(10, 10), actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        // Both copy and move are offered. The drop has to settle on copy, since a move would tell
        // the source of the drag that its items may be removed.
        return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    }
    bool DropOnRight(const QMimeData* data) { return DragAndDrop(right_, data); }

    FixedPaneModel leftModel_, rightModel_;
    PaneSortProxy leftProxy_, rightProxy_;
    PaneView left_, right_;
};

TEST_F(PaneDropTest, TakesADropFromTheOtherPane) {
    QSignalSpy dropped(&right_, &PaneView::DroppedFrom);
    // mimeData() hands ownership to the caller, here to the unique_ptr. The sending pane is named
    // in the signal's argument.
    std::unique_ptr<QMimeData> data(leftProxy_.mimeData({leftProxy_.index(0, 0)}));
    EXPECT_TRUE(DropOnRight(data.get()));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.front().front().value<PaneView*>(), &left_);
}

TEST_F(PaneDropTest, RefusesItsOwnItemsAndForeignData) {
    QSignalSpy dropped(&right_, &PaneView::DroppedFrom);
    std::unique_ptr<QMimeData> own(rightProxy_.mimeData({rightProxy_.index(0, 0)}));
    EXPECT_FALSE(DropOnRight(own.get()));
    // Text that merely reads like a path is no file drop.
    QMimeData foreign;
    foreign.setText(QStringLiteral("/etc/passwd"));
    EXPECT_FALSE(DropOnRight(&foreign));
    // Carrying the panes' own drag type is not enough either: made-up content under it is refused.
    QMimeData forged;
    forged.setData(PaneItemModel::kDragType, "1:1");
    EXPECT_FALSE(DropOnRight(&forged));
    EXPECT_EQ(dropped.count(), 0);
}

TEST_F(PaneDropTest, TakesLocalFilesOnlyWhenAskedAndWhileItsGateIsOpen) {
    QSignalSpy files(&right_, &PaneView::LocalFilesDropped);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/a b"), QUrl::fromLocalFile("/tmp/dir/")});
    // Refused although no gate is set yet: taking local files is off until it is asked for.
    EXPECT_FALSE(DropOnRight(&data));
    right_.SetTakesLocalFiles(true);
    bool open = false;
    // The lambda holds `open` by reference, so the gate is asked again at each drag and follows
    // the variable without being set anew.
    right_.SetDropGate([&] { return open; });
    EXPECT_FALSE(DropOnRight(&data));
    std::unique_ptr<QMimeData> fromSource(leftProxy_.mimeData({leftProxy_.index(0, 0)}));
    EXPECT_FALSE(DropOnRight(fromSource.get())) << "a shut gate refuses the other pane too";
    open = true;
    EXPECT_TRUE(DropOnRight(&data));
    ASSERT_EQ(files.count(), 1);
    // The files arrive as one list in the order of the addresses, and the trailing slash of the
    // directory is gone: "/tmp/dir/" becomes "/tmp/dir".
    EXPECT_EQ(files.front().front().value<QList<QByteArray>>(), QList<QByteArray>({"/tmp/a b", "/tmp/dir"}));
    // Its own items carry their files' addresses too, and still never land on it.
    std::unique_ptr<QMimeData> own(rightProxy_.mimeData({rightProxy_.index(0, 0)}));
    own->setUrls({QUrl::fromLocalFile("/tmp/a b")});
    EXPECT_FALSE(DropOnRight(own.get()));
    EXPECT_EQ(files.count(), 1);
}

TEST_F(PaneDropTest, APaneWithoutDropSourceTakesNothing) {
    QSignalSpy dropped(&left_, &PaneView::DroppedFrom);
    std::unique_ptr<QMimeData> data(rightProxy_.mimeData({rightProxy_.index(0, 0)}));
    EXPECT_FALSE(DragAndDrop(left_, data.get()));
    EXPECT_EQ(dropped.count(), 0);
}

} // namespace
} // namespace lumo

namespace lumo {
namespace {

// The captions from top to bottom as the proxy orders them.
QStringList Captions(const PaneSortProxy& proxy) {
    QStringList captions;
    for (int row = 0; row < proxy.rowCount(); ++row)
        captions.push_back(proxy.index(row, 0).data().toString());
    return captions;
}

// Details style in a shown window, so the header has real sections to click and the viewport its
// final width. The column widths are set after that, when the room to share out is known.
class PaneColumnsTest : public PaneViewTest {
protected:
    void SetUp() override {
        view_.SetViewStyle(Style::Details);
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
        view_.SetColumnWidths(120, 75, 150);
    }
    QTreeView* Tree() const { return qobject_cast<QTreeView*>(view_.ActiveView()); }
};

TEST_F(PaneColumnsTest, AClickOnAHeaderSortsByItsColumnAndASecondTurnsItRound) {
    // Sizes by source row: b 30, a 10, d -1, c 20. Ascending gives a, c, b and descending b, c, a,
    // with the directory d on top both times.
    model_.SetKeys({30, 10, -1, 20}, {});
    EXPECT_EQ(Captions(proxy_), (QStringList{"d", "a", "b", "c"})) << "the pane order at first";
    QHeaderView* header = Tree()->header();
    const auto clickOn = [&](int section) {
        // The middle of the section is hit, since near its edges a press starts a resize instead
        // of a click. The position is the section's place in the viewport, which is what the mouse
        // event needs.
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };
    QSignalSpy sorted(&view_, &PaneView::SortChanged);
    clickOn(PaneItemModel::SizeColumn);
    EXPECT_EQ(Captions(proxy_), (QStringList{"d", "a", "c", "b"}));
    clickOn(PaneItemModel::SizeColumn);
    EXPECT_EQ(Captions(proxy_), (QStringList{"d", "b", "c", "a"}));
    EXPECT_EQ(view_.SortColumn(), PaneItemModel::SizeColumn);
    EXPECT_EQ(view_.SortOrder(), Qt::DescendingOrder);
    clickOn(PaneItemModel::FilenameColumn);
    EXPECT_EQ(Captions(proxy_), (QStringList{"d", "a", "b", "c"}));
    // One signal for each click, the one that only turns the order round included.
    EXPECT_EQ(sorted.count(), 3);
}

TEST_F(PaneColumnsTest, TheNameTakesTheRoomTheOtherColumnsLeaveAndEachCanBeResized) {
    const int viewport = Tree()->viewport()->width();
    // With a viewport of 398, for example, the name gets 398 - 75 - 150 = 173. Narrowing the date
    // to 100 gives it 223, and dragging it to 60 leaves the rest empty.
    EXPECT_EQ(Tree()->columnWidth(0), viewport - 75 - 150);
    QHeaderView* header = Tree()->header();
    for (int section = 0; section < 3; ++section)
        EXPECT_EQ(header->sectionResizeMode(section), QHeaderView::Interactive) << section;
    header->resizeSection(PaneItemModel::DateColumn, 100);
    EXPECT_EQ(Tree()->columnWidth(0), viewport - 75 - 100) << "the name widens as the date narrows";
    header->resizeSection(PaneItemModel::FilenameColumn, 60);
    EXPECT_EQ(Tree()->columnWidth(0), 60) << "and can be made narrower by hand";
    view_.resize(view_.width() + 100, view_.height());
    // The new size reaches the viewport through the event loop. Once it has, the name fills the
    // free room again and the 60 set by hand is given up: 498 - 75 - 100 = 323 in the example
    // above.
    ASSERT_TRUE(test::PumpUntil([&] { return Tree()->viewport()->width() == viewport + 100; }, 5000));
    EXPECT_EQ(Tree()->columnWidth(0), viewport + 100 - 75 - 100);
}

} // namespace
} // namespace lumo
