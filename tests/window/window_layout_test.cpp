// The window as it opens: the layout by role, the command table, the accessible names, the path bar's
// width rule, fonts and the web pages.
#include "tests/support/event_loop_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/window/window_fixture.h"
#include "window/local_pane.h"
#include "window/pane_item_model.h"
#include "window/pane_view.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <gmock/gmock.h>
#include <map>

namespace lumo::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Submenus count as one entry under their own title and separators are skipped. The "&" stays in
// the text, so the expected lists also pin the Alt keys.
std::vector<std::string> Entries(const QMenu* menu) {
    std::vector<std::string> entries;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            entries.push_back(action->text().toStdString());
    }
    return entries;
}

class WindowLayoutTest : public WindowTest {};

// SetUp writes no server list file, so opening the window straight away is the case of a first
// start. The missing file must not raise a message, which the last expectation checks.
TEST_F(WindowLayoutTest, WithoutAServerListTheEmptyServerListIsShownReadyToConnect) {
    OpenWindow();
    EXPECT_TRUE(window_->ServerListMode());
    EXPECT_EQ(RemoteList()->ItemCount(), 0);
    EXPECT_TRUE(Control<QPushButton>("Button1")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("ConnectBtn")->isEnabled());
    // Disconnect and Stop Transfer have nothing to act on before a connection.
    EXPECT_FALSE(Control<QPushButton>("Button11")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("Button4")->isEnabled());
    EXPECT_FALSE(Control<QWidget>("FTPPathPanel")->isVisible());
    EXPECT_FALSE(Control<QWidget>("CommandPanel")->isVisible());
    EXPECT_FALSE(window_->AppBusySet());
    EXPECT_EQ(Control<QLabel>("Panel9")->text(), "FTP - server");
    EXPECT_EQ(Control<QLabel>("Panel8")->text(), "Local computer");
    EXPECT_EQ(Control<QLabel>("Banner")->text(), "FTP - Orchard 4.01");
    EXPECT_EQ(window_->windowTitle(), "FTP - Orchard 4.01");
    EXPECT_THAT(questions_.messages, IsEmpty());
}

TEST_F(WindowLayoutTest, TheServerListIsShownByName) {
    // Given out of order and in mixed case on purpose: a plain byte comparison would put "Beta"
    // first, since 'B' (66) is less than 'a' (97).
    WriteServerList({AnonymousEntry("Beta"), AnonymousEntry("alpha")});
    OpenWindow();
    EXPECT_THAT(RemoteCaptions(), ElementsAre("alpha", "Beta"));
    EXPECT_EQ(window_->Servers().size(), 2u);
}

// The listing is expected with directories before files: "sub" precedes "a.txt" although it sorts
// after it by name. The directory has an empty size, and the one-byte file reads "1 byte" in the
// singular.
TEST_F(WindowLayoutTest, TheLocalPaneShowsTheWorkingDirectoryWithoutDotNames) {
    TempDir local;
    std::string error;
    ASSERT_TRUE(local.Create("window-local", &error)) << error;
    std::ofstream(local.Path() + "/a.txt") << "a";
    std::ofstream(local.Path() + "/.hidden") << "h";
    QDir().mkdir(QString::fromStdString(local.Path() + "/sub"));
    const QString before = QDir::currentPath();
    // Changed before the window opens, because the pane takes its directory from the process at
    // that time. It is put back right after, so that later tests do not start in a directory that
    // is about to go.
    QDir::setCurrent(QString::fromStdString(local.Path()));
    OpenWindow();
    QDir::setCurrent(before);
    EXPECT_THAT(LocalCaptions(), ElementsAre("sub", "a.txt"));
    EXPECT_THAT(Column(LocalList(), 1), ElementsAre("", "1 byte"));
}

