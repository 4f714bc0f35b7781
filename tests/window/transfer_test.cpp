// Transfer sets through the real window against pyftpdlib and vsftpd: the arrows, the menu entries and the
// drops that form a set and those that are refused, the overwrite answers, "All" for one set, Cancel,
// Stop and Resume, trees both ways byte for byte, the breadth-first order, existing directories, names
// beginning with ".", links on the server and the log lines.
#include "dialogs/dialog_questions.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/progress_dialog.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/server_entries.h"
#include "tests/support/test_files.h"
#include "tests/window/transfer_window_fixture.h"
#include "window/local_pane.h"
#include "window/log_view.h"
#include "window/pane_view.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <ctime>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using enum TOverwriteChoice;

// Every regular file and directory under `root`, as relative paths, sorted.
std::vector<std::string> TreeOf(const fs::path& root) {
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // Paths relative to the root let trees in different places be compared, so "/x/tree/a" and
        // "/y/tree/a" both become "a".
        std::string name = fs::relative(entry.path(), root).string();
        // The trailing slash tells a directory from a file of the same name, and ExpectSameTree
        // uses it to pick out the entries that have bytes to compare.
        entries.push_back(entry.is_directory() ? name + "/" : name);
    }
    // Directory iteration has no specified order, so two equal trees could list their entries
    // differently without the sort.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Both trees hold the same names, and every file the same bytes.
void ExpectSameTree(const fs::path& expected, const fs::path& actual) {
    const std::vector<std::string> names = TreeOf(expected);
    // A difference in names does not end the check: the files of the expected tree are still
    // compared one by one, so the failure output also says which of them differ.
    EXPECT_EQ(TreeOf(actual), names);
    for (const std::string& name : names) {
        if (name.back() != '/') {
            EXPECT_EQ(CompareFiles(expected / name, actual / name), "") << name;
        }
    }
}

// Runs once for each server kind. The checks and path helpers here are shared by the tests below,
// which queue their answers before they start a set, because the questions are answered from those
// queues and not by a person.
class TransferTest : public TransferWindowTest {
protected:
    // The state every finished, stopped or cancelled set must leave: both queues empty, no
    // progress window, and neither the pane nor the application marked busy. It does not wait, so
    // WaitSetEnd() has to come first.
    void ExpectSetOver() {
        EXPECT_THAT(window_->Transfers().Files(), IsEmpty());
        EXPECT_THAT(window_->Transfers().Directories(), IsEmpty());
        EXPECT_EQ(window_->Progress(), nullptr) << "the progress window closes with the set";
        EXPECT_FALSE(window_->PaneBusy());
        EXPECT_FALSE(window_->AppBusySet());
    }
    // Answers are used up in the order they are queued, one for each question. The path matters
    // for "Save as" and is left empty for the other choices.
    void Answer(TOverwriteChoice choice, const QString& newPath = {}) {
        questions_.overwriteAnswers.push_back({choice, newPath});
    }
    QString RemotePathText(const std::string& name) const {
        return QString::fromStdString(RemoteDir() + "/" + name);
    }
    QString LocalPathText(const std::string& name) const { return QString::fromStdString(LocalText(name)); }
};

// ---- What forms no set

TEST_P(TransferTest, WithNothingSelectedTheArrowsAndTheMenuEntriesDoNothing) {
    PutRemote("r.txt", "remote");
    PutLocal("l.txt", "local");
    LogIn();
    // clear() on a selection model drops the current item as well as the selection, so no command
    // can fall back on the current item.
    RemoteList()->SelectionModel()->clear();
    LocalList()->SelectionModel()->clear();
    // Login has already written to the log, so its length is noted and only the lines after it are
    // checked.
    const qsizetype logged = LogLines().size();
    Control<QToolButton>("SpeedButton1")->click();
    Control<QToolButton>("SpeedButton2")->click();
    // The entries are enabled while their list has the focus.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Focus set in a window that is not active does not reach the widget, hence the wait for
    // activation before it. The entry then becomes enabled through the event loop, so its state is
    // polled and not read at once.
    LocalList()->ActiveView()->setFocus();
    QAction* upload = MenuEntry("Local Computer", "Upload Selected Files");
    ASSERT_TRUE(PumpUntil([&] { return upload->isEnabled(); }, kWaitMs));
    upload->trigger();
    RemoteList()->ActiveView()->setFocus();
    QAction* download = MenuEntry("FTP - Server", "Download Selected Files");
    ASSERT_TRUE(PumpUntil([&] { return download->isEnabled(); }, kWaitMs));
    download->trigger();
    ASSERT_TRUE(HandlePostedEvents());
    EXPECT_EQ(window_->findChild<TProgress*>(), nullptr) << "no progress window is shown";
    // Nothing running is checked beside the missing files, since a set that had started but not
    // yet written anything would also leave no file.
    EXPECT_FALSE(window_->Transfers().Running());
    EXPECT_FALSE(window_->Ftp1().Busy());
    EXPECT_THAT(StdLinesOf(LogLines().mid(logged)), IsEmpty());
    EXPECT_FALSE(fs::exists(Local("r.txt")));
    EXPECT_FALSE(fs::exists(Remote("l.txt")));
}

// Same results as the arrows give, but through the menu, whose entries follow the focus: the local
// list must have it for the upload and the remote list for the download. One direction is finished
// before the next begins.
TEST_P(TransferTest, TheMenuEntriesStartSetsLikeTheArrows) {
    PutRemote("r.txt", "remote bytes");
    PutLocal("l.txt", "local bytes");
    LogIn();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // The file was made behind the pane's back, so the pane reads its directory again before the
    // name can be selected.
    RefreshLocal();
    Select(LocalList(), {"l.txt"});
    LocalList()->ActiveView()->setFocus();
    QAction* upload = MenuEntry("Local Computer", "Upload Selected Files");
    ASSERT_TRUE(PumpUntil([&] { return upload->isEnabled(); }, kWaitMs));
    upload->trigger();
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(ReadWholeFile(Remote("l.txt")), "local bytes");

    Select(RemoteList(), {"r.txt"});
    RemoteList()->ActiveView()->setFocus();
    QAction* download = MenuEntry("FTP - Server", "Download Selected Files");
    ASSERT_TRUE(PumpUntil([&] { return download->isEnabled(); }, kWaitMs));
    download->trigger();
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(ReadWholeFile(Local("r.txt")), "remote bytes");
    ExpectSetOver();
}

