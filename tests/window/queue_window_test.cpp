// Transfers over connections of their own through the real window against pyftpdlib and vsftpd: the panes
// stay free while a set moves (a relay in front of the server holds a transfer connection's data, so the
// set is still moving when the user's listing shows), the queue's rows and their states, trees both ways
// byte for byte, Remove and Retry from the queue's context menu, the resume question after a restart, and
// an entry without connections of its own that still opens the progress window.
#include "dialogs/progress_dialog.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/ftp_fault_relay.h"
#include "tests/support/server_entries.h"
#include "tests/support/test_files.h"
#include "tests/window/transfer_window_fixture.h"
#include "window/local_pane.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <gmock/gmock.h>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;

// The control connection the first transfer connection makes through the relay: the browsing one is 1.
constexpr int kFirstTransferControl = 2;

// Content whose misplaced pieces show up in a comparison: the step of 7 modulo the prime 251
// repeats only after 251 bytes, which is no divisor of the usual block sizes. With seed 'a', byte
// 1 is 'h' (7 further) and byte 36 is 'b', as 36 * 7 = 252 leaves 1.
std::string Bytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + static_cast<char>(i * 7 % 251));
    return bytes;
}

// Puts a relay between the window and the test server and gives the tests a view of the queue: its
// rows, their states, and whether it has come to rest.
class QueueWindowTest : public TransferWindowTest {
protected:
    void SetUp() override {
        // The base has to run first: the relay needs the address and port of its server.
        TransferWindowTest::SetUp();
        std::string error;
        ASSERT_TRUE(relay_.Start(Ftpd().Address(), Ftpd().Port(), &error)) << error;
    }

    // The test server's entry through the relay, moving files over `connections` connections of its own.
    void OpenThroughRelay(int connections) {
        // The entry carries the relay's port, not the server's, so both the browsing and the
        // transfer connections pass through the relay and can be held there.
        ServerEntry entry = test::AnonymousEntry("Test server", relay_.Port(), Ftpd().AnonymousPassword());
        entry.InitialDir = RemoteDir();
        entry.LocalDir = Local("").parent_path().string();
        entry.Connections = connections;
        WriteServerList({entry});
        OpenWindow();
    }
    // A failed assertion in here ends this helper, not the test that called it, which is why the
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void LogInThroughRelay(int connections) {
        OpenThroughRelay(connections);
        DoubleClickRemote("Test server");
        ASSERT_TRUE(WaitLoggedIn());
    }

    // The reference leads into the current window, so it must not be kept across window_.reset().
    const TransferList& Queue() const { return window_->QueuedTransfers(); }
    std::vector<QueueState> States() const {
        std::vector<QueueState> states;
        for (const TransferRow& row : Queue().Rows())
            states.push_back(row.transfer.state);
        return states;
    }
    bool AnyIn(QueueState state) const {
        const std::vector<QueueState> states = States();
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    // An empty queue does not count as settled, so a wait begun before the first rows appear does
    // not end too early. A failed row does count: settled means that nothing waits or moves, not
    // that all went well.
    bool QueueSettled() const {
        return !Queue().Rows().empty() && !AnyIn(QueueState::Queued) && !AnyIn(QueueState::InTransit) &&
               !window_->QueueBusy();
    }
    bool WaitQueueSettled() {
        return PumpUntil([this] { return QueueSettled(); }, kWaitMs * 3);
    }
    // Rows shift when one is removed, so a row is looked up by its remote path when it is needed.
    // Gives -1 when no row has that path.
    int RowOf(const std::string& remoteName) const {
        const std::vector<TransferRow>& rows = Queue().Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].transfer.remotePath == RemoteDir() + "/" + remoteName)
                return static_cast<int>(i);
        return -1;
    }

    // Opens the queue's context menu on the row, and the state of the entry named `action` there.
    QAction* MenuEntryOnRow(int row, const char* action) {
        auto* view = Control<QTreeView>("QueueView");
        // The row is made current before the menu is asked for, as a right click on it would do.
        view->setCurrentIndex(view->model()->index(row, 0));
        emit view->customContextMenuRequested(view->visualRect(view->model()->index(row, 0)).center());
        auto* menu = Control<QMenu>("QueueMenu");
        EXPECT_TRUE(PumpUntil([menu] { return menu->isVisible(); }, kWaitMs));
        for (QAction* entry : menu->actions())
            if (entry->objectName() == action)
                return entry;
        // This failure does not stop the test, so callers check for null before using the entry.
        // The menu is still open on return and is theirs to close.
        ADD_FAILURE() << "no entry " << action;
        return nullptr;
    }

    FtpFaultRelay relay_;
};

