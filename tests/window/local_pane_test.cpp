// The local pane through the real window: the order, hidden names, sizes and dates, navigation with the
// working directory following it, the directory and volume lists, make, remove, rename and delete with
// their questions and refusals, view and run, the enabled states and the view styles.
#include "dialogs/text_viewer.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/window/qt_printers.h"
#include "tests/window/window_fixture.h"
#include "window/local_dir_model.h"
#include "window/local_pane.h"
#include "window/log_view.h"
#include "window/pane_view.h"
#include "window/size_text.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <climits>
#include <ctime>
#include <filesystem>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using Style = PaneView::ViewStyle;

// Gives an empty string when getcwd fails, which matches none of the expected paths.
std::string WorkingDirectory() {
    char path[PATH_MAX];
    return ::getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string();
}

// Runs the real window on a scratch directory. The pane moves the working directory, which belongs
// to the whole process, so the fixture notes it before the test and puts it back afterwards.
// Questions are answered from queues in questions_, which a test fills before it triggers the
// command.
class LocalPaneTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        before_ = WorkingDirectory();
        std::string error;
        ASSERT_TRUE(local_.Create("window-local", &error)) << error;
        dir_ = local_.Path();
    }
    // The window's teardown comes first. Leaving the scratch directory then happens before local_
    // is destroyed, because members go only after TearDown.
    void TearDown() override {
        WindowTest::TearDown();
        ASSERT_EQ(::chdir(before_.c_str()), 0);
    }

    // The name is taken as bytes, so it need not be UTF-8. It may hold a slash if that directory
    // already exists.
    void MakeFile(const std::string& name, std::string_view bytes = "x") {
        ASSERT_TRUE(WriteWholeFile(dir_ / name, bytes));
    }
    // Makes missing parents too: "sub/deeper" gives both levels.
    void MakeDir(const std::string& name) { fs::create_directories(dir_ / name); }
    // The window opens on the working directory.
    void OpenHere() {
        // Has to come before OpenWindow, and so do the entries a test wants in the first listing.
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
        OpenWindow();
    }
    QTreeWidget* DirectoryList() const { return Control<QTreeWidget>("dlbx"); }
    // Every line from the top down, as the list shows them.
    QList<QTreeWidgetItem*> DirectoryItems() const {
        QList<QTreeWidgetItem*> items;
        // The iterator goes depth first, a parent before its children, so an index here is the
        // line's place from the top.
        for (QTreeWidgetItemIterator line(DirectoryList()); *line; ++line)
            items.append(*line);
        return items;
    }
    QStringList DirectoryLines() const {
        QStringList lines;
        for (const QTreeWidgetItem* line : DirectoryItems())
            lines.append(line->text(0));
        return lines;
    }
    // Sends the signal a user's activation would send. If a text occurs twice, the uppermost line
    // is opened.
    void OpenDirectoryLine(const QString& text) {
        const QStringList lines = DirectoryLines();
        const qsizetype at = lines.indexOf(text);
        ASSERT_GE(at, 0) << text.toStdString();
        emit DirectoryList()->itemActivated(DirectoryItems()[at], 0);
    }
    bool Enabled(const char* name) const { return Control<QWidget>(name)->isEnabled(); }
    // Compares the whole text including the "&" of a shortcut, so "&Delete File" is found and
    // "Delete File" is not. A missing entry records a failure and gives null.
    QAction* PopupEntry(const QString& text) const {
        for (QAction* action : window_->findChild<QMenu*>("pupLoc")->actions()) {
            if (action->text() == text)
                return action;
        }
        ADD_FAILURE() << "no pop-up entry " << text.toStdString();
        return nullptr;
    }

    std::string before_;
    TempDir local_;
    fs::path dir_;
};

