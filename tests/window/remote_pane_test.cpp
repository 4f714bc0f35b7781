// The remote pane through the real window against pyftpdlib: the order, the path bar and its drawing,
// navigation, the commands that change the server with their prompts and log lines, the delete chains,
// the enabled states, names the server keeps as bytes, and the server-list commands.
#include "stores/server_list_file.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"
#include "tests/support/vsftpd_server.h"
#include "tests/window/qt_printers.h"
#include "tests/window/text_position_recorder.h"
#include "tests/window/window_fixture.h"
#include "window/log_view.h"
#include "window/pane_view.h"
#include "window/path_bar.h"
#include "window/remote_list_model.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <gmock/gmock.h>
#include <map>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using Style = PaneView::ViewStyle;

// Fixture for tests that log in to the shared server. The files are made on disk through dir_, and
// the same directory is reached over FTP as "/" + dirName_, so a test can compare what the pane
// shows with what is really there. Files have to be made before LogIn to be in the first listing.
class RemotePaneTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Each test works in a directory of its own on the shared server.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // A slash in a test's name would otherwise split the directory into two levels, and
        // dirName_ has to be one level in the path bar.
        std::replace(name.begin(), name.end(), '/', '-');
        dirName_ = "remote-" + name;
        dir_ = fs::path(Server().RootDir()) / dirName_;
        // Leftovers of an interrupted run would show up in the listings, which many tests compare
        // in full.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The base class tears down first, so the directory is still there while it does.
        WindowTest::TearDown();
        fs::remove_all(dir_);
    }

    // A failed ASSERT leaves this helper only; the test is marked as failed but goes on in its
    // caller.
    void MakeFile(const std::string& name, std::string_view bytes = "x") {
        ASSERT_TRUE(WriteWholeFile(dir_ / name, bytes));
    }
    // Parents are made as well, so "pub/linux" takes one call, and an existing directory is no
    // error.
    void MakeDir(const std::string& name) { fs::create_directories(dir_ / name); }

    // Logs in with the test's directory as the initial one; LIST only unless `machineListings`.
    void LogIn(bool machineListings = false) {
        // The order matters: the server list has to be on disk before the window opens, and the
        // entry must be shown before it can be double-clicked. The call returns once the login is
        // over, so a log position taken afterwards leaves out the login's own lines.
        ServerEntry entry = AnonymousEntry();
        entry.InitialDir = "/" + dirName_;
        entry.MachineListings = machineListings;
        WriteServerList({entry});
        OpenWindow();
        DoubleClickRemote("Local pyftpdlib");
        ASSERT_TRUE(WaitLoggedIn());
    }

    PathComboBox* Path() const { return Control<PathComboBox>("FTPPath"); }
    // Item 0 is the way back to the server list, item 1 the server's root, and the items from 2 on
    // are the levels of the current path.
    QStringList PathItems() const {
        QStringList items;
        for (int i = 0; i < Path()->count(); ++i)
            items.append(Path()->itemText(i));
        return items;
    }
    // The view holds the sorting proxy, so the pane model is fetched from it before the cast. Rows
    // passed to this model must be source rows, as SelectedSourceRows gives them.
    const RemoteListModel& Model() const {
        return *static_cast<const RemoteListModel*>(RemoteList()->Model()->PaneModel());
    }
    // Lines logged from now on.
    QStringList LogSince(qsizetype from) const { return LogLines().mid(from); }
    bool Enabled(const char* name) const { return Control<QWidget>(name)->isEnabled(); }

    std::string dirName_;
    fs::path dir_;
};

TEST_F(RemotePaneTest, DirectoriesComeFirstThenCaptionsWithoutRegardToAsciiCase) {
    MakeDir("b");
    MakeDir("A");
    MakeFile("a.txt", "12345");
    MakeFile("B.TXT");
    LogIn();
    EXPECT_THAT(RemoteCaptions(), ElementsAre("A", "b", "a.txt", "B.TXT"));
    // The column is read in the order shown, so index 0 is the directory "A" and index 2 is
    // "a.txt" with its five bytes.
    const QStringList sizes = Column(RemoteList(), 1);
    EXPECT_EQ(sizes[0], "") << "a directory shows no size";
    EXPECT_EQ(sizes[2], "5 bytes");
    for (const QString& date : Column(RemoteList(), 2))
        EXPECT_FALSE(date.isEmpty());
    EXPECT_EQ(RemoteList()->Style(), Style::Details);
}

TEST_F(RemotePaneTest, ThePathBarHoldsTheLevelsDrawnFurtherInByLevel) {
    MakeDir("pub/linux");
    LogIn();
    DoubleClickRemote("pub");
    ASSERT_TRUE(WaitIdle());
    DoubleClickRemote("linux");
    ASSERT_TRUE(WaitIdle());
    ASSERT_THAT(PathItems(), ElementsAre("SERVER LIST ...", "127.0.0.1", QString::fromStdString(dirName_),
                                         "pub", "linux"));
    EXPECT_EQ(Path()->currentIndex(), 4);
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("Changing directory"));

    // The drop-down's items: the text at 18 + 5 x index from the item's left edge, at its top.
    QAbstractItemView* list = Path()->view();
    auto* delegate = qobject_cast<PathItemDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    for (int index = 0; index < Path()->count(); ++index) {
        SCOPED_TRACE(index);
        const QModelIndex item = Path()->model()->index(index, 0);
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.rect = QRect(7, 40, 900, kPathItemHeight); // wide enough for the whole text
        // The last item is drawn as selected and the others as not, which shows that selection
        // does not move the text.
        option.state |= index == 4 ? QStyle::State_Selected : QStyle::State_None;
        EXPECT_EQ(delegate->sizeHint(option, item).height(), 16);
        // A recorder takes the place of a screen: it is a paint device that notes each text drawn
        // and where, so positions can be compared without looking at pixels.
        TextPositionRecorder recorder(QSize(1000, 100));
        QPainter painter(&recorder);
        delegate->paint(&painter, option, item);
        painter.end();
        ASSERT_EQ(recorder.Drawn().size(), 1u);
        EXPECT_EQ(recorder.Drawn()[0].text, Path()->itemText(index));
        // The rectangle starts at 7, so "pub" at index 3 belongs at 7 + 18 + 15 = 40. The left
        // edge is not zero on purpose: a delegate that ignored it would be found out.
        EXPECT_EQ(recorder.Drawn()[0].at.x(), 7 + 18 + 5 * index);
        EXPECT_GE(recorder.Drawn()[0].at.y(), 40) << "drawn from the top of the item";
        EXPECT_LE(recorder.Drawn()[0].at.y(), 40 + kPathItemHeight);
    }
    // The closed box draws its item the same way.
    Path()->setFixedWidth(600);
    TextPositionRecorder recorder(Path()->size());
    Path()->render(&recorder);
    std::vector<DrawnText> drawn;
    // Rendering the whole box may record other texts too, so only the current item's is kept.
    for (const DrawnText& text : recorder.Drawn()) {
        if (text.text == "linux")
            drawn.push_back(text);
    }
    ASSERT_EQ(drawn.size(), 1u);
    // The offset 38 is 18 + 5 x 4 for index 4, measured from the item's area in the closed box.
    EXPECT_EQ(drawn[0].at.x(), Path()->ItemRect().left() + 38);
}