TEST_P(QueueWindowTest, AFolderDownloadGoesOnWhileTheUserEntersAnotherFolder) {
    MakeRemoteDir("tree");
    MakeRemoteDir("tree/sub");
    PutRemote("tree/big.bin", Bytes(3 << 20, 'a'));
    PutRemote("tree/sub/small.txt", "small");
    MakeRemoteDir("other");
    PutRemote("other/inside.txt", "inside");
    ASSERT_NO_FATAL_FAILURE(LogInThroughRelay(2));
    // Set before the download begins, so the first transfer connection finds its data held from
    // the start. The browsing connection is not held, and its listings pass.
    relay_.HoldDataOf(kFirstTransferControl);

    Download({"tree"});
    EXPECT_EQ(window_->Progress(), nullptr) << "no progress window over connections of their own";
    ASSERT_TRUE(PumpUntil([this] { return AnyIn(QueueState::InTransit); }, kWaitMs));

    DoubleClickRemote("other");
    ASSERT_TRUE(PumpUntil([this] { return RemoteCaptions().contains("inside.txt"); }, kWaitMs))
        << "the listing shows while the set moves";
    EXPECT_FALSE(QueueSettled()) << "the set is still moving";
    EXPECT_TRUE(Control<QTreeView>("QueueView")->isVisible());

    // Connections are counted from 1, so 0 matches none and the held data flows again.
    relay_.HoldDataOf(0);
    ASSERT_TRUE(WaitQueueSettled());
    EXPECT_THAT(States(), Each(QueueState::Done));
    EXPECT_EQ(Queue().Rows().size(), 2u) << "one row per file";
    EXPECT_EQ(CompareFiles(Remote("tree/big.bin"), Local("tree/big.bin")), "");
    EXPECT_EQ(CompareFiles(Remote("tree/sub/small.txt"), Local("tree/sub/small.txt")), "");
    EXPECT_TRUE(PumpUntil([this] { return LocalCaptions().contains("tree"); }, kWaitMs))
        << "the local pane is read again once the set has ended";
    EXPECT_THAT(Control<QLabel>("QueueTotals")->text().toStdString(), testing::HasSubstr("0 file"));
}

// The tree has files at three depths and an empty one, which has to be created on the other side
// although no byte of it moves.
TEST_P(QueueWindowTest, ATreeGoesUpAndComesBackByteForByteOverThreeConnections) {
    MakeLocalDir("up");
    MakeLocalDir("up/a");
    MakeLocalDir("up/a/b");
    PutLocal("up/one.bin", Bytes(700000, 'x'));
    PutLocal("up/a/two.txt", "two");
    PutLocal("up/a/b/three.bin", Bytes(90000, 'y'));
    PutLocal("up/a/b/empty", "");
    ASSERT_NO_FATAL_FAILURE(LogInThroughRelay(3));

    Upload({"up"});
    ASSERT_TRUE(WaitQueueSettled());
    EXPECT_THAT(States(), Each(QueueState::Done));
    for (const char* name : {"up/one.bin", "up/a/two.txt", "up/a/b/three.bin", "up/a/b/empty"})
        EXPECT_EQ(CompareFiles(Local(name), Remote(name)), "") << name;
    ASSERT_TRUE(PumpUntil([this] { return RemoteCaptions().contains("up"); }, kWaitMs))
        << "the remote pane is read again once the set has ended";

    // The originals step aside, so the download meets no existing files and there is something to
    // compare it with.
    fs::rename(Local("up"), Local("sent"));
    ASSERT_TRUE(WaitIdle());
    Download({"up"});
    // The four rows of the upload are still in the queue and done, so QueueSettled() could hold
    // before the download has added anything. A fifth row shows that the new set has arrived.
    ASSERT_TRUE(PumpUntil([this] { return Queue().Rows().size() > 4; }, kWaitMs));
    ASSERT_TRUE(WaitQueueSettled());
    EXPECT_THAT(States(), Each(QueueState::Done));
    for (const char* name : {"one.bin", "a/two.txt", "a/b/three.bin", "a/b/empty"})
        EXPECT_EQ(CompareFiles(Local(std::string("sent/") + name), Local(std::string("up/") + name)), "")
            << name;
}