TEST_F(LocalPaneTest, DirectoriesFirstThenNamesWithoutDotNamesWithSizesAndDates) {
    MakeDir("b");
    MakeDir("A");
    MakeDir(".hiddendir");
    MakeFile("a.txt", "");
    MakeFile("B.TXT", std::string(1234567, 'b'));
    MakeFile(".hidden");
    std::tm march{};
    march.tm_year = 1999 - 1900;
    march.tm_mon = 2;
    march.tm_mday = 5;
    march.tm_hour = 12;
    march.tm_isdst = -1;
    // The access time comes first, then the modification time, which the date column shows.
    const utimbuf times{std::mktime(&march), std::mktime(&march)};
    ASSERT_EQ(::utime((dir_ / "a.txt").c_str(), &times), 0);
    OpenHere();
    EXPECT_THAT(LocalCaptions(), ElementsAre("A", "b", "a.txt", "B.TXT"));
    // A directory's size stays blank, while an empty file says "0 bytes", so the two can be told
    // apart.
    EXPECT_THAT(Column(LocalList(), 1), ElementsAre("", "", "0 bytes", ReadableSize(1234567)));
    // The window uses the system's locale here, so the expected separator is taken from it too.
    // With "/" the text is "05/03/1999 12:00".
    const QChar separator = LocalDirModel::DateSeparator(QLocale::system());
    EXPECT_EQ(Column(LocalList(), 2)[2], QStringLiteral("05") + separator + "03" + separator + "1999 12:00")
        << "with the time";
    EXPECT_EQ(LocalList()->Style(), Style::SmallIcons);
}

TEST_F(LocalPaneTest, TheWorkingDirectoryFollowsTheShownDirectory) {
    MakeDir("sub/deeper");
    MakeFile("sub/file.txt");
    OpenHere();
    DoubleClick(LocalList(), "sub");
    EXPECT_EQ(WorkingDirectory(), (dir_ / "sub").string());
    EXPECT_THAT(LocalCaptions(), ElementsAre("deeper", "file.txt"));
    DoubleClick(LocalList(), "file.txt"); // a file opens nothing
    EXPECT_EQ(WorkingDirectory(), (dir_ / "sub").string());

    // This button goes one level up, from "sub" back to the scratch directory.
    Control<QToolButton>("SpeedButton4")->click();
    EXPECT_EQ(WorkingDirectory(), dir_.string());
    EXPECT_THAT(LocalCaptions(), Contains("sub"));
}

TEST_F(LocalPaneTest, UpOneLevelStopsAtTheRoot) {
    OpenHere();
    // From the temporary directory up to the root, one level at a time, and once more at the root.
    std::vector<std::string> expected;
    // The root is its own parent, which ends the loop. For "/tmp/x" it adds "/tmp" only, and the
    // two lines below add "/" twice: once for arriving there and once for a click that must change
    // nothing.
    for (fs::path at = dir_.parent_path(); at != at.parent_path(); at = at.parent_path())
        expected.push_back(at.string());
    expected.push_back("/");
    expected.push_back("/");
    for (const std::string& directory : expected) {
        SCOPED_TRACE(directory);
        Control<QToolButton>("SpeedButton4")->click();
        EXPECT_EQ(WorkingDirectory(), directory);
    }
    EXPECT_THAT(DirectoryLines(), Contains("/"));
    // At the root, the current line must be the top one.
    EXPECT_EQ(DirectoryList()->currentItem(), DirectoryList()->topLevelItem(0));
}

TEST_F(LocalPaneTest, TheDirectoryListShowsThePathAndTheSubdirectories) {
    MakeDir("one");
    MakeDir("Two");
    MakeFile("file.txt");
    OpenHere();
    QStringList path = {"/"};
    // relative_path drops the leading "/", which the list already holds. For "/tmp/x" the lines
    // are "/", "tmp" and "x".
    for (const fs::path& level : dir_.relative_path())
        path.append(QString::fromStdString(level.string()));
    // The file is left out, and case is ignored: by byte value "Two" would come before "one".
    EXPECT_EQ(DirectoryLines(), path + QStringList({"one", "Two"})) << "names without spaces in front";
    EXPECT_EQ(DirectoryList()->currentItem()->text(0), path.back());
    // The view indents each level inside the one above; the subdirectories stand inside the shown one.
    const QList<QTreeWidgetItem*> lines = DirectoryItems();
    for (qsizetype level = 1; level < path.size(); ++level)
        EXPECT_EQ(lines[level]->parent(), lines[level - 1]) << path[level].toStdString();
    // The last line is "Two", a child of the shown directory.
    EXPECT_EQ(lines.back()->parent(), DirectoryList()->currentItem());
    EXPECT_GT(DirectoryList()->visualItemRect(lines[2]).left(),
              DirectoryList()->visualItemRect(lines[1]).left());
    // The hidden header names the column for a screen reader.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(DirectoryList());
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->tableInterface(), nullptr);
    EXPECT_EQ(tree->tableInterface()->columnDescription(0), "Folder");
    // First a line below the shown directory, then one above it: both must lead to their full
    // path.
    OpenDirectoryLine("Two");
    EXPECT_EQ(WorkingDirectory(), (dir_ / "Two").string());
    OpenDirectoryLine("/");
    EXPECT_EQ(WorkingDirectory(), "/");
}