// One leading and one trailing slash make no level, while a doubled slash inside the path makes an
// empty one, so "/a//b" has three levels. Spaces belong to the names, and a path without a leading
// slash splits the same way.
TEST(PathBarLevels, APathSplitsIntoItsLevels) {
    struct Case {
        std::string directory;
        std::vector<std::string> levels;
    };
    const Case cases[] = {
        {"/", {}},
        {"", {}},
        {"/pub/linux", {"pub", "linux"}},
        {"/pub/linux/", {"pub", "linux"}},
        {"/a//b", {"a", "", "b"}},
        {"/ lead/trail ", {" lead", "trail "}},
        {"relative/dir", {"relative", "dir"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        EXPECT_EQ(PathLevels(c.directory), c.levels);
    }
    const std::vector<std::string> levels = {"pub", "linux", "kernel"};
    // The number is the position in the path bar, not in the vector: 1 is the server item and
    // gives the root, 2 gives the path through the first level, and 4 takes all three levels.
    EXPECT_EQ(PathTarget(levels, 1), "/");
    EXPECT_EQ(PathTarget(levels, 2), "/pub");
    EXPECT_EQ(PathTarget(levels, 4), "/pub/linux/kernel");
}

TEST_F(RemotePaneTest, PickingTheServerItemGoesToTheRootAndTheServerListItemDisconnects) {
    MakeDir("sub");
    LogIn();
    const qsizetype before = LogLines().size();
    // Setting the index from code does not emit activated, which Qt keeps for the user's choice.
    // The signal is therefore sent by hand, after the index, so the box is in the state a real
    // pick would leave.
    Path()->setCurrentIndex(1);
    emit Path()->activated(1);
    // The busy state is set within the signal itself, before any event is handled, so a second
    // pick cannot slip in.
    EXPECT_TRUE(window_->PaneBusy());
    EXPECT_FALSE(Path()->isEnabled());
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(StdLinesOf(LogSince(before)), Contains("  Changing directory"));
    EXPECT_THAT(StdLinesOf(LogSince(before)), Contains("CWD /"));
    EXPECT_THAT(PathItems(), ElementsAre("SERVER LIST ...", "127.0.0.1"));
    // The root is shared by the tests, so the listing may hold other directories too; only this
    // one is asked for.
    EXPECT_THAT(StdLinesOf(RemoteCaptions()), Contains(dirName_));

    Path()->setCurrentIndex(0);
    emit Path()->activated(0);
    // Leaving the session ends in server list mode, so the wait is for that mode itself.
    ASSERT_TRUE(PumpUntil([&] { return window_->ServerListMode(); }, kWaitMs));
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("QUIT"));
    EXPECT_THAT(RemoteCaptions(), ElementsAre("Local pyftpdlib"));
    EXPECT_EQ(RemoteList()->Style(), Style::List);
}

TEST_F(RemotePaneTest, UpOneLevelAndChangeDirectory) {
    MakeDir("pub/linux");
    LogIn();
    DoubleClickRemote("pub");
    ASSERT_TRUE(WaitIdle());
    questions_.textAnswers.push_back({true, "linux"});
    MenuEntry("FTP - Server", "Change Directory")->trigger();
    ASSERT_EQ(questions_.textAsked.size(), 1u);
    EXPECT_EQ(questions_.textAsked[0].caption, "Change Directory");
    EXPECT_TRUE(questions_.textAsked[0].prompt.isEmpty());
    EXPECT_EQ(questions_.textAsked[0].initialText, "pub") << "the last level, offered";
    // Unlike a double click, the prompt leaves the pane free until its answer has been handled.
    EXPECT_FALSE(window_->PaneBusy()) << "no busy state of its own";
    // The pane is not busy yet, so WaitIdle alone could return before the command had started.
    // Waiting for the new level first makes sure the change has happened.
    ASSERT_TRUE(PumpUntil([&] { return Path()->currentText() == "linux"; }, kWaitMs));
    ASSERT_TRUE(WaitIdle());

    const qsizetype before = LogLines().size();
    Control<QToolButton>("FTPOneLevelUp")->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Path()->currentText(), "pub");
    EXPECT_THAT(StdLinesOf(LogSince(before)), Contains("CWD .."));
}

TEST_F(RemotePaneTest, ADoubleClickOnAFileDoesNothing) {
    MakeFile("plain.txt");
    LogIn();
    const qsizetype before = LogLines().size();
    DoubleClickRemote("plain.txt");
    EXPECT_FALSE(window_->PaneBusy());
    EXPECT_FALSE(window_->Ftp1().Busy());
    // Posted events are handled before counting the log lines, so that a command started with a
    // delay would be seen.
    EXPECT_TRUE(HandlePostedEvents());
    EXPECT_EQ(LogLines().size(), before);
}

