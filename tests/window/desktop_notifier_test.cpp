/*
 * Sends finished transfer sets through a DesktopNotifier and reads what arrived at a fake desktop,
 * which records notifications, folders shown and task bar updates. A set begins with a function
 * that gives its progress, and ends with an outcome that may become a notification. What is sent
 * arrives only while events are handled, so the tests pump the event loop before they look at the
 * records. The last test puts a QueueSetReport in front, so that the same calls come from changes
 * to the rows of a transfer list.
 */
#include "fake_desktop.h"
#include "qt_printers.h"
#include "session/transfer_list.h"
#include "tests/support/event_loop_wait.h"
#include "window/desktop_notifier.h"
#include "window/queue_set_report.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace lumo {
namespace {

using namespace std::chrono_literals;

constexpr int kTimeoutMs = 20000;
const QString kAppUri = QStringLiteral("application://org.lumoftp.LumoFtp.desktop");

class DesktopNotifierTest : public testing::Test {
protected:
    // Waits for at least this many calls since the fixture was made, so it does not notice one too
    // many. A test that needs the exact number lets events settle afterwards.
    bool WaitForCalls(std::size_t count) {
        return test::PumpUntil([&] { return desktop_.notifications.calls.size() >= count; }, kTimeoutMs);
    }
    // The set ends as soon as it began and has no progress to show, so whether it is told depends
    // on the notice time and on programActive_ alone.
    void RunSet(const TransferSetOutcome& outcome) {
        notifier_.SetBegan([] { return std::nullopt; });
        notifier_.SetEnded(outcome);
    }

    // The order matters: members are built from top to bottom and destroyed in reverse, so the
    // desktop is there before the notifier and outlasts it, and the flag exists before the
    // function that reads it.
    test::FakeDesktop desktop_;
    bool programActive_ = false;
    DesktopNotifier notifier_{[this] { return programActive_; }, 0ms};
};

struct NotifyCase {
    const char* name;
    TransferSetOutcome outcome;
    const char* summary;
    const char* body;
    QStringList actions;
};

// The wording follows the counts: "1 file" but "0 files", and the failures are named only when
// there are some. Actions come as pairs of key and label, and the upload's empty folder leaves
// nothing to open, hence no action.
TEST_F(DesktopNotifierTest, TellsWhatMovedAndWhatFailed) {
    const NotifyCase cases[] = {
        {"download",
         {3, 0, "/home/u/in"},
         "Transfer finished",
         "3 files moved",
         {QStringLiteral("open-folder"), QStringLiteral("Open folder")}},
        {"upload with failures",
         {1, 2, ""},
         "Transfer finished with failures",
         "1 file moved, 2 files failed",
         {}},
        {"one failed",
         {0, 1, "/tmp"},
         "Transfer finished with failures",
         "0 files moved, 1 file failed",
         {QStringLiteral("open-folder"), QStringLiteral("Open folder")}},
    };
    // The fake keeps its calls from case to case, so the number to wait for grows with each one
    // and the newest call is the last.
    std::size_t count = 0;
    for (const NotifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunSet(c.outcome);
        ASSERT_TRUE(WaitForCalls(++count));
        const test::NotifyCall& call = desktop_.notifications.calls.back();
        EXPECT_EQ(call.summary, QString::fromUtf8(c.summary));
        EXPECT_EQ(call.body, QString::fromUtf8(c.body));
        EXPECT_EQ(call.actions, c.actions);
        EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
                  QStringLiteral("org.lumoftp.LumoFtp"));
    }
}

TEST_F(DesktopNotifierTest, OpenFolderShowsTheFolderTheFilesWentTo) {
    // The byte E9 alone is not valid UTF-8, as in a file name from a Latin-1 system. The path has
    // to reach the URL byte by byte, giving %E9; a detour through decoded text would lose it.
    RunSet({2, 0, "/home/u/new files/\xe9t\xe9"});
    ASSERT_TRUE(WaitForCalls(1));
    // The id the fake gave: an action of some other notification opens nothing.
    desktop_.InvokeAction(99, QStringLiteral("open-folder"));
    desktop_.InvokeAction(41, QStringLiteral("default"));
    // The fake's first notification has the id 41 and its second 42, which the queue test below
    // uses.
    desktop_.InvokeAction(41, QStringLiteral("open-folder"));
    ASSERT_TRUE(test::PumpUntil([&] { return !desktop_.fileManager.shown.empty(); }, kTimeoutMs));
    EXPECT_EQ(desktop_.fileManager.shown,
              std::vector<QStringList>{{QStringLiteral("file:///home/u/new%20files/%E9t%E9")}});
}

TEST_F(DesktopNotifierTest, NothingWhileTheProgramIsActiveOrTheSetWasShort) {
    // Each set moves a different number of files, so the body of the one notification tells which
    // set got through: 5 while active, 6 under the one-hour limit, 7 with neither in the way.
    programActive_ = true;
    RunSet({5, 0, "/active"});
    programActive_ = false;
    notifier_.SetNoticeAfter(1h);
    RunSet({6, 0, "/short"});
    notifier_.SetNoticeAfter(0ms);
    RunSet({7, 0, "/told"});
    // Calls arrive in the order they were sent: the last one's arrival shows the others were never made.
    ASSERT_TRUE(WaitForCalls(1));
    // The wait above is content with the first call; settling gives a surplus one time to arrive
    // before the exact count is checked.
    ASSERT_TRUE(test::HandleEventsUntilSettled([&] { return desktop_.notifications.calls.size(); }));
    ASSERT_EQ(desktop_.notifications.calls.size(), 1U);
    EXPECT_EQ(desktop_.notifications.calls[0].body, QStringLiteral("7 files moved"));
}