TEST_F(LocalPaneTest, WhatAnotherProgramChangesShowsAndTheSelectionStays) {
    MakeFile("a.txt");
    MakeFile("c.txt");
    OpenHere();
    Select(LocalList(), {"c.txt", "a.txt"});
    // The new name sorts between the two selected ones and moves "c.txt" from row 1 to row 2, so
    // the selection has to follow the entries and not the row numbers.
    MakeFile("b.txt");
    // The change is noticed while events are handled, so the test pumps them until the row appears
    // or the time runs out.
    ASSERT_TRUE(PumpUntil([&] { return LocalCaptions().contains("b.txt"); }, kWaitMs));
    EXPECT_THAT(LocalCaptions(), ElementsAre("a.txt", "b.txt", "c.txt"));
    QStringList selected;
    // These are the model's own rows, not sorted ones, as ItemAt needs them. The captions are
    // sorted afterwards because the order of selection does not matter.
    for (const int row : LocalList()->SelectedSourceRows())
        selected.push_back(window_->findChild<LocalPane*>()->Items().ItemAt(row).caption);
    selected.sort();
    EXPECT_EQ(selected, QStringList({"a.txt", "c.txt"}));
    fs::remove(dir_ / "c.txt");
    ASSERT_TRUE(PumpUntil([&] { return !LocalCaptions().contains("c.txt"); }, kWaitMs));
}

TEST_F(LocalPaneTest, TheKeysOfTheListBrowseRefreshRenameAndDelete) {
    MakeDir("sub");
    MakeFile("a.txt");
    OpenHere();
    // Keyboard focus needs an active window, so the test waits for that before it sends keys.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    LocalList()->ActiveView()->setFocus();
    const auto press = [&](QKeyCombination key) {
        QTest::keyClick(LocalList()->ActiveView(), key.key(), key.keyboardModifiers());
    };
    Select(LocalList(), {"sub"});
    press(QKeyCombination(Qt::Key_Return));
    EXPECT_EQ(WorkingDirectory(), (dir_ / "sub").string());
    press(QKeyCombination(Qt::Key_Backspace));
    EXPECT_EQ(WorkingDirectory(), dir_.string());
    Select(LocalList(), {"sub"});
    // Enters "sub" again, so that Alt+Up is tried from the same place as Backspace.
    press(QKeyCombination(Qt::Key_Return));
    press(QKeyCombination(Qt::AltModifier, Qt::Key_Up));
    EXPECT_EQ(WorkingDirectory(), dir_.string());

    // A file grows without the folder changing: F5 shows its new size.
    ASSERT_TRUE(WriteWholeFile(dir_ / "a.txt", "twelve bytes"));
    press(QKeyCombination(Qt::Key_F5));
    // "twelve bytes" is itself 12 characters long: 6 + 1 + 5.
    ASSERT_TRUE(PumpUntil([&] { return Column(LocalList(), 1).contains("12 bytes"); }, kWaitMs));

    Select(LocalList(), {"a.txt"});
    // Queued before the key is pressed, since that key raises the question that takes the answer.
    questions_.textAnswers.push_back({true, "b.txt"});
    press(QKeyCombination(Qt::Key_F2));
    ASSERT_TRUE(WaitAnswered());
    EXPECT_TRUE(fs::exists(dir_ / "b.txt"));
    Select(LocalList(), {"b.txt"});
    questions_.confirmAnswers.push_back(true);
    press(QKeyCombination(Qt::Key_Delete));
    ASSERT_TRUE(WaitAnswered());
    EXPECT_FALSE(fs::exists(dir_ / "b.txt"));
}