TEST_F(RemotePaneTest, TheWaitCursorShowsOverThePaneWhileItIsBusy) {
    MakeDir("sub");
    LogIn();
    DoubleClickRemote("sub");
    // Checked before the event loop runs again; later the listing might already have arrived and
    // ended the busy state.
    ASSERT_TRUE(window_->PaneBusy());
    for (const char* name : {"FTPView", "FTPPath", "FTPOneLevelUp", "SpeedButton4"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Control<QWidget>(name)->cursor().shape(), Qt::WaitCursor);
    }
    EXPECT_FALSE(Path()->isEnabled());
    // The second double click falls into the busy time and is dropped, not queued: the log holds
    // "CWD sub" just once at the end.
    DoubleClickRemote("sub"); // ignored while busy
    ASSERT_TRUE(WaitIdle());
    for (const char* name : {"FTPView", "FTPPath", "FTPOneLevelUp", "SpeedButton4"}) {
        SCOPED_TRACE(name);
        // The attribute tells whether the widget has a cursor of its own. Comparing the shape
        // would not do, since a widget without one reports the cursor of its parent.
        EXPECT_FALSE(Control<QWidget>(name)->testAttribute(Qt::WA_SetCursor));
    }
    EXPECT_TRUE(Path()->isEnabled());
    EXPECT_EQ(LogLines().count("CWD sub"), 1);
}

TEST_F(RemotePaneTest, MakeDirectoryAsksForTheNameAndShowsIt) {
    LogIn();
    questions_.textAnswers.push_back({true, "made here"});
    Control<QPushButton>("MkDirFTPBtn")->click();
    ASSERT_EQ(questions_.textAsked.size(), 1u);
    EXPECT_EQ(questions_.textAsked[0].caption, "Create Directory");
    EXPECT_EQ(questions_.textAsked[0].prompt, "Enter new directory name");
    EXPECT_TRUE(questions_.textAsked[0].initialText.isEmpty());
    // The prompt has been asked, but its answer arrives through the event loop, which has not run
    // since the click. AllAnswered marks the moment the answer is handed over, and the busy state
    // must be set by then.
    EXPECT_FALSE(window_->AppBusySet()) << "nothing starts before the answer";
    ASSERT_TRUE(PumpUntil([&] { return questions_.AllAnswered(); }, kWaitMs));
    EXPECT_TRUE(window_->AppBusySet());
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("made here"));
    EXPECT_TRUE(IsDirectory(dir_ / "made here"));
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("MKD made here"));
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("  Waiting for directory listing"));
}

// The server refuses to make a directory that exists. The refusal is seen in the log alone, with
// no message box, and the chain still goes on to the new listing that ends the busy state.
TEST_F(RemotePaneTest, ARefusedMakeDirectoryStillRefreshesAndEndsTheBusyState) {
    MakeDir("exists");
    LogIn();
    // Taken after the login, so the LIST found below is the refresh and not the first listing.
    const qsizetype before = LogLines().size();
    questions_.textAnswers.push_back({true, "exists"});
    MenuEntry("FTP - Server", "Make directory")->trigger();
    ASSERT_TRUE(WaitIdle());
    const QStringList log = LogSince(before);
    EXPECT_THAT(StdLinesOf(log), Contains(testing::StartsWith("550 ")));
    EXPECT_THAT(StdLinesOf(log), Contains("LIST"));
    EXPECT_THAT(RemoteCaptions(), ElementsAre("exists"));
    EXPECT_THAT(questions_.messages, IsEmpty());
}

TEST_F(RemotePaneTest, CancellingAPromptChangesNothing) {
    MakeFile("keep.txt");
    MakeDir("keepdir");
    LogIn();
    const qsizetype before = LogLines().size();
    // The cancelled answers carry a text all the same, so a caller that looked only at the text
    // and not at the flag would create or rename something.
    questions_.textAnswers = {{false, "typed"}, {false, "typed"}};
    Control<QPushButton>("MkDirFTPBtn")->click();
    Select(RemoteList(), {"keep.txt"});
    Control<QPushButton>("Button12")->click();
    Select(RemoteList(), {"keepdir"});
    questions_.confirmAnswers.push_back(false);
    Control<QPushButton>("RmDirFTPBtn")->click();
    ASSERT_TRUE(WaitAnswered());
    EXPECT_EQ(questions_.textAsked.size(), 2u);
    EXPECT_EQ(questions_.confirmAsked.size(), 1u);
    EXPECT_FALSE(window_->AppBusySet());
    // An equal count shows that no command was sent, and not merely that the files survived.
    EXPECT_EQ(LogLines().size(), before);
    EXPECT_TRUE(fs::exists(dir_ / "keep.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "keepdir"));
}

TEST_F(RemotePaneTest, RenameAsksForTheNewNameOfAFileOrAFolder) {
    MakeFile("old.txt", "content");
    MakeDir("folder");
    // The file inside shows later that renaming a folder moves it whole and does not make a new,
    // empty one.
    MakeFile("folder/inside.txt", "kept");
    LogIn();
    Select(RemoteList(), {"old.txt"});
    questions_.textAnswers.push_back({true, "new name.txt"});
    Control<QPushButton>("Button12")->click();
    ASSERT_EQ(questions_.textAsked.size(), 1u);
    EXPECT_EQ(questions_.textAsked[0].caption, "Rename File");
    EXPECT_EQ(questions_.textAsked[0].prompt, "Enter new File name:");
    EXPECT_EQ(questions_.textAsked[0].initialText, "old.txt") << "the name to change starts the field";
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("folder", "new name.txt"));
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("RNFR old.txt"));
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("RNTO new name.txt"));
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "new name.txt"), "content"));

    Select(RemoteList(), {"folder"});
    questions_.textAnswers.push_back({true, "renamed folder"});
    Control<QPushButton>("Button12")->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("renamed folder", "new name.txt"));
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "renamed folder/inside.txt"), "kept"));

    // Offering the old name back is treated as no change: no RNFR is sent and the list is not
    // fetched again.
    const qsizetype before = LogLines().size();
    Select(RemoteList(), {"new name.txt"});
    questions_.textAnswers.push_back({true, "new name.txt"}); // unchanged: nothing to do
    Control<QPushButton>("Button12")->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(LogLines().size(), before);
}