// Order and exact text both matter here, as ElementsAre compares element by element. Adding,
// moving or renaming a command means changing the bar's list and, where the command appears there
// too, the pop-up's list. The two are written separately because they differ, as with "Make
// directory" in the bar and "Make Directory" in the pop-up.
TEST_F(WindowLayoutTest, TheMenusHoldTheCommandTableInOrder) {
    OpenWindow();
    std::vector<std::string> titles;
    for (const QAction* top : window_->menuBar()->actions())
        titles.push_back(top->text().toStdString());
    EXPECT_THAT(titles, ElementsAre("&Connection", "&Local Computer", "&FTP - Server", "&About"))
        << "each opens with its Alt key";
    const QList<QAction*> menus = window_->menuBar()->actions();
    EXPECT_THAT(Entries(menus[0]->menu()), ElementsAre("Connect to FTP - Server", "Disconnect",
                                                       "Stop Transfer", "FTP - Orchard Update", "&Exit"));
    EXPECT_THAT(Entries(menus[1]->menu()),
                ElementsAre("Make Directory", "Remove Directory", "View File", "Delete File", "Rename File",
                            "Upload Selected Files", "&View", "Run Application", "Font"));
    EXPECT_THAT(Entries(menus[2]->menu()),
                ElementsAre("New Server", "Server Properties", "Make directory", "Remove Directory",
                            "Change Directory", "Custom Command", "Delete Server/File", "Rename File",
                            "Download Selected Files", "&View Files/Servers", "Font"));
    // Only the number of entries is pinned for the last menu, not its text.
    EXPECT_EQ(Entries(menus[3]->menu()).size(), 1u);
    const auto* remotePopup = window_->findChild<QMenu*>("pupFtp");
    EXPECT_THAT(Entries(remotePopup), ElementsAre("&New Server", "Server &Properties", "Make Directory",
                                                  "Remove Directory", "Rename File", "&Delete Server/File",
                                                  "Download Selected Files", "&View", "Font"));
    const auto* localPopup = window_->findChild<QMenu*>("pupLoc");
    EXPECT_THAT(Entries(localPopup),
                ElementsAre("Make Directory", "Remove Directory", "View File", "Rename File", "&Delete File",
                            "Upload Selected Files", "Show in Folder", "&View", "Font"));
    // Any submenu in these four menus has to be the list of view styles, in this order. A submenu
    // of another kind would fail here, and other tests rely on the order when they pick a style by
    // its index.
    for (const QMenu* menu :
         std::initializer_list<const QMenu*>{menus[1]->menu(), menus[2]->menu(), remotePopup, localPopup}) {
        for (const QAction* action : menu->actions()) {
            if (action->menu()) {
                EXPECT_THAT(Entries(action->menu()),
                            ElementsAre("&Large Icons", "&Small Icons", "&List", "&Details"));
            }
        }
    }
    // Nothing is selected in either list of a window just opened, so there is nothing to transfer.
    EXPECT_FALSE(MenuEntry("Local Computer", "Upload Selected Files")->isEnabled());
    EXPECT_FALSE(MenuEntry("FTP - Server", "Download Selected Files")->isEnabled());
}

// Checks twice: the table pins exact names for known controls, then a sweep over all child widgets
// catches an operable control that was added without a name. A new control needs a name to pass,
// but an entry in the table only if its wording matters.
TEST_F(WindowLayoutTest, EveryControlHasAnAccessibleName) {
    OpenWindow();
    const std::map<std::string, std::string> named = {
        {"SpeedButton1", "Upload"},
        {"SpeedButton2", "Download"},
        {"lvLoc", "Local files"},
        {"FTPView", "Remote files"},
        {"FTPPath", "Remote path"},
        {"dlbx", "Local directories"},
        {"Log", "Log"},
        {"cbCmd", "Command"},
        {"ConnectBtn", "Connect"},
        {"Button11", "Disconnect"},
        {"Button4", "Stop Transfer"},
        {"ExplorerButton1", "Exit"},
        {"Button17", "Properties"},
        {"Button2", "MakeDir"},
        {"Button3", "Remove Dir"},
        {"SpeedButton5", "Do It"},
    };
    for (const auto& [name, accessible] : named) {
        const QWidget* control = Control<QWidget>(name.c_str());
        // Stops the test here, since the next line would dereference a null pointer for a misspelt
        // or removed control.
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->accessibleName().toStdString(), accessible) << name;
    }
    for (const QWidget* control : window_->findChildren<QWidget*>()) {
        // A line edit whose parent is a combo box is left out, because the combo box around it is
        // checked itself.
        const bool operable =
            qobject_cast<const QAbstractButton*>(control) || qobject_cast<const QComboBox*>(control) ||
            qobject_cast<const QAbstractItemView*>(control) || qobject_cast<const QPlainTextEdit*>(control) ||
            (qobject_cast<const QLineEdit*>(control) && !qobject_cast<QComboBox*>(control->parent()));
        // Qt's own parts (headers, pop-up lists, the menu bar's overflow button) go by theirs.
        const bool ours = !control->objectName().isEmpty() && !control->objectName().startsWith("qt_");
        if (operable && ours) {
            EXPECT_FALSE(control->accessibleName().isEmpty())
                << control->metaObject()->className() << " " << control->objectName().toStdString() << " in "
                << (control->parentWidget() ? control->parentWidget()->objectName().toStdString() : "");
        }
    }
    EXPECT_EQ(Control<QWidget>("SpeedButton1")->accessibleDescription(), "Upload files to FTP - server");
    EXPECT_EQ(Control<QWidget>("ConnectBtn")->toolTip(), "Connect to FTP-server");
}