TEST_F(LocalPaneTest, TheFilterNarrowsTheListButNotTheDirectoryList) {
    MakeDir("sub");
    MakeFile("a.txt");
    MakeFile("b.txt");
    OpenHere();
    auto* filter = Control<QLineEdit>("LocalFilter");
    // Matches "a.txt" although the case differs, and leaves out both "b.txt" and the directory
    // "sub".
    QTest::keyClicks(filter, "A.");
    EXPECT_THAT(LocalCaptions(), ElementsAre("a.txt"));
    EXPECT_THAT(DirectoryLines(), Contains("sub")) << "the folders below stay in the directory list";
    Select(LocalList(), {"a.txt"});
    Control<QToolButton>("SpeedButton4")->click();
    EXPECT_TRUE(filter->text().isEmpty()) << "another folder is shown whole";
}

TEST_F(LocalPaneTest, TheVolumeListHoldsTheMountedVolumes) {
    OpenHere();
    auto* volumes = Control<QComboBox>("DriveComboBox1");
    const int root = volumes->findText("/");
    ASSERT_GE(root, 0);
    volumes->setCurrentIndex(root);
    // Setting the index from code does not emit activated, which Qt keeps for the user's choice,
    // so the test emits it.
    emit volumes->activated(root);
    EXPECT_EQ(WorkingDirectory(), "/");
    EXPECT_FALSE(Enabled("Button3")) << "nothing to remove at the root";
}

TEST_F(LocalPaneTest, MakeDirectoryMovesIntoItOrSaysWhyNot) {
    MakeDir("exists");
    OpenHere();
    questions_.textAnswers.push_back({true, "new dir"});
    Control<QPushButton>("Button2")->click();
    ASSERT_TRUE(WaitAnswered());
    ASSERT_EQ(questions_.textAsked.size(), 1u);
    EXPECT_EQ(questions_.textAsked[0].caption, "Create Directory");
    EXPECT_EQ(questions_.textAsked[0].prompt, "Enter new directory name:");
    // After a successful make, the pane has already moved into the new directory.
    EXPECT_EQ(WorkingDirectory(), (dir_ / "new dir").string());
    EXPECT_TRUE(IsDirectory(dir_ / "new dir"));

    // Goes back up first. Inside "new dir" the name "exists" would still be free, and making it
    // would succeed.
    Control<QToolButton>("SpeedButton4")->click();
    questions_.textAnswers.push_back({true, "exists"});
    MenuEntry("Local Computer", "Make Directory")->trigger();
    ASSERT_TRUE(WaitAnswered());
    ASSERT_EQ(questions_.messages.size(), 1u);
    // The number comes from EEXIST, so the expected text follows the platform's value.
    EXPECT_EQ(questions_.messages[0].text, QStringLiteral("I/O error %1: File exists").arg(EEXIST));
    EXPECT_EQ(questions_.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(WorkingDirectory(), dir_.string());
}

TEST_F(LocalPaneTest, RemoveDirectoryNeverRemovesContent) {
    MakeDir("full");
    MakeFile("full/kept.txt", "kept");
    OpenHere();
    Select(LocalList(), {"full"});
    // The user agrees, and the directory must still stay because it has content.
    questions_.confirmAnswers.push_back(true);
    Control<QPushButton>("Button3")->click();
    ASSERT_TRUE(WaitAnswered());
    ASSERT_EQ(questions_.confirmAsked.size(), 1u);
    EXPECT_EQ(questions_.confirmAsked[0].text,
              QString::fromStdString("Are you sure you want to remove " + (dir_ / "full").string() + " ?"));
    // The box gives only the short message; the full path and the system's reason go to the log,
    // checked below.
    ASSERT_EQ(questions_.messages.size(), 1u);
    EXPECT_EQ(questions_.messages[0].text, "Cannot remove directory");
    EXPECT_EQ(questions_.messages[0].caption, "Attention");
    EXPECT_EQ(questions_.messages[0].icon, MessageIcon::Information);
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "full/kept.txt"), "kept"));
    EXPECT_THAT(StdLinesOf(LogLines()),
                Contains("Cannot remove directory " + (dir_ / "full").string() + ": Directory not empty"));
    EXPECT_EQ(WorkingDirectory(), dir_.string());
}