// Remove Directory sends one plain RMD, so the server refuses a folder with something in it and
// its contents stay. Only Delete looks into folders and empties them first.
TEST_F(RemotePaneTest, RemoveDirectoryAsksFirstAndARefusalStillRefreshes) {
    MakeDir("empty");
    MakeDir("full");
    MakeFile("full/inside.txt", "kept");
    LogIn();
    Select(RemoteList(), {"empty"});
    questions_.confirmAnswers.push_back(true);
    Control<QPushButton>("RmDirFTPBtn")->click();
    ASSERT_EQ(questions_.confirmAsked.size(), 1u);
    EXPECT_EQ(questions_.confirmAsked[0].text, "Are you sure you want to remove empty ?");
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("full"));
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("RMD empty"));

    // From here on the log covers the second removal alone, so its 550 and LIST cannot be those of
    // the first.
    const qsizetype before = LogLines().size();
    Select(RemoteList(), {"full"});
    questions_.confirmAnswers.push_back(true);
    MenuEntry("FTP - Server", "Remove Directory")->trigger();
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(StdLinesOf(LogSince(before)), Contains(testing::StartsWith("550 ")));
    EXPECT_THAT(StdLinesOf(LogSince(before)), Contains("LIST"));
    EXPECT_THAT(RemoteCaptions(), ElementsAre("full"));
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "full/inside.txt"), "kept"));
}

TEST_F(RemotePaneTest, DeleteAsksFirstThenRemovesTheFilesThenTheDirectoriesAndRefreshesOnce) {
    MakeFile("one.txt");
    MakeFile("two.txt");
    MakeFile("stays.txt");
    MakeDir("gone");
    LogIn();
    // The names are selected out of order; the question and the commands below follow the order
    // shown in the pane, with the directory named first in the question but removed last.
    Select(RemoteList(), {"two.txt", "gone", "one.txt"});
    questions_.confirmAnswers.push_back(false);
    Control<QPushButton>("Button13")->click();
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(questions_.confirmAsked.size(), 1u);
    // The folder has to be listed before the question can say that it is empty, so the answer is
    // awaited with WaitIdle and not read right after the click.
    EXPECT_EQ(questions_.confirmAsked[0].text,
              "Are you sure you want to delete :gone,one.txt,two.txt ?\n\nThe folders are empty.");
    EXPECT_THAT(RemoteCaptions(), ElementsAre("gone", "one.txt", "stays.txt", "two.txt")) << "No keeps them";

    const qsizetype before = LogLines().size();
    questions_.confirmAnswers.push_back(true);
    Control<QPushButton>("Button13")->click();
    ASSERT_TRUE(WaitIdle());
    // The delete commands carry full paths and so do not depend on the server's current directory,
    // which the walk through the folders may have changed.
    const std::string prefix = "/" + dirName_ + "/";
    std::vector<std::string> chain;
    for (const QString& line : LogSince(before)) {
        // Keeps the lines that mark the steps of the chain, with the LIST commands counted
        // separately below. The folder's own listing does not add a "Waiting for directory
        // listing" line, so that line appears once, after the last removal.
        if (line.startsWith("Deleting") || line.startsWith("DELE") || line.startsWith("RMD") ||
            line.contains("Waiting for directory listing"))
            chain.push_back(line.toStdString());
    }
    EXPECT_THAT(chain, ElementsAre("Deleting file " + prefix + "one.txt", "DELE " + prefix + "one.txt",
                                   "Deleting file " + prefix + "two.txt", "DELE " + prefix + "two.txt",
                                   "Deleting directory " + prefix + "gone", "RMD " + prefix + "gone",
                                   "  Waiting for directory listing"));
    EXPECT_EQ(LogSince(before).filter(QRegularExpression("^LIST$")).size(), 2)
        << "one listing to look into the folder, one to show the result";
    EXPECT_THAT(RemoteCaptions(), ElementsAre("stays.txt"));
}

// The files counted are a.txt, sub/b.txt and the link, and the folders are sub and sub/deeper. The
// selected tree and alone.txt are named in the question and left out of the numbers.
TEST_F(RemotePaneTest, AFolderIsDeletedWithItsContentsAfterAQuestionThatCountsThem) {
    MakeDir("tree");
    MakeFile("tree/a.txt");
    MakeDir("tree/sub");
    MakeFile("tree/sub/b.txt");
    MakeDir("tree/sub/deeper");
    MakeDir("outside");
    MakeFile("outside/kept.txt", "kept");
    // A relative target is resolved from the directory that holds the link, so "../outside" inside
    // tree means the folder next to tree.
    fs::create_directory_symlink("../outside", dir_ / "tree" / "link");
    MakeFile("alone.txt");
    LogIn();
    Select(RemoteList(), {"tree", "alone.txt"});
    questions_.confirmAnswers.push_back(true);
    Control<QPushButton>("Button13")->click();
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(questions_.confirmAsked.size(), 1u);
    EXPECT_EQ(questions_.confirmAsked[0].text,
              "Are you sure you want to delete :tree,alone.txt ?\n\nThe folders go with everything in them: "
              "3 files and 2 folders.")
        << "the link counts as a file: it goes itself, never what it points to";
    EXPECT_THAT(RemoteCaptions(), ElementsAre("outside"));
    // symlink_status looks at the entry itself and does not follow a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "tree")));
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "outside/kept.txt"), "kept"));
    EXPECT_EQ(Path()->currentText(), QString::fromStdString(dirName_)) << "back where the Delete was asked";
}