TEST_P(QueueWindowTest, RemoveAndRetryFromTheQueuesMenuFollowTheRowsStates) {
    PutRemote("held.bin", Bytes(1 << 20, 'h'));
    PutRemote("queued.txt", "queued");
    PutRemote("late.txt", "late bytes");
    // With a single transfer connection the states are certain: while its data is held, the first
    // file is in transit and the second has to wait.
    ASSERT_NO_FATAL_FAILURE(LogInThroughRelay(1));
    relay_.HoldDataOf(kFirstTransferControl);
    Download({"held.bin", "queued.txt"});
    ASSERT_TRUE(PumpUntil([this] { return AnyIn(QueueState::InTransit); }, kWaitMs));
    ASSERT_THAT(States(), ElementsAre(QueueState::InTransit, QueueState::Queued));

    QAction* remove = MenuEntryOnRow(RowOf("held.bin"), "QueueRemove");
    ASSERT_NE(remove, nullptr);
    EXPECT_FALSE(remove->isEnabled()) << "a row in transit stays";
    Control<QMenu>("QueueMenu")->close();
    remove = MenuEntryOnRow(RowOf("queued.txt"), "QueueRemove");
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(remove->isEnabled());
    remove->trigger();
    Control<QMenu>("QueueMenu")->close();
    EXPECT_EQ(RowOf("queued.txt"), -1);

    relay_.HoldDataOf(0);
    ASSERT_TRUE(WaitQueueSettled());
    EXPECT_EQ(CompareFiles(Remote("held.bin"), Local("held.bin")), "");
    EXPECT_FALSE(fs::exists(Local("queued.txt"))) << "the removed row never moved";

    // A file the server no longer has fails; once it is there again, Retry fetches it.
    ASSERT_TRUE(WaitIdle());
    // The pane listed the file before it went away, so it can still be picked for download and
    // fails at the server.
    fs::remove(Remote("late.txt"));
    Download({"late.txt"});
    ASSERT_TRUE(WaitQueueSettled());
    const int late = RowOf("late.txt");
    ASSERT_GE(late, 0);
    ASSERT_EQ(Queue().Rows()[static_cast<std::size_t>(late)].transfer.state, QueueState::Failed);
    QAction* retry = MenuEntryOnRow(late, "QueueRetry");
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->isEnabled());
    Control<QMenu>("QueueMenu")->close();
    // The file is put back before the entry is triggered, as the retry may start at once. The row
    // is still the current one from opening the menu.
    PutRemote("late.txt", "late bytes");
    retry->trigger();
    ASSERT_TRUE(WaitQueueSettled());
    EXPECT_EQ(Queue().Rows()[static_cast<std::size_t>(RowOf("late.txt"))].transfer.state, QueueState::Done);
    EXPECT_EQ(CompareFiles(Remote("late.txt"), Local("late.txt")), "");
}

struct ResumeCase {
    const char* name;
    bool resume;
};