TEST_F(LocalPaneTest, RemoveDirectoryWithoutASelectionRemovesTheShownOneFromItsParent) {
    MakeDir("empty");
    OpenHere();
    DoubleClick(LocalList(), "empty");
    // With nothing selected the command means the shown directory, here "empty" itself.
    LocalList()->SelectionModel()->clear();
    EXPECT_TRUE(Enabled("Button3"));
    questions_.confirmAnswers.push_back(true);
    PopupEntry("Remove Directory")->trigger();
    ASSERT_TRUE(WaitAnswered());
    EXPECT_FALSE(fs::exists(dir_ / "empty"));
    // The pane cannot stay in a directory that is gone, so it ends in the parent, which is now
    // empty.
    EXPECT_EQ(WorkingDirectory(), dir_.string());
    EXPECT_THAT(questions_.messages, IsEmpty());
    EXPECT_THAT(LocalCaptions(), IsEmpty());
}

TEST_F(LocalPaneTest, RenameKeepsTheEntryInTheShownDirectoryAndNeverReplaces) {
    MakeFile("a.txt", "a");
    MakeFile("b.txt", "b");
    MakeDir("sub");
    OpenHere();
    Select(LocalList(), {"a.txt"});
    // Only the last part of the answer counts: the file becomes "renamed.txt" beside "sub" and
    // does not move into it.
    questions_.textAnswers.push_back({true, "sub/renamed.txt"});
    Control<QPushButton>("Button8")->click();
    ASSERT_TRUE(WaitAnswered());
    ASSERT_EQ(questions_.textAsked.size(), 1u);
    EXPECT_EQ(questions_.textAsked[0].caption, "Rename");
    EXPECT_EQ(questions_.textAsked[0].prompt, "Enter new name:");
    EXPECT_EQ(questions_.textAsked[0].initialText, "a.txt");
    EXPECT_THAT(LocalCaptions(), ElementsAre("sub", "b.txt", "renamed.txt"));
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "renamed.txt"), "a"));

    Select(LocalList(), {"renamed.txt"});
    // The name is taken. Both files must keep their own content, "a" and "b", and the refusal goes
    // to the log.
    questions_.textAnswers.push_back({true, "b.txt"});
    MenuEntry("Local Computer", "Rename File")->trigger();
    ASSERT_TRUE(WaitAnswered());
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "renamed.txt"), "a"));
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "b.txt"), "b"));
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("Cannot rename renamed.txt to b.txt: File exists"));

    Select(LocalList(), {"sub"});
    questions_.textAnswers.push_back({true, "folder"});
    Control<QPushButton>("Button8")->click(); // the button renames directories too
    ASSERT_TRUE(WaitAnswered());
    EXPECT_TRUE(IsDirectory(dir_ / "folder"));
}

TEST_F(LocalPaneTest, DeleteAsksNamingTheFilesAndDeletesOnlyThem) {
    MakeFile("a.txt");
    MakeFile("b.txt");
    MakeFile("c.txt");
    MakeDir("dir");
    MakeFile("target.txt", "kept");
    fs::create_symlink("target.txt", dir_ / "link.txt");
    OpenHere();
    // Selected out of order and with a directory among them. The question must name only the
    // files, in the order of the list.
    Select(LocalList(), {"c.txt", "dir", "a.txt", "b.txt"});
    questions_.confirmAnswers.push_back(false);
    Control<QPushButton>("Button9")->click();
    ASSERT_TRUE(WaitAnswered());
    ASSERT_EQ(questions_.confirmAsked.size(), 1u);
    EXPECT_EQ(questions_.confirmAsked[0].text, "Are you sure you want to delete :a.txt,b.txt,c.txt ?");
    EXPECT_TRUE(fs::exists(dir_ / "a.txt")) << "No deletes nothing";

    Select(LocalList(), {"c.txt", "dir", "a.txt", "b.txt"});
    questions_.confirmAnswers.push_back(true);
    PopupEntry("&Delete File")->trigger();
    ASSERT_TRUE(WaitAnswered());
    // "dir" was selected and the answer was yes, yet it stays: this command deletes no
    // directories.
    EXPECT_THAT(LocalCaptions(), ElementsAre("dir", "link.txt", "target.txt"));

    Select(LocalList(), {"link.txt"});
    questions_.confirmAnswers.push_back(true);
    MenuEntry("Local Computer", "Delete File")->trigger();
    ASSERT_TRUE(WaitAnswered());
    EXPECT_EQ(questions_.confirmAsked.back().text, "Are you sure you want to delete :link.txt ?");
    // symlink_status looks at the link itself. Plain exists would follow it and answer for the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "link.txt")));
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / "target.txt"), "kept")) << "a link goes, not its target";
}