TEST_F(DesktopNotifierTest, TaskBarShowsEachNewProgressOnceAndIsClearedAtTheEnd) {
    // Captured by reference, so changing it later changes what the notifier reads on its next
    // tick.
    double progress = 0.5;
    notifier_.SetBegan([&]() -> std::optional<double> { return progress; });
    ASSERT_TRUE(test::PumpUntil([&] { return desktop_.launcher.updates.size() == 1; }, kTimeoutMs));
    // The same value read again on the next ticks is not sent again.
    ASSERT_TRUE(test::PumpPastTimer(3 * DesktopNotifier::kProgressInterval.count(),
                                    [&] { return desktop_.launcher.updates.size(); }));
    progress = 0.75;
    // Had 0.5 been sent a second time, this wait could end on that update, and the check for 0.75
    // below would fail.
    ASSERT_TRUE(test::PumpUntil([&] { return desktop_.launcher.updates.size() == 2; }, kTimeoutMs));
    // An active program silences the notification but must not keep the task bar from being
    // cleared.
    programActive_ = true;
    notifier_.SetEnded({});
    ASSERT_TRUE(test::PumpUntil([&] { return desktop_.launcher.updates.size() == 3; }, kTimeoutMs));
    const auto& updates = desktop_.launcher.updates;
    for (const test::LauncherUpdate& update : updates)
        EXPECT_EQ(update.appUri, kAppUri);
    EXPECT_EQ(updates[0].progress, 0.5);
    EXPECT_TRUE(updates[0].visible);
    EXPECT_EQ(updates[1].progress, 0.75);
    EXPECT_TRUE(updates[1].visible);
    EXPECT_FALSE(updates[2].visible);
}

TEST(DesktopNotifierWithoutServices, EndsQuietlyAndTellsOnceTheServiceIsThere) {
    // The services are not registered yet, so the first set and the call to ShowItems find nobody
    // to receive them.
    test::FakeDesktop desktop(false);
    DesktopNotifier notifier([] { return false; }, 0ms);
    notifier.SetBegan([] { return std::nullopt; });
    notifier.SetEnded({1, 0, "/nowhere"});
    DesktopNotifier::ShowItems({"/nowhere"});
    desktop.RegisterServices();
    notifier.SetBegan([] { return std::nullopt; });
    notifier.SetEnded({2, 0, "/here"});
    ASSERT_TRUE(test::PumpUntil([&] { return !desktop.notifications.calls.empty(); }, kTimeoutMs));
    ASSERT_TRUE(test::HandleEventsUntilSettled([&] { return desktop.notifications.calls.size(); }));
    ASSERT_EQ(desktop.notifications.calls.size(), 1U);
    // The first set's notice is dropped, not kept for later: only the 2 files of the second set
    // are told, and the folder asked for earlier is not opened either.
    EXPECT_EQ(desktop.notifications.calls[0].body, QStringLiteral("2 files moved"));
    EXPECT_TRUE(desktop.fileManager.shown.empty());
}

// The report hears of the rows through the list alone; the test never calls SetBegan itself.
TEST_F(DesktopNotifierTest, QueueSetCountsTheRowsFinishedSinceTheLastEnd) {
    TransferList list;
    QueueSetReport report(list, notifier_);
    QueuedTransfer earlier;
    earlier.localPath = "/old/a";
    earlier.size = 10;
    const std::uint64_t old = list.Append({earlier})[0];
    list.SetState(old, QueueState::InTransit);
    list.SetState(old, QueueState::Done);
    // Draws the line between the sets: the row finished before it must not appear in the next
    // set's figures.
    report.Ended();
    ASSERT_TRUE(WaitForCalls(1));

    QueuedTransfer upload;
    upload.direction = QueueDirection::Upload;
    upload.localPath = "/up/b";
    upload.size = 100;
    QueuedTransfer download;
    download.localPath = "/down/here/c";
    download.size = 300;
    const std::vector<std::uint64_t> ids = list.Append({upload, download, download});
    list.SetState(ids[0], QueueState::InTransit);
    // The first row in transit has begun the set, without a call from the test.
    EXPECT_TRUE(notifier_.SetRunning());
    list.SetState(ids[0], QueueState::Failed, "refused");
    list.SetState(ids[1], QueueState::InTransit);
    list.SetProgress(ids[1], 100, 1);
    // Of 700 bytes of this set, 100 moved; the earlier set's row is not counted.
    ASSERT_TRUE(test::PumpUntil(
        [&] { return !desktop_.launcher.updates.empty() && desktop_.launcher.updates.back().progress > 0.1; },
        kTimeoutMs));
    // The failed upload's 100 bytes stay in the total though none of them moved, giving 100/700 =
    // 0.143. With the earlier row it would be 110/710 = 0.155.
    EXPECT_DOUBLE_EQ(desktop_.launcher.updates.back().progress, 100.0 / 700.0);
    list.SetState(ids[1], QueueState::Done);
    // A skipped row counts neither as moved nor as failed, so three rows give one of each.
    list.SetState(ids[2], QueueState::Skipped);
    report.Ended();
    ASSERT_TRUE(WaitForCalls(2));
    EXPECT_EQ(desktop_.notifications.calls[1].body, QStringLiteral("1 file moved, 1 file failed"));
    desktop_.InvokeAction(42, QStringLiteral("open-folder"));
    ASSERT_TRUE(test::PumpUntil([&] { return !desktop_.fileManager.shown.empty(); }, kTimeoutMs));
    // The folder is that of the download that moved, not of the upload or of the earlier set.
    EXPECT_EQ(desktop_.fileManager.shown[0], QStringList{QStringLiteral("file:///down/here")});
}

} // namespace
} // namespace lumo