// Each drop must be refused when it is offered, not merely lead to nothing later. The cases are a
// pane's own items, a web address, a list that is only partly local, local files on the local
// pane, and a path given as plain text.
TEST_P(TransferTest, DropsOntoTheOwnPaneAndForeignDropsAreRefused) {
    PutRemote("r.txt", "remote");
    PutLocal("l.txt", "local");
    LogIn();
    RefreshLocal();
    Select(LocalList(), {"l.txt"});
    Select(RemoteList(), {"r.txt"});
    EXPECT_FALSE(DragSelection(LocalList(), LocalList()));
    EXPECT_FALSE(DragSelection(RemoteList(), RemoteList()));
    QMimeData web;
    web.setUrls({QUrl("https://example.com/file.txt")});
    EXPECT_FALSE(DragOnto(RemoteList(), &web));
    // One address that is not a local file refuses the whole drop, and the valid file beside it is
    // not taken alone.
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(LocalPathText("l.txt")), QUrl("ftp://127.0.0.1/x")});
    EXPECT_FALSE(DragOnto(RemoteList(), &mixed));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(LocalPathText("l.txt"))});
    EXPECT_FALSE(DragOnto(LocalList(), &files)) << "the local pane takes only the remote pane's items";
    // The path names a real file, but it comes as text and not as a URL, so the remote pane must
    // not read it as a file to send.
    QMimeData text;
    text.setText(LocalPathText("l.txt"));
    EXPECT_FALSE(DragOnto(RemoteList(), &text));
    ASSERT_TRUE(HandlePostedEvents());
    EXPECT_EQ(window_->findChild<TProgress*>(), nullptr);
    EXPECT_FALSE(fs::exists(Local("r.txt")));
    EXPECT_FALSE(fs::exists(Remote("l.txt")));
}

TEST_P(TransferTest, NothingMovesWhileThePaneIsBusy) {
    // 16 MiB is meant to keep the download going while the upload is tried. The file is sparse,
    // with just its last three bytes written, so it is quick to make, and those bytes show whether
    // the very end arrived.
    constexpr std::int64_t kLarge = 16LL * 1024 * 1024;
    ASSERT_TRUE(MakeSparseFile(Remote("big.bin"), kLarge, {{kLarge - 3, "end"}}));
    PutLocal("l.txt", "local");
    LogIn();
    RefreshLocal();
    // Selected before the download begins, so that the refusal below comes from the busy pane and
    // not from an empty selection.
    Select(LocalList(), {"l.txt"});
    Download({"big.bin"});
    // Without this the two attempts below could run after the set had ended and would prove
    // nothing about a busy pane.
    ASSERT_TRUE(window_->PaneBusy());
    Control<QToolButton>("SpeedButton1")->click();
    EXPECT_FALSE(DragSelection(LocalList(), RemoteList()));
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_FALSE(fs::exists(Remote("l.txt")));
    EXPECT_EQ(CompareFiles(Remote("big.bin"), Local("big.bin")), "");
}

// ---- The keyboard alone

// Connect, browse, download, upload, rename, delete and disconnect, each by keys where the focus is.
TEST_P(TransferTest, TheMainPathsGoByTheKeyboardAlone) {
    MakeRemoteDir("sub");
    PutRemote("sub/inside.txt", "inside");
    PutRemote("r.txt", "remote");
    PutLocal("l.txt", "local");
    OpenOnTheTestServer();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Keys go to whichever widget has the focus, as real ones would. If none has it, the failure
    // is recorded and the window takes the key, so the helper does not pass a null widget on.
    const auto key = [&](Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        EXPECT_NE(focus, nullptr) << "the focus is somewhere in the window for key " << pressed;
        QTest::keyClick(focus != nullptr ? focus : window_.get(), pressed, modifiers);
    };
    // The limit of 80 steps turns a target that Tab cannot reach into a failed assertion instead
    // of an endless loop. The result is read from the focus itself, so arriving on the last step
    // still counts.
    const auto tabTo = [&](const QWidget* target) {
        for (int step = 0; step < 80 && QApplication::focusWidget() != target; ++step)
            key(Qt::Key_Tab);
        return QApplication::focusWidget() == target;
    };
    // Alt and the menu's letter, then down to the entry and Enter.
    const auto choose = [&](Qt::Key menuKey, const QString& entry) {
        key(menuKey, Qt::AltModifier);
        QMenu* menu = nullptr;
        ASSERT_TRUE(PumpUntil(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu != nullptr;
            },
            kWaitMs));
        // Down is pressed until the entry's text matches, at most 30 times. The active entry can
        // be null right after the menu opens, so that is tested before its text is read.
        for (int step = 0;
             step < 30 && (menu->activeAction() == nullptr || menu->activeAction()->text() != entry); ++step)
            QTest::keyClick(menu, Qt::Key_Down);
        ASSERT_NE(menu->activeAction(), nullptr);
        // A fatal assertion in a lambda leaves only the lambda, which is why the callers wrap it
        // in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(menu->activeAction()->text(), entry);
        QTest::keyClick(menu, Qt::Key_Return);
    };

    Control<QWidget>("ConnectBtn")->setFocus();
    ASSERT_TRUE(tabTo(RemoteList()->ActiveView()));
    key(Qt::Key_Return);
    ASSERT_TRUE(WaitLoggedIn());
    ASSERT_TRUE(tabTo(RemoteList()->ActiveView()));

    // Directories come before files in the list, so Home lands on sub and Return enters it;
    // Backspace then goes back up. The captions checked after each step show that both moves took
    // place.
    key(Qt::Key_Home);
    key(Qt::Key_Return);
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("inside.txt"));
    key(Qt::Key_Backspace);
    ASSERT_TRUE(WaitIdle());
    EXPECT_THAT(RemoteCaptions(), ElementsAre("sub", "r.txt"));

    // After a listing nothing is current: the first key makes the first item current.
    key(Qt::Key_Home);
    key(Qt::Key_End);
    ASSERT_NO_FATAL_FAILURE(choose(Qt::Key_F, "Download Selected Files"));
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(CompareFiles(Remote("r.txt"), Local("r.txt")), "");

    ASSERT_TRUE(tabTo(LocalList()->ActiveView()));
    // The local list must show the downloaded file before Home is pressed, or a later refresh
    // could take the current item away. l.txt sorts before r.txt, so Home picks the file to
    // upload.
    ASSERT_TRUE(PumpUntil([&] { return LocalCaptions().contains("r.txt"); }, kWaitMs));
    key(Qt::Key_Home);
    ASSERT_NO_FATAL_FAILURE(choose(Qt::Key_L, "Upload Selected Files"));
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(CompareFiles(Local("l.txt"), Remote("l.txt")), "");

    ASSERT_TRUE(tabTo(RemoteList()->ActiveView()));
    key(Qt::Key_Home);
    // The list now holds sub, l.txt and r.txt, so End picks r.txt, the file to rename.
    key(Qt::Key_End);
    // Queued before the key is pressed, since the rename asks for the new name as a result of that
    // key.
    questions_.textAnswers.push_back({true, "renamed.txt"});
    key(Qt::Key_F2);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(fs::exists(Remote("renamed.txt")));
    questions_.confirmAnswers.push_back(true);
    // No key moves the current item after the rename, so Delete has to act on renamed.txt. That
    // l.txt survives shows the deletion did not slip to its neighbour.
    key(Qt::Key_Delete);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(fs::exists(Remote("renamed.txt")));
    EXPECT_TRUE(fs::exists(Remote("l.txt")));

    key(Qt::Key_D, Qt::AltModifier);
    ASSERT_TRUE(PumpUntil([&] { return window_->Session() == SessionState::NotConnected; }, kWaitMs));
}