// pyftpdlib's MLSD reports a link to a folder as the folder it points to; the walk before a Delete lists
// with LIST, which marks it, so the link goes itself and the folder it points to stays whole.
TEST_F(RemotePaneTest, AFolderDeletedFromAnMlsdListingNeverLosesWhatALinkInsideItPointsTo) {
    MakeDir("tree/sub");
    MakeFile("tree/a.txt");
    MakeDir("outside");
    MakeFile("outside/kept.txt", "kept");
    fs::create_directory_symlink("../outside", dir_ / "tree" / "link");
    LogIn(true);
    // Without this the test could pass on a plain LIST session, where the link is marked from the
    // start, and would prove nothing about MLSD.
    ASSERT_THAT(StdLinesOf(LogLines()), Contains("MLSD"));
    Select(RemoteList(), {"tree"});
    questions_.confirmAnswers.push_back(true);
    Control<QPushButton>("Button13")->click();
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(questions_.confirmAsked.size(), 1u);
    // The two files are a.txt and the link, and the one folder is sub, with the noun in the
    // singular.
    EXPECT_THAT(questions_.confirmAsked[0].text.toStdString(), testing::HasSubstr("2 files and 1 folder."))
        << "the link counts as a file";
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "tree")));
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "outside/kept.txt"), "kept"));
    EXPECT_THAT(RemoteCaptions(), ElementsAre("outside"));
}

// The caption holds the arrow and the target, while CWD and DELE get the part before the arrow.
// Sending the whole caption would name an entry the server does not have.
TEST_F(RemotePaneTest, ALinkShowsWithItsTargetButCommandsNameTheLinkItself) {
    MakeDir("target");
    MakeFile("target/inside.txt", "kept");
    fs::create_directory_symlink("target", dir_ / "ln");
    LogIn();
    ASSERT_THAT(RemoteCaptions(), Contains("ln -> target"));
    DoubleClickRemote("ln -> target");
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("CWD ln"));
    EXPECT_THAT(RemoteCaptions(), ElementsAre("inside.txt"));
    Control<QToolButton>("FTPOneLevelUp")->click();
    ASSERT_TRUE(WaitIdle());

    Select(RemoteList(), {"ln -> target"});
    EXPECT_TRUE(Enabled("Button13")) << "a link deletes as a file";
    questions_.confirmAnswers.push_back(true);
    Control<QPushButton>("Button13")->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("DELE /" + dirName_ + "/ln"));
    // A plain exists would follow the link, and would say "gone" for a link whose target is
    // missing; this asks about the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "ln")));
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "target/inside.txt"), "kept"));
}

TEST_F(RemotePaneTest, NamesWithSpacesAndSignsAndLettersWorkAsTheyAre) {
    MakeDir(" lead dir");
    MakeFile(" lead.txt");
    MakeFile("trail ");
    MakeFile("semi;colon%20#hash.txt");
    // The literal is split because a hex escape takes every hex digit that follows: with the "e"
    // attached, \x9f would be read as \x9fe, which does not fit a char.
    MakeFile("gr\xc3\xbc\xc3\x9f"
             "e.txt");
    LogIn();
    EXPECT_THAT(RemoteCaptions(), ElementsAre(" lead dir", " lead.txt", QString::fromUtf8("grüße.txt"),
                                              "semi;colon%20#hash.txt", "trail "));
    Select(RemoteList(), {QString::fromUtf8("grüße.txt")});
    questions_.textAnswers.push_back({true, QString::fromUtf8(" straße 2.txt")});
    Control<QPushButton>("Button12")->click();
    ASSERT_TRUE(WaitIdle());
    // Split for the same reason as above: the "e" after \x9f is a hex digit.
    EXPECT_TRUE(fs::exists(dir_ / " stra\xc3\x9f"
                                  "e 2.txt"));

    // The names with a leading and a trailing space would be missed by the delete if a space were
    // trimmed anywhere on the way from caption to command.
    Select(RemoteList(), {"semi;colon%20#hash.txt", "trail ", " lead.txt"});
    questions_.confirmAnswers.push_back(true);
    Control<QPushButton>("Button13")->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre(" lead dir", QString::fromUtf8(" straße 2.txt")));

    DoubleClickRemote(" lead dir");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Path()->currentText(), " lead dir");
    // Two spaces follow CWD: one separates the argument and the other begins the directory's name.
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("CWD  lead dir"));
}

// What is shown and what is sent differ here: the item is found by its escaped caption, but the
// command carries the real byte 0x1b. The log escapes the command again when it writes it down, so
// no raw control character reaches the view.
TEST_F(RemotePaneTest, ControlCharactersShowAsEscapesInThePaneAndTheLog) {
    MakeFile("esc\x1b[2Jname");
    LogIn();
    ASSERT_THAT(RemoteCaptions(), ElementsAre("esc\\x1b[2Jname"));
    Select(RemoteList(), {"esc\\x1b[2Jname"});
    questions_.confirmAnswers.push_back(true);
    Control<QPushButton>("Button13")->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(fs::exists(dir_ / "esc\x1b[2Jname")) << "deleted by its own bytes";
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("DELE /" + dirName_ + "/esc\\x1b[2Jname"));
    for (const QString& line : LogLines())
        EXPECT_FALSE(line.contains(QChar(0x1b))) << line.toStdString();
}

TEST_F(RemotePaneTest, ANameTheEngineWillNotSendIsReportedInTheLog) {
    LogIn();
    // Sent as it stands, the line break would end the CWD and make the rest a DELE command of its
    // own. The whole command is refused before anything goes out, and the log says so.
    questions_.textAnswers.push_back({true, "two\r\nDELE lines"});
    MenuEntry("FTP - Server", "Change Directory")->trigger();
    ASSERT_TRUE(WaitForLog("Command not sent: an argument holds a line break"));
    ASSERT_TRUE(WaitIdle());
    for (const QString& line : LogLines())
        EXPECT_FALSE(line.startsWith("DELE")) << line.toStdString();
}