TEST_F(LocalPaneTest, NamesWithSpacesSignsAndOtherEncodingsWork) {
    MakeFile(" lead.txt", "1");
    MakeFile("trail ", "2");
    MakeFile("semi;colon%20#hash", "3");
    // The literal is split because a hex escape takes every hex digit that follows: "\x9fe" would
    // swallow the "e".
    MakeFile("gr\xc3\xbc\xc3\x9f"
             "e.txt",
             "4");
    // The byte 0xe9 alone is not UTF-8. The list shows it as Latin-1 "é", and Select finds the
    // file by that caption.
    MakeFile("caf\xe9.txt", "5");
    OpenHere();
    EXPECT_THAT(LocalCaptions(), ElementsAre(" lead.txt", QString::fromUtf8("café.txt"),
                                             QString::fromUtf8("grüße.txt"), "semi;colon%20#hash", "trail "));
    Select(LocalList(), {QString::fromUtf8("café.txt")});
    questions_.textAnswers.push_back({true, QString::fromUtf8(" café neu ")});
    Control<QPushButton>("Button8")->click();
    ASSERT_TRUE(WaitAnswered());
    // The old name is found by its raw byte, while the new one is written as UTF-8, with é as the
    // two bytes c3 a9. The spaces at both ends are kept.
    EXPECT_TRUE(SameBytes(ReadWholeFile(dir_ / " caf\xc3\xa9 neu "), "5"));

    // Deleting by these captions must reach the exact names on disk, including the blanks at
    // either end and the "%20", which is plain text and not an escape.
    Select(LocalList(), {" lead.txt", "trail ", "semi;colon%20#hash", QString::fromUtf8("grüße.txt")});
    questions_.confirmAnswers.push_back(true);
    Control<QPushButton>("Button9")->click();
    ASSERT_TRUE(WaitAnswered());
    EXPECT_THAT(LocalCaptions(), ElementsAre(QString::fromUtf8(" café neu ")));
}

TEST_F(LocalPaneTest, TheCommandsFollowTheSelection) {
    MakeDir("dir");
    MakeFile("file.txt");
    OpenHere();
    // One row of the table: the state by name, then whether the file commands, Remove Directory
    // and the pop-up's upload entry must be enabled.
    struct Expected {
        const char* state;
        bool fileCommands, removeDir, upload;
    };
    // Looks at the buttons, the menu and the pop-up together, so that the three ways to a command
    // cannot disagree.
    const auto check = [&](const Expected& e) {
        SCOPED_TRACE(e.state);
        for (const char* button : {"Button6", "Button7", "Button9"})
            EXPECT_EQ(Enabled(button), e.fileCommands) << button;
        for (const char* entry : {"View File", "Delete File", "Rename File"})
            EXPECT_EQ(MenuEntry("Local Computer", entry)->isEnabled(), e.fileCommands) << entry;
        for (const char* entry : {"View File", "Rename File", "&Delete File"})
            EXPECT_EQ(PopupEntry(entry)->isEnabled(), e.fileCommands) << entry;
        EXPECT_EQ(Enabled("Button3"), e.removeDir);
        EXPECT_EQ(MenuEntry("Local Computer", "Remove Directory")->isEnabled(), e.removeDir);
        // Only the pop-up's entry is checked here. The menu's upload entry also goes by focus,
        // which the last test covers.
        EXPECT_EQ(PopupEntry("Upload Selected Files")->isEnabled(), e.upload);
        // These three must stay enabled in each of the four states below.
        EXPECT_TRUE(Enabled("Button2"));
        EXPECT_TRUE(Enabled("Button8"));
        EXPECT_TRUE(MenuEntry("Local Computer", "Run Application")->isEnabled());
    };
    Select(LocalList(), {"dir"});
    check({"a directory", false, true, true});
    Select(LocalList(), {"file.txt"});
    check({"a file", true, false, true});
    LocalList()->SelectionModel()->clear();
    // Remove Directory stays enabled because it then means the shown directory.
    check({"nothing, below the root", false, true, false});
    OpenDirectoryLine("/");
    LocalList()->SelectionModel()->clear();
    // The root has no parent to go to, so here Remove Directory is disabled as well.
    check({"nothing, at the root", false, false, false});
}