// Each round runs the program three times: one that is cut off, one that asks about the rest, and
// one that shows that either answer left nothing behind.
TEST_P(QueueWindowTest, TheResumeQuestionAfterARestartStartsOrClearsTheUnfinishedRows) {
    for (const ResumeCase& row : {ResumeCase{"yes", true}, ResumeCase{"no", false}}) {
        SCOPED_TRACE(row.name);
        // The round answered with yes leaves complete files; the next one must not run into them.
        fs::remove(Local("held.bin"));
        fs::remove(Local("held.bin.part"));
        fs::remove(Local("second.txt"));
        PutRemote("held.bin", Bytes(1 << 20, 'r'));
        PutRemote("second.txt", "second");
        ASSERT_NO_FATAL_FAILURE(LogInThroughRelay(1));
        // The relay goes on counting through all the windows of this test, so the number of the
        // coming transfer connection is taken from the count so far: after the first login that is
        // 1 + 1 = 2, in the second round more.
        relay_.HoldDataOf(relay_.ControlConnections() + 1);
        Download({"held.bin", "second.txt"});
        ASSERT_TRUE(PumpUntil([this] { return AnyIn(QueueState::InTransit); }, kWaitMs));
        // The window goes before the data is released. The other way round, the held file could
        // still be completed and there would be less to resume.
        window_.reset(); // the program ends with the set under way
        relay_.HoldDataOf(0);

        // Questions of the first run are forgotten, so the first one recorded below belongs to the
        // restart.
        questions_.confirmAsked.clear();
        questions_.confirmAnswers = {row.resume};
        // The part the first run began is there: the question about it is answered with Resume.
        questions_.overwriteAnswers = {{TOverwriteChoice::ocResume, {}}};
        ASSERT_NO_FATAL_FAILURE(OpenThroughRelay(1));
        DoubleClickRemote("Test server");
        ASSERT_TRUE(WaitLoggedIn());
        ASSERT_TRUE(PumpUntil([this] { return !questions_.confirmAsked.empty() && questions_.AllAnswered(); },
                              kWaitMs));
        // The file that was under way counts as unfinished just like the one still waiting, which
        // makes two.
        EXPECT_EQ(questions_.confirmAsked[0].text, "Resume 2 unfinished transfers?");
        if (row.resume) {
            ASSERT_TRUE(WaitQueueSettled());
            EXPECT_THAT(States(), Each(QueueState::Done));
            EXPECT_EQ(CompareFiles(Remote("held.bin"), Local("held.bin")), "");
            EXPECT_EQ(CompareFiles(Remote("second.txt"), Local("second.txt")), "");
        } else {
            EXPECT_TRUE(Queue().Rows().empty());
            EXPECT_FALSE(fs::exists(Local("second.txt")));
        }
        window_.reset();
        questions_.confirmAsked.clear();
        ASSERT_NO_FATAL_FAILURE(OpenThroughRelay(1));
        DoubleClickRemote("Test server");
        ASSERT_TRUE(WaitLoggedIn());
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(questions_.confirmAsked.empty()) << "nothing is left to resume";
        window_.reset();
    }
}

struct ProgressCase {
    const char* name;
    int connections;
    bool progressWindow;
};

TEST_P(QueueWindowTest, OnlyAnEntryWithoutConnectionsOfItsOwnOpensTheProgressWindow) {
    PutRemote("file.txt", "bytes");
    for (const ProgressCase& row :
         {ProgressCase{"none of its own", 0, true}, ProgressCase{"two", 2, false}}) {
        SCOPED_TRACE(row.name);
        fs::remove(Local("file.txt"));
        ASSERT_NO_FATAL_FAILURE(LogInThroughRelay(row.connections));
        ASSERT_TRUE(WaitIdle());
        Download({"file.txt"});
        // Looked at right after the request, with no event loop run between: the choice between
        // progress window and queue is made at once.
        EXPECT_EQ(window_->Progress() != nullptr, row.progressWindow);
        EXPECT_EQ(Queue().Rows().empty(), row.progressWindow);
        EXPECT_EQ(Control<QTreeView>("QueueView")->isVisible(), !row.progressWindow);
        // Without connections of its own the transfer adds no row, and an empty queue is not
        // settled, so that case has to wait for the end of the set instead.
        ASSERT_TRUE(row.progressWindow ? WaitSetEnd() : WaitQueueSettled());
        EXPECT_EQ(CompareFiles(Remote("file.txt"), Local("file.txt")), "");
        // The window is closed before the next round writes a new server list and opens another
        // one.
        window_.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, QueueWindowTest, BothServers(), ServerKindNamer());

} // namespace
} // namespace lumo::test