// ---- Drops

TEST_P(TransferTest, DragsBetweenThePanesUploadAndDownload) {
    // The two files differ in size and pattern, so a transfer that delivered the wrong one would
    // fail the comparison.
    PutLocal("up.bin", PatternBytes(70000, 1));
    PutRemote("down.bin", PatternBytes(50000, 2));
    LogIn();
    RefreshLocal();
    Select(LocalList(), {"up.bin"});
    // The drop only starts the set; its acceptance is asserted here and the transfer itself is
    // waited for separately.
    ASSERT_TRUE(DragSelection(LocalList(), RemoteList()));
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(CompareFiles(Local("up.bin"), Remote("up.bin")), "");
    EXPECT_THAT(RemoteCaptions(), Contains("up.bin")) << "the listing after an upload shows it";

    Select(RemoteList(), {"down.bin"});
    ASSERT_TRUE(DragSelection(RemoteList(), LocalList()));
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(CompareFiles(Remote("down.bin"), Local("down.bin")), "");
    EXPECT_THAT(LocalCaptions(), Contains("down.bin")) << "the local pane shows the downloaded file";
    ExpectSetOver();
}

TEST_P(TransferTest, FilesAndFoldersDroppedByTheFileManagerUpload) {
    // From a directory the local pane does not show, as a file manager's drag names them.
    TempDir elsewhere;
    std::string error;
    ASSERT_TRUE(elsewhere.Create("window-drop", &error)) << error;
    const fs::path folder = elsewhere.Join("My folder");
    fs::create_directories(folder / "inner");
    ASSERT_TRUE(WriteWholeFile(folder / "a.bin", PatternBytes(9000, 3)));
    ASSERT_TRUE(WriteWholeFile(folder / "inner" / "b.bin", PatternBytes(12000, 4)));
    // A space and a percent sign are both encoded in a URL, so this name arrives intact only if
    // the address is decoded exactly once.
    ASSERT_TRUE(WriteWholeFile(elsewhere.Join("loose 100%.txt"), "loose"));
    LogIn();
    QMimeData drop;
    // The slash at the end of the folder's address leaves its last path part empty, yet the folder
    // must still arrive as "My folder" and not as its loose contents.
    drop.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.string()) + "/"),
                  QUrl::fromLocalFile(QString::fromStdString(elsewhere.Join("loose 100%.txt").string()))});
    ASSERT_TRUE(DragOnto(RemoteList(), &drop));
    ASSERT_TRUE(WaitSetEnd());
    ExpectSameTree(folder, Remote("My folder"));
    EXPECT_EQ(ReadWholeFile(Remote("loose 100%.txt")), "loose");
    ExpectSetOver();
}

// With the server list shown there is no remote directory to upload to. A drop from outside, a
// drag from the local pane and the upload arrow are tried in turn, and none may open a progress
// window.
TEST_P(TransferTest, AFileManagerDropInServerListModeIsRefused) {
    PutLocal("l.txt", "local");
    // An empty list is enough, because the test never connects.
    WriteServerList({});
    OpenWindow();
    ASSERT_TRUE(window_->ServerListMode());
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(LocalPathText("l.txt"))});
    EXPECT_FALSE(DragOnto(RemoteList(), &drop));
    // No server entry sets the local directory here, so the pane is pointed at the test's own
    // before a file in it can be selected.
    Control<LocalPane>("LocalPane")->SetShownDirectory(QByteArray::fromStdString(LocalText("")));
    Select(LocalList(), {"l.txt"});
    EXPECT_FALSE(DragSelection(LocalList(), RemoteList()));
    Control<QToolButton>("SpeedButton1")->click();
    ASSERT_TRUE(HandlePostedEvents());
    EXPECT_EQ(window_->findChild<TProgress*>(), nullptr);
}

// ---- The overwrite question

struct AnswerRow {
    const char* name;
    // The path in an answer is a bare name here; the test turns it into a full local path when it
    // queues the answer.
    std::vector<OverwriteAnswer> answers;
    std::vector<std::string> asked;   // local names the question showed
    std::vector<std::string> fetched; // files that hold the server's bytes afterwards
    std::vector<std::string> kept;    // files that still hold the local bytes
    // Files that must not exist afterwards, such as c when the set was cancelled at a.
    std::vector<std::string> absent;
};