TEST_F(LocalPaneTest, ViewShowsTheFileInTheProgramsOwnViewer) {
    MakeFile("notes.txt", "line one\nline\x1b two\n");
    OpenHere();
    Select(LocalList(), {"notes.txt"});
    Control<QPushButton>("Button6")->click();
    auto* viewer = window_->findChild<TextViewer*>();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    // The control byte 0x1b shows as the four characters "\x1b", while line breaks stay as they
    // are.
    EXPECT_EQ(viewer->Text(), "line one\nline\\x1b two\n");
    viewer->close();
    // The closed viewer is deleted by a deferred event. Sending it here makes the viewer disappear
    // before findChild looks for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window_->findChild<TextViewer*>(), nullptr);

    // Opening a pipe for reading waits until something writes to it, so the viewer has to refuse
    // it by its type or the window would hang.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // Going up and back into the directory reads it again, so the new pipe is listed before it is
    // selected.
    window_->findChild<QToolButton*>("SpeedButton4")->click();
    DoubleClick(LocalList(), QString::fromStdString(dir_.filename().string()));
    Select(LocalList(), {"pipe"});
    MenuEntry("Local Computer", "View File")->trigger();
    EXPECT_EQ(window_->findChild<TextViewer*>(), nullptr);
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("Cannot view pipe: not a regular file"));
}

TEST_F(LocalPaneTest, RunHandsADocumentToItsApplicationAndSaysWhatHappened) {
    MakeFile("paper.txt");
    OpenHere();
    std::vector<QUrl> opened;
    window_->SetRunLauncher(RunLauncher([&](const QUrl& url) {
        opened.push_back(url);
        // True for the first call and false for the second, so one launcher gives both the success
        // and the failure.
        return opened.size() == 1;
    }));
    Select(LocalList(), {"paper.txt"});
    Control<QPushButton>("Button7")->click();
    ASSERT_EQ(opened.size(), 1u);
    // The launcher gets the full path as a file URL, not just the name.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString((dir_ / "paper.txt").string())));
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("Opened paper.txt"));
    MenuEntry("Local Computer", "Run Application")->trigger();
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("Cannot open paper.txt: no application to open it with"));
}

TEST_F(LocalPaneTest, BothViewMenusSetTheListsStyle) {
    OpenHere();
    QList<QAction*> menuStyles;
    for (QAction* entry : MenuEntry("Local Computer", "&View")->menu()->actions())
        menuStyles.append(entry);
    QList<QAction*> popupStyles = PopupEntry("&View")->menu()->actions();
    ASSERT_EQ(menuStyles.size(), 4);
    ASSERT_EQ(popupStyles.size(), 4);
    EXPECT_TRUE(popupStyles[1]->isChecked()) << "small icons at first";
    for (int tag = 0; tag < 4; ++tag) {
        SCOPED_TRACE(tag);
        // Picks a style other than tag, so the menu's trigger below must really change something:
        // tags 0, 1, 2, 3 give 2, 3, 0, 1.
        popupStyles[(tag + 2) % 4]->trigger();
        // The cast holds only while the menu entries stand in the same order as the values of
        // ViewStyle.
        EXPECT_EQ(LocalList()->Style(), static_cast<Style>((tag + 2) % 4));
        menuStyles[tag]->trigger();
        EXPECT_EQ(LocalList()->Style(), static_cast<Style>(tag));
        // The style was set through the other menu, and the pop-up's check mark must follow it.
        EXPECT_TRUE(popupStyles[tag]->isChecked());
    }
}

TEST_F(LocalPaneTest, FocusOnTheListEnablesUploadingItsItems) {
    MakeFile("file.txt");
    OpenHere();
    QAction* upload = MenuEntry("Local Computer", "Upload Selected Files");
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Puts the focus elsewhere first, so that the next line is a real change of focus even if the
    // list had it already.
    Control<QWidget>("Log")->setFocus();
    LocalList()->ActiveView()->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return upload->isEnabled(); }, kWaitMs));
    Control<QWidget>("Log")->setFocus();
    // Losing the focus must disable the entry again.
    ASSERT_TRUE(PumpUntil([&] { return !upload->isEnabled(); }, kWaitMs));
}

} // namespace
} // namespace lumo::test