TEST_F(RemotePaneTest, TheCommandsFollowTheModeAndTheSelection) {
    MakeDir("dir");
    MakeFile("file.txt");
    WriteServerList({AnonymousEntry("Entry")});
    OpenWindow();
    // One row of the table: each flag covers a button, a menu entry or both, so the two ways to a
    // command are checked for the same state.
    struct Expected {
        const char* state;
        bool newServer, makeDir, removeDir, rename, deleteItem, download, changeDirectory;
    };
    // SCOPED_TRACE adds the state's description to a failure, which would otherwise point to the
    // same lines for all five calls.
    const auto check = [&](const Expected& e) {
        SCOPED_TRACE(e.state);
        EXPECT_EQ(Enabled("Button1"), e.newServer);
        EXPECT_EQ(Enabled("Button17"), e.newServer);
        EXPECT_EQ(MenuEntry("FTP - Server", "Server Properties")->isEnabled(), e.newServer);
        EXPECT_EQ(Enabled("MkDirFTPBtn"), e.makeDir);
        EXPECT_EQ(MenuEntry("FTP - Server", "Make directory")->isEnabled(), e.makeDir);
        EXPECT_EQ(Enabled("RmDirFTPBtn"), e.removeDir);
        EXPECT_EQ(MenuEntry("FTP - Server", "Remove Directory")->isEnabled(), e.removeDir);
        EXPECT_EQ(Enabled("Button12"), e.rename);
        EXPECT_EQ(MenuEntry("FTP - Server", "Rename File")->isEnabled(), e.rename);
        EXPECT_EQ(Enabled("Button13"), e.deleteItem);
        EXPECT_EQ(MenuEntry("FTP - Server", "Delete Server/File")->isEnabled(), e.deleteItem);
        EXPECT_EQ(MenuEntry("FTP - Server", "Download Selected Files")->isEnabled(), e.download);
        EXPECT_EQ(MenuEntry("FTP - Server", "Change Directory")->isEnabled(), e.changeDirectory);
        EXPECT_EQ(MenuEntry("FTP - Server", "Custom Command")->isEnabled(), e.changeDirectory);
    };
    // Cleared first so that a row selected when the window opened cannot decide the result.
    RemoteList()->SelectionModel()->clear();
    check({"server list, nothing selected", true, false, false, false, false, false, false});
    Select(RemoteList(), {"Entry"});
    // A server entry can be deleted, but Rename File stays off for it.
    check({"server list, an entry selected", true, false, false, false, true, false, false});

    ServerEntry entry = AnonymousEntry();
    entry.InitialDir = "/" + dirName_;
    WriteServerList({entry});
    // The window is closed and opened again so that it starts from the list just written, whose
    // entry leads to this test's directory.
    window_.reset();
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
    RemoteList()->SelectionModel()->clear();
    check({"listing, nothing selected", false, true, false, false, false, false, true});
    Select(RemoteList(), {"dir"});
    check({"listing, a directory selected", false, true, true, true, true, true, true});
    Select(RemoteList(), {"file.txt"});
    // A file differs from a directory in one flag only: Remove Directory stays off.
    check({"listing, a file selected", false, true, false, true, true, true, true});
}

TEST_F(RemotePaneTest, FocusOnTheListEnablesDownloadingItsItems) {
    MakeFile("file.txt");
    LogIn();
    QAction* download = MenuEntry("FTP - Server", "Download Selected Files");
    window_->activateWindow();
    // Keyboard focus takes effect only in an active window, so the test waits for that before
    // moving it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    Control<QWidget>("Log")->setFocus(); // the double click that logged in left the focus in the list
    ASSERT_FALSE(download->isEnabled());
    RemoteList()->ActiveView()->setFocus();
    // The state is waited for instead of read at once, as it may follow the focus change only
    // after events have been handled.
    ASSERT_TRUE(PumpUntil([&] { return download->isEnabled(); }, kWaitMs));
    Control<QWidget>("Log")->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return !download->isEnabled(); }, kWaitMs));
}

TEST_F(RemotePaneTest, ARightClickSelectsTheItemAndItsMenuActsOnIt) {
    MakeDir("dir");
    MakeFile("file.txt");
    LogIn();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Focus and selection are both taken away from the list first, so whatever the menu enables
    // comes from the right click.
    Control<QWidget>("Log")->setFocus();
    RemoteList()->SelectionModel()->clear();
    QAbstractItemView* view = RemoteList()->ActiveView();
    // Row 1 is the file, since the directory sorts first; the check below stops the test if that
    // order ever changes.
    const QModelIndex file = RemoteList()->Model()->index(1, 0);
    ASSERT_EQ(file.data().toString(), "file.txt");
    const QPoint at = view->visualRect(file).center();
    // The simulated press sends mouse events only, while the context menu event normally comes
    // from the platform. It is therefore sent by hand between press and release, at the same
    // point.
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &menuEvent);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
    auto* popup = window_->findChild<QMenu*>("pupFtp");
    ASSERT_TRUE(PumpUntil([&] { return popup->isVisible(); }, kWaitMs));
    HandlePostedEvents(); // the focus moves to the menu
    // The states are copied while the menu is still open, because closing it moves the focus again
    // and may change them.
    std::map<QString, bool> enabled;
    for (QAction* entry : popup->actions())
        enabled[entry->text()] = entry->isEnabled();
    popup->close();
    EXPECT_EQ(RemoteList()->SelectedSourceRows().size(), 1);
    EXPECT_TRUE(enabled["Download Selected Files"]) << "the menu takes the new selection";
    EXPECT_TRUE(enabled["Rename File"]);
    EXPECT_TRUE(enabled["&Delete Server/File"]);
    EXPECT_FALSE(enabled["Remove Directory"]) << "a file is selected";
}