TEST_F(WindowLayoutTest, ThePathDropDownFollowsThePathBarWidth) {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    // Reads the widths afresh at each call, so the waits below compare against the current layout
    // and not the one before the resize. With a panel of 400 and an up button panel of 40, the
    // drop-down should be 400 - 40 - 6 = 354 wide.
    const auto rule = [&] {
        return Control<QWidget>("FTPPathPanel")->width() - Control<QWidget>("FTPUpPanel")->width() - 6;
    };
    window_->resize(900, 600);
    // The layout settles through events after the resize, so the width is awaited rather than read
    // at once.
    ASSERT_TRUE(PumpUntil([&] { return Control<QWidget>("FTPPath")->width() == rule(); }, kWaitMs));
    auto* splitter = Control<QSplitter>("Splitter3");
    // Moving the splitter changes the path bar's width while the window keeps its size, a second
    // way the rule can be broken.
    splitter->setSizes({300, 500});
    ASSERT_TRUE(PumpUntil([&] { return Control<QWidget>("FTPPath")->width() == rule(); }, kWaitMs));
    // Guards against an equality that held only because the panels had collapsed.
    EXPECT_GT(rule(), 0);
}

TEST_F(WindowLayoutTest, EachFontEntryChangesOnlyItsOwnList) {
    OpenWindow();
    QFont chosen("Monospace", 17);
    const QFont localBefore = Control<QWidget>("lvLoc")->font();
    // The answer is queued before the entry is triggered, since the script must have it when the
    // question comes.
    questions_.fontAnswers.push_back(chosen);
    // Font is the last entry of this pop-up, as the command table test pins; a new entry placed
    // after it would be triggered instead.
    window_->findChild<QMenu*>("pupFtp")->actions().last()->trigger();
    ASSERT_TRUE(WaitAnswered());
    EXPECT_EQ(Control<QWidget>("FTPView")->font().pointSize(), 17);
    EXPECT_EQ(Control<QWidget>("lvLoc")->font(), localBefore);

    questions_.fontAnswers.push_back(std::nullopt); // Cancel changes nothing
    MenuEntry("Local Computer", "Font")->trigger();
    ASSERT_TRUE(WaitAnswered());
    EXPECT_EQ(Control<QWidget>("lvLoc")->font(), localBefore);
    // Shows that the cancelled question was really asked; otherwise an entry that did nothing
    // would pass as well.
    EXPECT_EQ(questions_.fontsAsked, 2);
}

TEST_F(WindowLayoutTest, AWebPageThatCannotOpenSaysSo) {
    OpenWindow();
    std::vector<QUrl> opened;
    // Replaces the opener so no browser starts. Returning false plays a page that could not be
    // opened, and the address is recorded either way.
    window_->SetWebPageOpener([&](const QUrl& address) {
        opened.push_back(address);
        return false;
    });
    MenuEntry("Connection", "FTP - Orchard Update")->trigger();
    // Checked without pumping events: the message has to be asked before trigger returns.
    ASSERT_EQ(questions_.messages.size(), 1u);
    EXPECT_EQ(questions_.messages[0].text, "No internet connection..");
    EXPECT_EQ(questions_.messages[0].caption, "Error");
    EXPECT_EQ(questions_.messages[0].icon, MessageIcon::Error);

    window_->SetWebPageOpener([&](const QUrl& address) {
        opened.push_back(address);
        return true;
    });
    window_->menuBar()->actions().last()->menu()->actions().first()->trigger();
    // Still the one message from the failed attempt, so a page that opens says nothing.
    EXPECT_EQ(questions_.messages.size(), 1u);
    ASSERT_EQ(opened.size(), 2u);
    // The update entry and the About entry must lead to different pages; the addresses themselves
    // are not pinned.
    EXPECT_NE(opened[0], opened[1]);
}

} // namespace
} // namespace lumo::test