// Only a and b exist locally, so c is fetched without a question unless the set is cancelled
// first. In the "save as b" row, a is redirected to b, which exists and is asked about; Skip keeps
// it, and then the server's own b raises the third question.
TEST_P(TransferTest, TheAnswersDecideWhatADownloadFetches) {
    const AnswerRow rows[] = {
        {"overwrite", {{ocOverwrite, {}}, {ocOverwrite, {}}}, {"a", "b"}, {"a", "b", "c"}, {}, {}},
        {"skip", {{ocSkip, {}}, {ocSkip, {}}}, {"a", "b"}, {"c"}, {"a", "b"}, {}},
        {"cancel", {{ocCancel, {}}}, {"a"}, {}, {"a", "b"}, {"c"}},
        {"all", {{ocAll, {}}}, {"a"}, {"a", "b", "c"}, {}, {}},
        {"save as", {{ocSaveAs, "a.saved"}, {ocSkip, {}}}, {"a", "b"}, {"a.saved", "c"}, {"a", "b"}, {}},
        // A name that exists is asked about as the first was, and Skip keeps it.
        {"save as b", {{ocSaveAs, "b"}, {ocSkip, {}}, {ocSkip, {}}}, {"a", "b", "b"}, {"c"}, {"a", "b"}, {}},
    };
    for (const char* name : {"a", "b", "c"})
        PutRemote(name, std::string("server's ") + name);
    LogIn();
    for (const AnswerRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one window and one login, so each starts by restoring the local a and b
        // and removing c and a.saved, or the files of the row before would change which questions
        // come up.
        for (const char* name : {"a", "b"})
            PutLocal(name, std::string("local ") + name);
        fs::remove(Local("c"));
        fs::remove(Local("a.saved"));
        questions_.overwriteAsked.clear();
        for (const OverwriteAnswer& answer : row.answers)
            questions_.overwriteAnswers.push_back(
                {answer.choice,
                 answer.newPath.isEmpty() ? QString() : LocalPathText(answer.newPath.toStdString())});
        Download({"a", "b", "c"});
        ASSERT_TRUE(WaitSetEnd());
        std::vector<QString> asked;
        for (const std::string& name : row.asked)
            asked.push_back(LocalPathText(name));
        EXPECT_EQ(questions_.overwriteAsked, asked);
        // The first letter names the source on the server: a.saved must hold "server's a".
        for (const std::string& name : row.fetched)
            EXPECT_EQ(ReadWholeFile(Local(name)), "server's " + name.substr(0, 1)) << name;
        for (const std::string& name : row.kept)
            EXPECT_EQ(ReadWholeFile(Local(name)), "local " + name) << name;
        for (const std::string& name : row.absent)
            EXPECT_FALSE(fs::exists(Local(name))) << name;
        // An answer left in the queue means a question that was expected never came, and it would
        // otherwise be used up by the next row.
        EXPECT_THAT(questions_.overwriteAnswers, IsEmpty());
        ExpectSetOver();
    }
}