TEST_F(RemotePaneTest, TheKeysOfTheListBrowseRefreshRenameAndDelete) {
    MakeDir("sub");
    MakeFile("sub/inside.txt");
    MakeFile("a.txt");
    MakeFile("b.txt");
    LogIn();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QAbstractItemView* view = RemoteList()->ActiveView();
    view->setFocus();
    const auto press = [&](QKeyCombination key) {
        // The active view is asked for at each key press, so the key goes to the view in use at
        // that moment.
        QTest::keyClick(RemoteList()->ActiveView(), key.key(), key.keyboardModifiers());
    };

    Select(RemoteList(), {"sub"});
    press(QKeyCombination(Qt::Key_Return));
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("inside.txt")) << "Enter opens a folder";
    press(QKeyCombination(Qt::Key_Backspace));
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("sub", "a.txt", "b.txt")) << "Backspace goes up";
    DoubleClickRemote("sub");
    ASSERT_TRUE(WaitIdle());
    RemoteList()->ActiveView()->setFocus();
    press(QKeyCombination(Qt::AltModifier, Qt::Key_Up));
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("sub", "a.txt", "b.txt")) << "so does Alt+Up";

    // Written straight to the disk, so the pane cannot know of it until it lists again.
    MakeFile("new.txt"); // another client's
    RemoteList()->ActiveView()->setFocus();
    Select(RemoteList(), {"b.txt"});
    press(QKeyCombination(Qt::Key_F5));
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("sub", "a.txt", "b.txt", "new.txt")) << "F5 lists again";
    // Gives the captions of the selected rows. A refresh replaces the rows, so comparing names and
    // not row numbers is what shows that the selection was carried over.
    const auto selectedCaptions = [&] {
        QStringList captions;
        for (const int row : RemoteList()->SelectedSourceRows())
            captions.push_back(Model().ItemAt(row).name.Caption());
        return captions;
    };
    EXPECT_EQ(selectedCaptions(), QStringList({"b.txt"})) << "and keeps what was selected";

    press(QKeyCombination(Qt::ControlModifier, Qt::Key_A));
    // The four are sub, a.txt, b.txt and new.txt: Select All takes folders too.
    EXPECT_EQ(RemoteList()->SelectedSourceRows().size(), 4);

    Select(RemoteList(), {"a.txt"});
    questions_.textAnswers.push_back({true, "renamed.txt"});
    press(QKeyCombination(Qt::Key_F2));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(fs::exists(dir_ / "renamed.txt"));
    // The refresh after a rename cannot find the old name, so the selection has to be carried over
    // by the new one.
    EXPECT_EQ(selectedCaptions(), QStringList({"renamed.txt"})) << "the entry stays selected by its new name";

    Select(RemoteList(), {"b.txt"});
    questions_.confirmAnswers.push_back(true);
    press(QKeyCombination(Qt::Key_Delete));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(fs::exists(dir_ / "b.txt"));
    // Of all the keys pressed, Delete alone led to a confirmation.
    EXPECT_EQ(questions_.confirmAsked.size(), 1u);
}

TEST_F(RemotePaneTest, TheFilterNarrowsTheListAsOneTypesUntilAnotherDirectoryIsListed) {
    MakeDir("Backup");
    MakeFile("notes.txt");
    MakeFile("BIG.bin");
    MakeFile("other.txt");
    MakeFile("Backup/inside.txt");
    LogIn();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    RemoteList()->ActiveView()->setFocus();
    auto* filter = Control<QLineEdit>("FTPFilter");
    QTest::keyClick(RemoteList()->ActiveView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), filter) << "Ctrl+F goes to the filter";
    QTest::keyClicks(filter, "b");
    // "b" is found in Backup and BIG.bin but in neither notes.txt nor other.txt. With "bi" Backup
    // drops out as well, since its "b" is followed by an "a".
    EXPECT_THAT(RemoteCaptions(), ElementsAre("Backup", "BIG.bin")) << "a part of the name, case aside";
    QTest::keyClicks(filter, "i");
    EXPECT_THAT(RemoteCaptions(), ElementsAre("BIG.bin"));
    QTest::keyClick(filter, Qt::Key_Escape);
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_EQ(RemoteCaptions().size(), 4);
    EXPECT_EQ(QApplication::focusWidget(), RemoteList()->ActiveView()) << "Esc goes back to the list";

    // The text must still match Backup, or the double click would find no such item. It does not
    // match inside.txt, which would stay hidden if the filter outlived the change of directory.
    QTest::keyClicks(filter, "back");
    DoubleClickRemote("Backup");
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(filter->text().isEmpty());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("inside.txt"));
}

TEST_F(RemotePaneTest, BothViewMenusSetTheListsStyle) {
    LogIn();
    const QList<QAction*> menuStyles = MenuEntry("FTP - Server", "&View Files/Servers")->menu()->actions();
    QList<QAction*> popupStyles;
    // The popup's style entries are found through the one entry that has a submenu, not by its
    // text.
    for (QAction* entry : window_->findChild<QMenu*>("pupFtp")->actions()) {
        if (entry->menu())
            popupStyles = entry->menu()->actions();
    }
    ASSERT_EQ(menuStyles.size(), 4);
    ASSERT_EQ(popupStyles.size(), 4);
    for (int tag = 0; tag < 4; ++tag) {
        SCOPED_TRACE(tag);
        // The main menu picks the style after tag and the popup then picks tag itself, so each
        // trigger has to change something. For tag 3 that is style 0 and then style 3.
        menuStyles[(tag + 1) % 4]->trigger();
        EXPECT_EQ(RemoteList()->Style(), static_cast<Style>((tag + 1) % 4));
        popupStyles[tag]->trigger();
        EXPECT_EQ(RemoteList()->Style(), static_cast<Style>(tag));
    }
}

} // namespace
} // namespace lumo::test

namespace lumo::test {
namespace {

class ServerListCommandsTest : public WindowTest {
protected:
    // Reads the names back from the file, so a test sees what was saved and not what the window
    // holds. They come in the order of the file, whereas the pane sorts its captions.
    std::vector<std::string> SavedNames() const {
        const ServerListLoad load =
            LoadServerList(ServerListLocation(listDir_.Path(), listDir_.Path(), true));
        // EXPECT is used here because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(load.ok) << load.error;
        std::vector<std::string> names;
        for (const ServerEntry& entry : load.entries)
            names.push_back(entry.Name);
        return names;
    }
};

TEST_F(ServerListCommandsTest, NewServerStartsFromTheDefaultsAndIsSaved) {
    WriteServerList({AnonymousEntry("Beta")});
    OpenWindow();
    questions_.entryAnswers.push_back(AnonymousEntry("Alpha"));
    Control<QPushButton>("Button1")->click();
    ASSERT_EQ(questions_.entriesShown.size(), 1u);
    // The dialog is first shown the defaults; the queued answer then stands for what the user made
    // of them.
    EXPECT_EQ(questions_.entriesShown[0], NewServerEntry());
    ASSERT_TRUE(WaitAnswered());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("Alpha", "Beta"));
    // A new entry is added at the end of the file although the pane shows it first.
    EXPECT_THAT(SavedNames(), ElementsAre("Beta", "Alpha"));