namespace lumo::test {
namespace {

// The keyboard alone: the menus' Alt keys, and no button that takes one of them.
TEST_F(WindowLayoutTest, EveryMenuOpensWithItsOwnAltKey) {
    // Maps each key to its menu's position in the bar. The map iterates by key value, so the order
    // tried is A, C, F, L rather than that of the bar, which does no harm as each key gets a new
    // window.
    const std::map<Qt::Key, int> keys = {{Qt::Key_C, 0}, {Qt::Key_L, 1}, {Qt::Key_F, 2}, {Qt::Key_A, 3}};
    for (const auto& entry : keys) {
        const Qt::Key key = entry.first;
        const int index = entry.second; // a plain local, which the lambdas below may capture
        OpenWindow();                   // each key on a window that has just opened
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        // Starts from a list, where a user would be, so the key has to reach the menu bar past
        // whatever the list does with keys.
        RemoteList()->ActiveView()->setFocus();
        const QList<QAction*> menus = window_->menuBar()->actions();
        SCOPED_TRACE(menus[index]->text().toStdString());
        int clicks = 0;
        // Counts clicks on every button, because a button sharing the letter could take the key in
        // place of the menu.
        for (QAbstractButton* button : window_->findChildren<QAbstractButton*>())
            QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        QTest::keyClick(window_.get(), key, Qt::AltModifier);
        ASSERT_TRUE(PumpUntil([&] { return menus[index]->menu()->isVisible(); }, kWaitMs));
        EXPECT_EQ(clicks, 0) << "no button pressed instead";
        menus[index]->menu()->close();
        // Destroyed inside the loop: the connections refer to this round's click counter, which
        // ends with the round.
        window_.reset();
    }
}

} // namespace
} // namespace lumo::test