// Names are compared with regard to case. The server's A.TXT is no match for a.txt, so that file
// goes up unasked beside it, while b.txt matches exactly and is asked about once.
TEST_P(TransferTest, AnUploadAsksOnlyAboutAFileTheListingShowsWithTheSameName) {
    PutRemote("b.txt", "server's b");
    PutRemote("A.TXT", "server's A");
    PutLocal("a.txt", "local a");
    PutLocal("b.txt", "local b");
    LogIn();
    Answer(ocOverwrite);
    Upload({"a.txt", "b.txt"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_THAT(questions_.overwriteAsked, ElementsAre(RemotePathText("b.txt")));
    EXPECT_EQ(ReadWholeFile(Remote("a.txt")), "local a");
    EXPECT_EQ(ReadWholeFile(Remote("b.txt")), "local b");
    EXPECT_EQ(ReadWholeFile(Remote("A.TXT")), "server's A");
    ExpectSetOver();
}

// The first answer covers f1 alone and "All", given at f2, covers f3 and f4 too, so four existing
// files raise two questions. A second set then has to ask about D/x, which shows that the earlier
// "All" was forgotten.
TEST_P(TransferTest, AllHoldsForOneSetOnly) {
    for (const char* name : {"f1", "f2", "f3", "f4"}) {
        PutRemote(name, std::string("new ") + name);
        PutLocal(name, "old");
    }
    MakeRemoteDir("D");
    PutRemote("D/x", "new x");
    MakeLocalDir("D");
    PutLocal("D/x", "old");
    LogIn();
    Answer(ocOverwrite);
    Answer(ocAll);
    Download({"f1", "f2", "f3", "f4"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_THAT(questions_.overwriteAsked, ElementsAre(LocalPathText("f1"), LocalPathText("f2")));
    for (const char* name : {"f1", "f2", "f3", "f4"})
        EXPECT_EQ(ReadWholeFile(Local(name)), std::string("new ") + name);

    // The next set, of a directory only, asks again.
    questions_.overwriteAsked.clear();
    Answer(ocOverwrite);
    // With no file directly in the selection, this set meets its first question only inside the
    // directory, so the reset of "All" cannot depend on a file at the top.
    Download({"D"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_THAT(questions_.overwriteAsked, ElementsAre(LocalPathText("D/x")));
    EXPECT_EQ(ReadWholeFile(Local("D/x")), "new x");
    ExpectSetOver();
}

// The question shows both files' sizes and times from the listing and the local file, and "All if newer"
// fetches only the files the server holds a newer copy of. Times lie days apart: the listing's zone is the
// server's.
TEST_P(TransferTest, AllIfNewerFetchesOnlyTheNewerFilesAndTheQuestionShowsBothFiles) {
    const std::time_t now = std::time(nullptr);
    const auto setTime = [](const fs::path& path, std::time_t time) {
        // The pair holds the access and the modification time, both in whole seconds.
        const timespec times[2] = {{time, 0}, {time, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    };
    PutRemote("a.txt", "newer on the server");
    PutLocal("a.txt", "old");
    // For a.txt the server's copy is an hour old and the local one three days; for b.txt it is the
    // other way round. So only a.txt may be replaced.
    setTime(Remote("a.txt"), now - 3600);
    setTime(Local("a.txt"), now - 3 * 86400);
    PutRemote("b.txt", "older on the server");
    PutLocal("b.txt", "kept");
    setTime(Remote("b.txt"), now - 3 * 86400);
    setTime(Local("b.txt"), now - 3600);
    LogIn();
    Answer(ocAllNewer);
    Download({"a.txt", "b.txt"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_THAT(questions_.overwriteAsked, ElementsAre(LocalPathText("a.txt")));
    EXPECT_EQ(ReadWholeFile(Local("a.txt")), "newer on the server");
    EXPECT_EQ(ReadWholeFile(Local("b.txt")), "kept");
    // A file passed over by "All if newer" raises no question, so the log is where the user learns
    // why it was kept.
    EXPECT_THAT(StdLinesOf(LogLines()),
                Contains(testing::HasSubstr(LocalText("b.txt") + ": it is not older than the file")));
    // One conflict was shown, for a.txt: 19 bytes on the server against the 3 bytes of "old".
    ASSERT_EQ(questions_.overwriteConflicts.size(), 1u);
    const TransferConflict& asked = questions_.overwriteConflicts.front();
    EXPECT_EQ(asked.source.size, static_cast<std::int64_t>(std::string("newer on the server").size()));
    // The sizes are those at the time of the question, before the file was overwritten.
    EXPECT_EQ(asked.target.size, 3);
    EXPECT_FALSE(asked.source.dateText.empty());
    EXPECT_FALSE(asked.target.dateText.empty());
    EXPECT_EQ(asked.SourceIsNewer(), true);
    ExpectSetOver();
}

// The question as the program asks it, pressed as a screen reader presses: Download returns before the
// question opens, and its Overwrite, pressed later, fetches the file.
TEST_P(TransferTest, APressOfDownloadReturnsBeforeTheQuestionWhoseAnswerThenFetchesTheFile) {
    PutRemote("a.txt", "new bytes");
    PutLocal("a.txt", "old");
    ServerEntry entry = test::AnonymousEntry("Test server", Ftpd().Port(), Ftpd().AnonymousPassword());
    entry.Connections = 0; // the set over the browsing connection
    entry.InitialDir = RemoteDir();
    entry.LocalDir = Local("").parent_path().string();
    WriteServerList({entry});
    DialogQuestions dialogs;
    OpenWindowWith(dialogs);
    // The dialogs need the window that exists only after OpenWindowWith(), so they are attached
    // here, before anything can ask a question.
    dialogs.AttachTo(window_.get());
    DoubleClickRemote("Test server");
    ASSERT_TRUE(WaitLoggedIn());
    Select(RemoteList(), {"a.txt"});

    // A question opened inside the press would run a loop of its own there: this check, posted as the
    // press begins, then finds the press not yet returned, and closes the question so that the test ends.
    auto* download = Control<QToolButton>("SpeedButton2");
    struct Press {
        bool returned = false;
        bool questionInside = false;
    };
    // Shared ownership, because the handlers connected below stay on the button after this
    // function's own variables are gone.
    auto press = std::make_shared<Press>();
    // A button emits released before clicked, so this check is queued before the click is handled.
    // If the handler opened a dialog in a loop of its own, that loop would deliver the check while
    // returned is still false.
    QObject::connect(download, &QAbstractButton::released, download, [press] {
        QMetaObject::invokeMethod(
            qApp,
            [press] {
                if (press->returned)
                    return;
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    press->questionInside = true;
                    modal->close();
                }
            },
            Qt::QueuedConnection);
    });
    // Connected after the window's own handler and so called after it. The flag is therefore set
    // only once the window's handling of the click has returned.
    QObject::connect(download, &QAbstractButton::clicked, download, [press] { press->returned = true; });
    QAccessibleInterface* arrow = QAccessible::queryAccessibleInterface(download);
    ASSERT_NE(arrow, nullptr);
    arrow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

    TFReWrite* question = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The dialog opens from the event loop, so it is looked for repeatedly, and one that
            // is not yet visible does not count.
            question = qobject_cast<TFReWrite*>(QApplication::activeModalWidget());
            return question != nullptr && question->isVisible();
        },
        kWaitMs));
    EXPECT_TRUE(press->returned);
    EXPECT_FALSE(press->questionInside) << "the question opened inside the press";
    // The set waits with the question open: it is running, it awaits the answer, and the local
    // file has not been touched.
    EXPECT_TRUE(window_->Transfers().Running());
    EXPECT_EQ(window_->Transfers().Awaits(), TransferQueue::Awaiting::OverwriteAnswer);
    EXPECT_EQ(ReadWholeFile(Local("a.txt")), "old");

    QAccessibleInterface* overwrite =
        QAccessible::queryAccessibleInterface(question->findChild<QPushButton*>("BitBtn1"));
    ASSERT_NE(overwrite, nullptr);
    overwrite->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press only delivers the answer and the transfer follows in the event loop, so the file's
    // content is polled before the end of the set is awaited.
    ASSERT_TRUE(PumpUntil([&] { return ReadWholeFile(Local("a.txt")) == "new bytes"; }, kWaitMs));
    ASSERT_TRUE(WaitSetEnd());
    ExpectSetOver();
}

// 1.txt does not exist locally and is fetched at once. The question about 2.txt is cancelled,
// which must also drop 3.txt although nothing stands in its way, and what was already fetched
// stays.
TEST_P(TransferTest, CancelBeforeTheSecondOfThreeEmptiesTheQueues) {
    for (const char* name : {"1.txt", "2.txt", "3.txt"})
        PutRemote(name, name);
    PutLocal("2.txt", "mine");
    LogIn();
    Answer(ocCancel);
    Download({"1.txt", "2.txt", "3.txt"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(ReadWholeFile(Local("1.txt")), "1.txt");
    EXPECT_EQ(ReadWholeFile(Local("2.txt")), "mine");
    EXPECT_FALSE(fs::exists(Local("3.txt")));
    ExpectSetOver();
}

// ---- Stop and Resume

TEST_P(TransferTest, StopEndsTheSecondOfThreeAndResumeCompletesItByteForByte) {
    // 48 MiB leaves much still to come when Stop is pressed after the first MiB. The marks at the
    // start, middle and end of the sparse file let the comparison after the resume notice a part
    // that is missing or shifted.
    constexpr std::int64_t kLarge = 48LL * 1024 * 1024;
    PutRemote("a.bin", PatternBytes(20000, 5));
    ASSERT_TRUE(
        MakeSparseFile(Remote("b.bin"), kLarge, {{0, "start"}, {kLarge / 2, "middle"}, {kLarge - 3, "end"}}));
    PutRemote("c.bin", PatternBytes(30000, 6));
    LogIn();
    // The user presses Stop while the second file comes in, as the engine reports its progress.
    bool progressOpen = false;
    {
        const std::string second = LocalText("b.bin");
        // The condition is tested at each report of the engine. It leaves out listings and the
        // first file, and it waits for 1 MiB so that a partial file is certain to be there to
        // resume.
        StopPress stop(window_->Ftp1(), Control<QPushButton>("Button4"),
                       [&](TLumoFtp& ftp, FtpInfo info, const std::string&) {
                           return info == FtpInfo::ftpiProgress && !ftp.ReceivingListing() &&
                                  ftp.LocalFile() == second && ftp.BytesTransferred() >= 1024 * 1024;
                       });
        Download({"a.bin", "b.bin", "c.bin"});
        // Read straight after the start, because the progress window is gone again once the set
        // has ended.
        progressOpen = window_->Progress() != nullptr && window_->Progress()->isVisible();
        ASSERT_TRUE(WaitSetEnd());
        EXPECT_TRUE(stop.Pressed());
    }
    EXPECT_TRUE(progressOpen);
    EXPECT_EQ(CompareFiles(Remote("a.bin"), Local("a.bin")), "");
    EXPECT_EQ(CompareFiles(Remote("c.bin"), Local("c.bin")), "") << "the set goes on after Stop";
    // Kept for the resume below, where the restart position is worked out from it.
    const std::int64_t partial = FileSize(Local("b.bin"));
    EXPECT_GT(partial, 0) << "what arrived stays";
    EXPECT_LT(partial, kLarge) << "Stop did not end the download";
    // Only the set's first file has a start line without indentation, and the stopped file still
    // has its own line, since it did begin.
    EXPECT_THAT(StdLinesOf(StartLines()),
                ElementsAre("Starting transfer of a.bin", "  Starting transfer of b.bin",
                            "  Starting transfer of c.bin"));
    ExpectSetOver();

    const qsizetype logged = LogLines().size();
    Answer(ocResume);
    // The watcher above ended with its block, so this download of the same file runs to its end.
    Download({"b.bin"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_THAT(questions_.overwriteAsked, ElementsAre(LocalPathText("b.bin")));
    EXPECT_EQ(CompareFiles(Remote("b.bin"), Local("b.bin")), "");
    // The restart lies a fixed overlap before the end of the partial file, so the last bytes
    // received are fetched again. If the client appended from the full size or started over, the
    // number would differ.
    EXPECT_THAT(StdLinesOf(LogLines().mid(logged)),
                Contains(testing::StartsWith("REST " + std::to_string(partial - TLumoFtp::kResumeOverlap))));
    ExpectSetOver();
}

// What the progress window shows at the first report of the file in transit.
struct ProgressSeen {
    QString title;
    QString there;
    QString timeLeft;
};

// Watches the first progress report of each file; never presses Stop.
StopPress WatchProgress(TForm1& window, QPushButton* stop, std::vector<ProgressSeen>& seen) {
    // The condition always returns false, so it serves only as a look at each report. It holds
    // references to the window and to the vector, and both must outlive the returned object.
    return StopPress(
        window.Ftp1(), stop,
        [&window, &seen, last = std::string()](TLumoFtp& ftp, FtpInfo info, const std::string&) mutable {
            if (info == FtpInfo::ftpiProgress && !ftp.ReceivingListing() && window.Progress() &&
                ftp.LocalFile() != last) {
                // Remembering the file makes only its first report count, when the labels show
                // their starting values; later reports of the same file are ignored.
                last = ftp.LocalFile();
                const TProgress& progress = *window.Progress();
                seen.push_back({progress.windowTitle(), progress.findChild<QLabel*>("ThereLbl")->text(),
                                progress.findChild<QLabel*>("TimeLeftLbl")->text()});
            }
            return false;
        });
}

// One download and one upload run under a single watcher, so exactly two entries are expected. The
// title must give the whole size from the first report on.
TEST_P(TransferTest, TheProgressWindowNamesEachFileWithItsWholeSize) {
    PutRemote("down.bin", PatternBytes(300000, 3));
    PutLocal("up.bin", PatternBytes(200000, 4));
    LogIn();
    std::vector<ProgressSeen> seen;
    {
        StopPress watch = WatchProgress(*window_, Control<QPushButton>("Button4"), seen);
        Download({"down.bin"});
        ASSERT_TRUE(WaitSetEnd());
        Upload({"up.bin"});
        ASSERT_TRUE(WaitSetEnd());
    }
    ASSERT_EQ(seen.size(), 2u);
    // The size of a download comes from the listing where the server's reply says none.
    EXPECT_EQ(seen[0].title, "Receiving down.bin (300000 bytes)");
    // Nothing was there before, so the count of bytes already present is zero.
    EXPECT_EQ(seen[0].there, "0");
    // A minus sign would mean that the remaining time was worked out from a wrong or unknown size.
    EXPECT_FALSE(seen[0].timeLeft.contains('-'));
    EXPECT_EQ(seen[1].title, "Sending   up.bin (200000 bytes)");
    EXPECT_FALSE(seen[1].timeLeft.contains('-'));
}

// Each target begins as a true prefix of its source, so a correct resume ends with identical
// files. The title keeps the full size, 300000 and 250000 bytes, while the count of bytes already
// there shows where each transfer started.
TEST_P(TransferTest, AResumedFileShowsItsWholeSizeAndTheBytesAlreadyThere) {
    const std::string remote = PatternBytes(300000, 5);
    PutRemote("down.bin", remote);
    PutLocal("down.bin", remote.substr(0, 100000));
    const std::string local = PatternBytes(250000, 6);
    PutLocal("up.bin", local);
    PutRemote("up.bin", local.substr(0, 120000));
    LogIn();
    std::vector<ProgressSeen> seen;
    {
        StopPress watch = WatchProgress(*window_, Control<QPushButton>("Button4"), seen);
        Answer(ocResume);
        Download({"down.bin"});
        ASSERT_TRUE(WaitSetEnd());
        Answer(ocResume);
        Upload({"up.bin"});
        ASSERT_TRUE(WaitSetEnd());
    }
    EXPECT_EQ(CompareFiles(Remote("down.bin"), Local("down.bin")), "");
    EXPECT_EQ(CompareFiles(Local("up.bin"), Remote("up.bin")), "");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].title, "Receiving down.bin (300000 bytes)");
    // A download goes back by the overlap, so fewer than the 100000 bytes on disk count as already
    // there.
    EXPECT_EQ(seen[0].there, QString::number(100000 - TLumoFtp::kResumeOverlap));
    EXPECT_EQ(seen[1].title, "Sending   up.bin (250000 bytes)");
    // An upload goes on exactly where the server's file ends, without an overlap.
    EXPECT_EQ(seen[1].there, "120000");
}

TEST_P(TransferTest, ALocalFileThatCannotBeWrittenIsSaidWithTheSystemsReason) {
    PutRemote("a.txt", "remote");
    PutLocal("a.txt", "local");
    LogIn();
    // Saved as a path in a folder that is not there.
    const std::string target = Local("gone").string() + "/a.txt";
    // The "Save as" answer leads to a folder that does not exist, so the failure comes when the
    // local file is opened.
    Answer(TOverwriteChoice::ocSaveAs, QString::fromStdString(target));
    Download({"a.txt"});
    ASSERT_TRUE(WaitSetEnd());
    ASSERT_EQ(questions_.messages.size(), 1u);
    const std::string message = questions_.messages[0].text.toStdString();
    // The whole text is compared, so the message has to carry the path that was tried and the
    // system's own reason, not a general phrase.
    EXPECT_EQ(message, "Error opening " + target + ": No such file or directory");
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("  " + message)) << "the log keeps it after the message";
}

// The upload counterpart of the stop above. Stop must end b.bin alone, so c.bin has to arrive
// whole after it.
TEST_P(TransferTest, StopDuringAnUploadEndsThatFileAndTheSetGoesOn) {
    constexpr std::int64_t kLarge = 48LL * 1024 * 1024;
    PutLocal("a.bin", PatternBytes(20000, 7));
    ASSERT_TRUE(MakeSparseFile(Local("b.bin"), kLarge, {{0, "start"}, {kLarge - 3, "end"}}));
    PutLocal("c.bin", PatternBytes(30000, 8));
    LogIn();
    {
        const std::string second = LocalText("b.bin");
        // The second file is recognised by its local path, which is the source here. At 1 MiB
        // sent, 47 of the 48 MiB are still to go.
        StopPress stop(window_->Ftp1(), Control<QPushButton>("Button4"),
                       [&](TLumoFtp& ftp, FtpInfo info, const std::string&) {
                           return info == FtpInfo::ftpiProgress && ftp.LocalFile() == second &&
                                  ftp.BytesTransferred() >= 1024 * 1024;
                       });
        Upload({"a.bin", "b.bin", "c.bin"});
        ASSERT_TRUE(WaitSetEnd());
        EXPECT_TRUE(stop.Pressed());
    }
    EXPECT_EQ(CompareFiles(Local("a.bin"), Remote("a.bin")), "");
    EXPECT_EQ(CompareFiles(Local("c.bin"), Remote("c.bin")), "");
    // A size below the full one shows that the stop took effect and the file did not just finish.
    EXPECT_LT(FileSize(Remote("b.bin")), kLarge);
    ExpectSetOver();
}

// ---- Trees

TEST_P(TransferTest, TreesGoUpAndComeBackByteForByte) {
    // The tree mixes the cases that tend to differ: nested and empty directories, an empty file, a
    // name with a space, one beyond ASCII, and sizes such as 4097 and 65536 at or just past a
    // power of two.
    MakeLocalDir("up/tree/level one/level two");
    MakeLocalDir("up/tree/empty");
    PutLocal("up/tree/big.bin", PatternBytes(3 * 1024 * 1024 + 17, 11));
    PutLocal("up/tree/zero.bin", "");
    PutLocal("up/tree/level one/with space.txt", PatternBytes(4097, 12));
    // The name is UTF-8 written as escapes. The literal is split before the "e" because a
    // hexadecimal escape takes every hex digit that follows it, and "e" is one.
    PutLocal("up/tree/level one/gr\xc3\xbc\xc3\x9f"
             "e.txt",
             PatternBytes(100, 13));
    PutLocal("up/tree/level one/level two/deep.bin", PatternBytes(65536, 14));
    MakeLocalDir("down");
    LogIn();
    LocalPane* local = Control<LocalPane>("LocalPane");
    ASSERT_TRUE(local->SetShownDirectory(QByteArray::fromStdString(LocalText("up"))).Ok());
    Select(LocalList(), {"tree"});
    ASSERT_TRUE(DragSelection(LocalList(), RemoteList()));
    ASSERT_TRUE(WaitSetEnd());
    ExpectSameTree(Local("up/tree"), Remote("tree"));
    // Nothing of that name was on the server, so no question may come up. The way back goes into
    // the empty down directory for the same reason.
    EXPECT_THAT(questions_.overwriteAsked, IsEmpty());
    ExpectSetOver();

    // Back to the test's directory, by "Change Directory".
    questions_.textAnswers.push_back({true, QString::fromStdString(RemoteDir())});
    MenuEntry("FTP - Server", "Change Directory")->trigger();
    // The directory change is over only when the engine names the new directory and is idle;
    // either alone could be seen while the command is still under way.
    ASSERT_TRUE(PumpUntil(
        [&] { return window_->Ftp1().InitialDirectory() == RemoteDir() && !window_->Ftp1().Busy(); },
        kWaitMs));
    ASSERT_TRUE(local->SetShownDirectory(QByteArray::fromStdString(LocalText("down"))).Ok());
    Select(RemoteList(), {"tree"});
    ASSERT_TRUE(DragSelection(RemoteList(), LocalList()));
    ASSERT_TRUE(WaitSetEnd());
    // Compared with the tree first sent and not with the server's copy, so an error in either
    // direction shows up.
    ExpectSameTree(Local("up/tree"), Local("down/tree"));
    EXPECT_THAT(questions_.overwriteAsked, IsEmpty());
    ExpectSetOver();
}

// Files of the starting directory go first, then the directories in turn. Entering D1 fetches f
// and puts S behind D2 and D3, so h comes before g. A depth-first walk would have logged g before
// h.
TEST_P(TransferTest, ATreeDownloadGoesBreadthFirst) {
    PutRemote("x", "x");
    MakeRemoteDir("D1/S");
    PutRemote("D1/f", "f");
    PutRemote("D1/S/g", "g");
    MakeRemoteDir("D2");
    PutRemote("D2/h", "h");
    MakeRemoteDir("D3");
    LogIn();
    Download({"x", "D1", "D2", "D3"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_THAT(StdLinesOf(StartLines()),
                ElementsAre("Starting transfer of x", "  Starting transfer of f", "  Starting transfer of h",
                            "  Starting transfer of g"));
    for (const char* name : {"x", "D1/f", "D1/S/g", "D2/h"})
        EXPECT_EQ(CompareFiles(Remote(name), Local(name)), "") << name;
    EXPECT_TRUE(IsDirectory(Local("D3"))) << "an empty directory is made and the set goes on";
    // The pane shows the new directories first, and the list is complete without a refresh by the
    // test.
    EXPECT_THAT(LocalCaptions(), ElementsAre("D1", "D2", "D3", "x"));
    EXPECT_THAT(StdLinesOf(LogLines()), Not(Contains(testing::HasSubstr("bytes transferred in"))))
        << "downloads log no completion line";
    ExpectSetOver();
}

// Files are matched against the listing of the directory they go into. Only same.txt exists in the
// server's D, so it alone is asked about. D/top.txt must not be, though a top.txt lies where the
// set began, and old.txt stays because nothing is sent over it.
TEST_P(TransferTest, AnUploadIntoAnExistingDirectoryAsksAboutThatDirectorysFiles) {
    MakeRemoteDir("D");
    PutRemote("D/same.txt", "server's same");
    PutRemote("D/old.txt", "server's old");
    PutRemote("top.txt", "a file of the same name where the set began");
    MakeLocalDir("D");
    PutLocal("D/same.txt", "local same");
    PutLocal("D/new.txt", "local new");
    PutLocal("D/top.txt", "local top");
    LogIn();
    Answer(ocOverwrite);
    Upload({"D"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_THAT(questions_.overwriteAsked, ElementsAre(RemotePathText("D/same.txt")));
    EXPECT_EQ(ReadWholeFile(Remote("D/same.txt")), "local same");
    EXPECT_EQ(ReadWholeFile(Remote("D/new.txt")), "local new");
    EXPECT_EQ(ReadWholeFile(Remote("D/top.txt")), "local top");
    EXPECT_EQ(ReadWholeFile(Remote("D/old.txt")), "server's old");
    EXPECT_EQ(ReadWholeFile(Remote("top.txt")), "a file of the same name where the set began");
    ExpectSetOver();
}

// The dot rule separates by kind: .git is left out with everything in it, while .profile is sent
// like other files. An upload logs a start line for the first file of a directory only, so visible
// has none.
TEST_P(TransferTest, DirectoriesBeginningWithADotStayFilesBeginningWithADotGo) {
    MakeLocalDir("D/.git");
    PutLocal("D/.git/config", "not sent");
    PutLocal("D/.profile", "sent");
    PutLocal("D/visible", "sent too");
    LogIn();
    Upload({"D"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(ReadWholeFile(Remote("D/.profile")), "sent");
    EXPECT_EQ(ReadWholeFile(Remote("D/visible")), "sent too");
    // The directory itself must be missing on the server too, not merely its content.
    EXPECT_FALSE(fs::exists(Remote("D/.git")));
    EXPECT_THAT(StdLinesOf(StartLines()), ElementsAre("  Starting transfer of .profile"));
    ExpectSetOver();
}

TEST_P(TransferTest, ALinkOnTheServerIsNotFollowed) {
    MakeRemoteDir("T/S");
    PutRemote("T/f", "f");
    PutRemote("T/S/g", "g");
    // The link points to the directory that holds it, so following it would lead through
    // T/loop/loop without end.
    fs::create_directory_symlink(".", Remote("T/loop"));
    LogIn();
    Download({"T"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_EQ(ReadWholeFile(Local("T/f")), "f");
    EXPECT_EQ(ReadWholeFile(Local("T/S/g")), "g");
    EXPECT_FALSE(fs::exists(Local("T/loop")));
    // The name is logged as the listing shows it, with the link's target, so the user can tell why
    // it was left out.
    EXPECT_THAT(StdLinesOf(LogLines()),
                Contains("Skipped " + RemoteDir() + "/T/loop -> .: links on the server are not followed"));
    ExpectSetOver();
}

// Stop pressed once the server has begun to send a tree directory's listing: the engine reports the
// aborted listing as a success, with the lines that came before the abort, so the queue skips the directory
// itself. (A LIST the server refuses ends the session, and as root the servers ignore permission bits.)
TEST_P(TransferTest, AStopDuringADirectorysListingSkipsThatDirectoryAndTheSetGoesOn) {
    MakeRemoteDir("D1/S");
    PutRemote("D1/in-d1.txt", "not fetched");
    PutRemote("D1/S/in-s.txt", "not fetched either");
    MakeRemoteDir("D2");
    PutRemote("D2/h", "h");
    LogIn();
    {
        // Compared with the text the engine reports as sent, which ends with the line break, so
        // the break belongs to the string.
        const std::string enterD1 = "CWD " + RemoteDir() + "/D1\r\n";
        bool inD1 = false;
        StopPress stop(window_->Ftp1(), Control<QPushButton>("Button4"),
                       [&](TLumoFtp&, FtpInfo info, const std::string& text) {
                           // The flag ties the press to D1. Listings begin with the same kind of
                           // reply, and without it Stop would already hit an earlier one.
                           if (info == FtpInfo::ftpiSent && text == enterD1)
                               inD1 = true;
                           // The server's preliminary reply to LIST in D1: the listing is under way.
                           return inD1 && info == FtpInfo::ftpiReceived && text.starts_with('1');
                       });
        Download({"D1", "D2"});
        ASSERT_TRUE(WaitSetEnd());
        EXPECT_TRUE(stop.Pressed());
    }
    EXPECT_THAT(StdLinesOf(LogLines()), Contains("ABOR")) << "the listing was under way";
    // Both checks are needed, since lines that came before the abort could otherwise have queued
    // the file or the subdirectory.
    EXPECT_FALSE(fs::exists(Local("D1/in-d1.txt")));
    EXPECT_FALSE(fs::exists(Local("D1/S")));
    EXPECT_EQ(ReadWholeFile(Local("D2/h")), "h");
    EXPECT_THAT(StdLinesOf(LogLines()),
                Contains("Skipped " + RemoteDir() + "/D1: the directory could not be listed"));
    // h is the first and only file that starts, so nothing from D1 was begun and then dropped.
    EXPECT_THAT(StdLinesOf(StartLines()), ElementsAre("  Starting transfer of h"));
    // Stopping a listing must leave the session usable, or D2 could not have been fetched.
    EXPECT_TRUE(window_->Ftp1().FtpConnected());
    ExpectSetOver();
}

// ---- The log

TEST_P(TransferTest, UploadsLogAStartLineForTheFirstFileOfEachDirectoryAndACompletionLinePerFile) {
    // a.bin and b.bin share the starting directory and c.bin and d.bin share D, so four files give
    // two start lines. Completion lines are counted per file instead.
    PutLocal("a.bin", PatternBytes(300000, 15));
    PutLocal("b.bin", PatternBytes(200000, 16));
    MakeLocalDir("D");
    PutLocal("D/c.bin", PatternBytes(100000, 17));
    PutLocal("D/d.bin", PatternBytes(100000, 18));
    LogIn();
    const qsizetype logged = LogLines().size();
    Upload({"a.bin", "b.bin", "D"});
    ASSERT_TRUE(WaitSetEnd());
    EXPECT_THAT(StdLinesOf(StartLines()),
                ElementsAre("Starting transfer of a.bin", "  Starting transfer of c.bin"));
    // Anchored at both ends and strict about the three decimals, so a line in another form is not
    // counted.
    const QRegularExpression completion(
        R"(^(\d+) bytes transferred in \d+\.\d{3} seconds \(\d+K per second\)$)");
    int completions = 0;
    for (const QString& line : LogLines().mid(logged)) {
        const QRegularExpressionMatch match = completion.match(line);
        if (match.hasMatch()) {
            ++completions;
            // The byte count must be the size of one of the files sent, not a running total of the
            // set.
            EXPECT_THAT(match.captured(1).toStdString(), testing::AnyOf("300000", "200000", "100000"));
        }
    }
    // A file sent within the same millisecond it began logs none.
    EXPECT_GE(completions, 1);
    // Four files were sent, so more lines would mean that one was logged twice.
    EXPECT_LE(completions, 4);
    ExpectSetOver();
}

// Each test above runs once for every server kind in the list, and the namer puts the kind into
// the test's name, so a failure shows which server it came from.
INSTANTIATE_TEST_SUITE_P(Servers, TransferTest, BothServers(), ServerKindNamer());

} // namespace
} // namespace lumo::test