    // An empty optional stands for a cancelled dialog, after which the saved list must be
    // unchanged.
    questions_.entryAnswers.push_back(std::nullopt); // Cancel
    MenuEntry("FTP - Server", "New Server")->trigger();
    ASSERT_TRUE(WaitAnswered());
    EXPECT_EQ(questions_.entriesShown.size(), 2u);
    EXPECT_THAT(SavedNames(), ElementsAre("Beta", "Alpha"));
}

TEST_F(ServerListCommandsTest, PropertiesEditTheSelectedEntryOrMakeAnEmptyOne) {
    WriteServerList({AnonymousEntry("Alpha"), AnonymousEntry("Beta")});
    OpenWindow();
    Select(RemoteList(), {"Beta"});
    ServerEntry edited = AnonymousEntry("Gamma");
    edited.Description = "edited";
    questions_.entryAnswers.push_back(edited);
    Control<QPushButton>("Button17")->click();
    ASSERT_EQ(questions_.entriesShown.size(), 1u);
    EXPECT_EQ(questions_.entriesShown[0].Name, "Beta");
    ASSERT_TRUE(WaitAnswered());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("Alpha", "Gamma"));
    EXPECT_THAT(SavedNames(), ElementsAre("Alpha", "Gamma"));
    // The edited entry keeps its place in the list, here index 1, and fields that the pane does
    // not show are stored too.
    EXPECT_EQ(window_->Servers()[1].Description, "edited");

    // With nothing selected the same button adds an entry at the end instead of changing one.
    RemoteList()->SelectionModel()->clear();
    questions_.entryAnswers.push_back(AnonymousEntry("Delta"));
    Control<QPushButton>("Button17")->click();
    ASSERT_EQ(questions_.entriesShown.size(), 2u);
    EXPECT_EQ(questions_.entriesShown[1], ServerEntry{}) << "port 0, no saved password, every text empty";
    ASSERT_TRUE(WaitAnswered());
    EXPECT_THAT(SavedNames(), ElementsAre("Alpha", "Gamma", "Delta"));
}

TEST_F(ServerListCommandsTest, DeleteRemovesEverySelectedEntryAfterAskingOnce) {
    WriteServerList({AnonymousEntry("One"), AnonymousEntry("Two"), AnonymousEntry("Three")});
    OpenWindow();
    // The two are not neighbours in the list: taking out One moves Three from index 2 to 1, so a
    // removal by stale positions would hit the wrong entry or none.
    Select(RemoteList(), {"One", "Three"});
    questions_.confirmAnswers.push_back(false);
    MenuEntry("FTP - Server", "Delete Server/File")->trigger();
    ASSERT_TRUE(WaitAnswered());
    ASSERT_EQ(questions_.confirmAsked.size(), 1u);
    EXPECT_EQ(questions_.confirmAsked[0].text, "Are you sure you want to delete the servers :One,Three ?");
    EXPECT_THAT(SavedNames(), ElementsAre("One", "Two", "Three")) << "No keeps them";

    questions_.confirmAnswers.push_back(true);
    MenuEntry("FTP - Server", "Delete Server/File")->trigger();
    ASSERT_TRUE(WaitAnswered());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("Two"));
    EXPECT_THAT(SavedNames(), ElementsAre("Two"));
}

// No answer is queued, and both ways to the command are tried; during a session neither may open
// the dialog.
TEST_F(ServerListCommandsTest, PropertiesWhileLoggedInOpenNothing) {
    LogInAnonymously();
    MenuEntry("FTP - Server", "Server Properties")->trigger();
    Control<QPushButton>("Button17")->click();
    EXPECT_THAT(questions_.entriesShown, IsEmpty());
}

// A server that keeps names as bytes (vsftpd): names in Latin-1 show decoded and still work.
class RemoteBytesTest : public WindowTest {};

TEST_F(RemoteBytesTest, NamesThatAreNotUtf8AreShownDecodedAndSentAsTheyCame) {
    VsftpdServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const fs::path root = server.RootDir();
    // The names are made of single Latin-1 bytes, which are not valid UTF-8, so the pane has to
    // fall back to another decoding to show them.
    fs::create_directory(root / "d\xe9p\xf4t");
    ASSERT_TRUE(WriteWholeFile(root / "d\xe9p\xf4t" / "inside.txt", "x"));
    ASSERT_TRUE(WriteWholeFile(root / "caf\xe9.txt", "x"));
    ServerEntry entry = AnonymousEntry("vsftpd");
    entry.Port = server.Port();
    entry.EMail = server.AnonymousPassword();
    entry.InitialDir = server.RootDir();
    WriteServerList({entry});
    OpenWindow();
    DoubleClickRemote("vsftpd");
    ASSERT_TRUE(WaitLoggedIn());
    ASSERT_THAT(RemoteCaptions(), ElementsAre(QString::fromUtf8("dépôt"), QString::fromUtf8("café.txt")));

    Select(RemoteList(), {QString::fromUtf8("café.txt")});
    questions_.confirmAnswers.push_back(true);
    Control<QPushButton>("Button13")->click();
    ASSERT_TRUE(WaitIdle());
    // The file is gone only if the command carried the byte \xe9; the UTF-8 form of the caption
    // would have named a file that does not exist.
    EXPECT_FALSE(fs::exists(root / "caf\xe9.txt"));

    DoubleClickRemote(QString::fromUtf8("dépôt"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("inside.txt"));
    auto* path = Control<PathComboBox>("FTPPath");
    ASSERT_EQ(path->currentText(), QString::fromUtf8("dépôt"));
    // Picking the level goes back to it by its bytes.
    const int level = path->currentIndex();
    // Picking the current level again forces a change to its full path, which has to be built from
    // the stored bytes and not from the text shown.
    emit path->activated(level);
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("inside.txt"));
    // The remembered path still holds \xe9 and \xf4 as single bytes after the round trip through
    // the path bar.
    EXPECT_EQ(window_->Ftp1().InitialDirectory(), server.RootDir() + "/d\xe9p\xf4t");
}

} // namespace
} // namespace lumo::test