namespace lumo::test {
namespace {

TEST_F(WindowLayoutTest, TheWindowCanBeAsNarrowAsItsDesignWidth) {
    OpenWindow();
    window_->resize(628, 411);
    // A minimum size above 628 would keep the window wider, so this wait would time out and fail.
    ASSERT_TRUE(PumpUntil([&] { return window_->width() == 628; }, kWaitMs));
    EXPECT_LE(window_->minimumSizeHint().width(), 628);
    // Every pane button is there to press, on a second row where one is too narrow.
    for (const char* name : {"Button1", "Button17", "MkDirFTPBtn", "RmDirFTPBtn", "Button12", "Button13",
                             "Button2", "Button3", "Button8", "Button9", "Button6", "Button7"}) {
        const QWidget* button = Control<QWidget>(name);
        // The button's corner is translated to window coordinates, as its own position is relative
        // to its parent. The whole rectangle must fit: at width 628 the last column is 627, so a
        // button 70 wide starting at 560 would end at 629 and fail.
        const QRect place(button->mapTo(window_.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(window_->rect().contains(place)) << name;
        // Being inside the window is not enough, since a layout could fit a button by squeezing it
        // below its caption.
        EXPECT_GE(button->width(), button->sizeHint().width()) << name << " shows its whole caption";
    }
}

} // namespace
} // namespace lumo::test

namespace lumo::test {
namespace {

// Two windows in turn share one state file: the first is changed and closed, the second must come
// up the same. Each value is moved away from what a new window would be likely to show, so a match
// points to the file.
TEST_F(WindowLayoutTest, TheWindowRemembersItsPlaceSplittersColumnsStylesAndLocalFolder) {
    TempDir kept;
    std::string error;
    ASSERT_TRUE(kept.Create("window-state", &error)) << error;
    const QString file = QString::fromStdString(kept.Path() + "/window.conf");
    const QString before = QDir::currentPath();
    // Built by hand instead of through OpenWindow, because the state has to be restored between
    // construction and the first showing.
    window_ = std::make_unique<TForm1>(questions_, *passwords_,
                                       ServerListLocation(listDir_.Path(), listDir_.Path(), true));
    // Returns false as the file does not exist yet, but the call is still needed: it is the only
    // place where this window is told which file to keep its state in.
    EXPECT_FALSE(window_->RestoreStateFrom(file)) << "nothing kept the first time";
    window_->show();
    window_->resize(700, 480);
    ASSERT_TRUE(PumpUntil([&] { return window_->width() == 700; }, kWaitMs));
    auto* panes = Control<QSplitter>("Splitter3");
    // The two sizes and the handle add up to the splitter's width. With a width of 690 and a
    // handle of 5 the panes get 250 and 435.
    panes->setSizes({250, panes->width() - 250 - panes->handleWidth()});
    // Read back rather than taken from the request, since a splitter may adjust sizes to its
    // panes' minimum widths.
    const QList<int> paneSizes = panes->sizes();
    LocalList()->SetViewStyle(PaneView::ViewStyle::Details);
    // Index 3 is "&Details", so the menu's own route to the style is exercised as well as the
    // direct call above.
    MenuEntry("Local Computer", "&View")->menu()->actions()[3]->trigger();
    LocalList()->SortBy(PaneItemModel::DateColumn, Qt::DescendingOrder);
    LocalList()->SetColumnWidths(100, 60, 140);
    // Recorded after the change, as the widths in force are what the second window has to
    // reproduce.
    const QList<int> localColumns = LocalList()->ColumnWidths();
    window_->findChild<LocalPane*>()->SetShownDirectory(QByteArray::fromStdString(kept.Path()));
    // Closing comes before destruction so that the window goes through its normal end, as it would
    // for a user.
    window_->close();
    window_.reset();
    // Showing a folder may have moved the process there. Without going back, the second window
    // could open on the right folder through the working directory and the last expectation would
    // prove nothing.
    ASSERT_TRUE(QDir::setCurrent(before));

    window_ = std::make_unique<TForm1>(questions_, *passwords_,
                                       ServerListLocation(listDir_.Path(), listDir_.Path(), true));
    // Now true, which shows that the first window wrote the file.
    ASSERT_TRUE(window_->RestoreStateFrom(file));
    window_->show();
    ASSERT_TRUE(PumpUntil([&] { return window_->width() == 700; }, kWaitMs));
    EXPECT_EQ(window_->height(), 480);
    EXPECT_EQ(Control<QSplitter>("Splitter3")->sizes(), paneSizes);
    EXPECT_EQ(LocalList()->Style(), PaneView::ViewStyle::Details);
    EXPECT_EQ(LocalList()->SortColumn(), PaneItemModel::DateColumn);
    EXPECT_EQ(LocalList()->SortOrder(), Qt::DescendingOrder);
    // The first column is left out of the comparison; only the widths after it must match exactly.
    EXPECT_EQ(LocalList()->ColumnWidths().mid(1), localColumns.mid(1));
    EXPECT_EQ(window_->findChild<LocalPane*>()->ShownDirectory().toStdString(), kept.Path());
    window_->close();
    window_.reset();
    // Leaves the scratch folder before it is removed at the end of the test.
    QDir::setCurrent(before);
}

} // namespace
} // namespace lumo::test

namespace lumo::test {
namespace {

// Tab goes through the window as it reads, and a list it enters has its first item selected for the keys.
TEST_F(WindowLayoutTest, TabGoesFromTheTopBarThroughTheLocalPaneTheArrowsAndTheRemotePane) {
    OpenWindow();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    Control<QWidget>("ConnectBtn")->setFocus();
    std::vector<const QWidget*> visited;
    // Follows the focus until it comes back to where it began. The bound of 60 steps ends the walk
    // if the focus gets caught in a loop that misses the first widget, and a null focus widget
    // ends it too.
    for (int step = 0; step < 60 && QApplication::focusWidget() != nullptr; ++step) {
        visited.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == visited.front())
            break;
    }
    // Gives the step at which a widget had the focus, or the number of visited widgets if it never
    // did.
    const auto place = [&](const QWidget* widget) {
        return std::find(visited.begin(), visited.end(), widget) - visited.begin();
    };
    const auto localFilter = place(Control<QWidget>("LocalFilter"));
    const auto localList = place(LocalList()->ActiveView());
    const auto upload = place(Control<QWidget>("SpeedButton1"));
    const auto remoteFilter = place(Control<QWidget>("FTPFilter"));
    const auto remoteList = place(RemoteList()->ActiveView());
    const auto log = place(Control<QWidget>("Log"));
    const auto end = static_cast<std::ptrdiff_t>(visited.size());
    EXPECT_LT(localFilter, localList);
    EXPECT_LT(localList, upload);
    EXPECT_LT(upload, remoteFilter);
    EXPECT_LT(remoteFilter, remoteList);
    EXPECT_LT(remoteList, log);
    // Closes the chain: each position is below the next, so with the last one below the end, all
    // of them were visited. If 24 widgets were visited and the log was not among them, its place
    // would be 24, and 24 < 24 fails.
    EXPECT_LT(log, end);

    // Cleared so that a row selected earlier, during the walk above, cannot satisfy the check
    // below. The focus then enters the list by a real Tab from the filter just before it, not by
    // setFocus, as the way of entering is what is tested.
    LocalList()->SelectionModel()->clear();
    Control<QWidget>("LocalFilter")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), LocalList()->ActiveView());
    EXPECT_GE(LocalList()->SelectedSourceRow(), 0) << "what the focus shows is what the keys act on";
}

} // namespace
} // namespace lumo::test
