/*
 * Tests the question asked when a transfer's target already exists, at two levels. The first
 * fixtures build the dialog directly, with a stub in place of its path query, and check its text,
 * its enabled buttons and the choice that each button gives. The last fixture goes through
 * DialogQuestions with a progress window on screen. There the dialogs open from the event loop, so
 * the tests pump events before they look for a dialog or an answer.
 */
#include "dialogs/dialog_questions.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/progress_dialog.h"
#include "tests/support/event_loop_wait.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace lumo {
namespace {

using enum TOverwriteChoice;

class OverwriteDialogTest : public testing::Test {
protected:
    // The default conflict carries no sizes or times, so a test that needs the two newer buttons
    // enabled has to pass its own.
    void Open(const QString& path = "/home/me/a.txt", const TransferConflict& conflict = {}) {
        dialog_ = std::make_unique<TFReWrite>(
            path, nullptr,
            [this](QWidget*, const QString& shown, const TFReWrite::PathEntered& entered) {
                queriedWith_ = shown;
                // Each query uses up the front of newPaths_. An exhausted list answers like a
                // stored nullopt, that is, as a cancelled query.
                std::optional<QString> answer = newPaths_.empty() ? std::nullopt : newPaths_.front();
                if (!newPaths_.empty())
                    newPaths_.erase(newPaths_.begin());
                // Called before the click returns, so a test can check the dialog straight after
                // Press() without pumping events.
                entered(answer);
            },
            conflict);
        dialog_->open();
    }
    void Press(const char* name) { dialog_->findChild<QPushButton*>(name)->click(); }

    std::unique_ptr<TFReWrite> dialog_;
    // Scripted answers in order: nullopt is a cancelled query, while an engaged but empty QString
    // is an empty path that was accepted.
    std::vector<std::optional<QString>> newPaths_;
    QString queriedWith_;
};

struct ButtonCase {
    const char* name;
    const char* caption;
    TOverwriteChoice choice;
};

class OverwriteButtonTest : public OverwriteDialogTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(OverwriteButtonTest, EachButtonAnswersItsTagAndCloses) {
    TransferConflict timed;
    // click() has no effect on a disabled button, so both times must be known for the BitBtn7 and
    // BitBtn8 rows to work. Minute 2 against minute 1 makes the source the newer file.
    timed.source.minute = 2;
    timed.target.minute = 1;
    Open("/home/me/a.txt", timed);
    EXPECT_EQ(dialog_->findChild<QPushButton*>(GetParam().name)->text(), GetParam().caption);
    Press(GetParam().name);
    EXPECT_EQ(dialog_->Choice(), GetParam().choice);
    EXPECT_FALSE(dialog_->isVisible());
    // None of these seven answers changes the path given to the constructor.
    EXPECT_EQ(dialog_->TargetPath(), "/home/me/a.txt");
}

// BitBtn5 has no row because its press leads to a path query and may change TargetPath(); the
// Save-as tests below cover it.
INSTANTIATE_TEST_SUITE_P(
    Buttons, OverwriteButtonTest,
    testing::Values(ButtonCase{"BitBtn1", "Overwrite", ocOverwrite}, ButtonCase{"BitBtn2", "All", ocAll},
                    ButtonCase{"BitBtn3", "Skip", ocSkip}, ButtonCase{"BitBtn4", "Cancel", ocCancel},
                    ButtonCase{"BitBtn6", "Resume", ocResume}, ButtonCase{"BitBtn7", "If newer", ocNewer},
                    ButtonCase{"BitBtn8", "All if newer", ocAllNewer}));

// Neither file's size nor time known, as a listing without them leaves them.
const QString kUnknownFacts = "\nExisting: size unknown, time unknown\nIncoming: size unknown, time unknown";
// Comes after the facts and after any line about a kept part or a refused resume, so the expected
// texts append it last.
const QString kNewerUnknown = "\nWhich is newer is not known: \"If newer\" is not offered.";

TEST_F(OverwriteDialogTest, ShowsTwoLinesWithThePath) {
    Open("/a/long/path/to/the/target.txt");
    EXPECT_EQ(dialog_->windowTitle(), "Warning");
    EXPECT_TRUE(dialog_->windowFlags() & Qt::WindowStaysOnTopHint) << "the progress window stays on top too";
    EXPECT_EQ(dialog_->findChild<QTextEdit*>("re1")->toPlainText(),
              "File is already exist !\n/a/long/path/to/the/target.txt" + kUnknownFacts + kNewerUnknown);
}

// What the conflict tells shows in the text, and Resume is offered only where it may continue something.
struct ConflictTextCase {
    const char* name;
    TransferConflict conflict;
    QString text;
    // Expected state of BitBtn6: true for the plain file and for both rows with a kept part, false
    // for a link without one and after a refused resume.
    bool resume;
};

class OverwriteConflictTest : public OverwriteDialogTest,
                              public testing::WithParamInterface<ConflictTextCase> {};

TEST_P(OverwriteConflictTest, SaysWhatIsInTheWay) {
    Open("/dl/a.txt", GetParam().conflict);
    EXPECT_EQ(dialog_->findChild<QTextEdit*>("re1")->toPlainText(), GetParam().text);
    EXPECT_EQ(dialog_->findChild<QPushButton*>("BitBtn6")->isEnabled(), GetParam().resume);
}

// Leaves the sizes and times of both files at their defaults, which is why every row built with it
// expects kUnknownFacts and kNewerUnknown.
TransferConflict Conflict(bool isLink, std::string linkTarget, std::string partPath, bool resumeRefused) {
    TransferConflict conflict;
    conflict.path = "/dl/a.txt";
    conflict.isLink = isLink;
    conflict.linkTarget = std::move(linkTarget);
    conflict.partPath = std::move(partPath);
    conflict.resumeRefused = resumeRefused;
    return conflict;
}

// In the Link row the target holds a raw escape byte, and the expected text has the four visible
// characters \x1b in its place, so a control character in a name does not reach the display. Link
// and LinkWithPart differ in the kept part, which is enough to turn Resume from disabled to
// enabled.
INSTANTIATE_TEST_SUITE_P(
    Conflicts, OverwriteConflictTest,
    testing::Values(
        ConflictTextCase{"File", Conflict(false, "", "", false),
                         "File is already exist !\n/dl/a.txt" + kUnknownFacts + kNewerUnknown, true},
        ConflictTextCase{"Link", Conflict(true, "/etc/\x1b[2Jpasswd", "", false),
                         "File is already exist !\n/dl/a.txt is a link to /etc/\\x1b[2Jpasswd" +
                             kUnknownFacts + kNewerUnknown,
                         false},
        ConflictTextCase{
            "Part", Conflict(false, "", "/dl/a.txt.part", false),
            "File is already exist !\n/dl/a.txt" + kUnknownFacts +
                "\nA part of an earlier download is kept in /dl/a.txt.part: Resume continues it." +
                kNewerUnknown,
            true},
        ConflictTextCase{
            "LinkWithPart", Conflict(true, "/x", "/dl/a.txt.part", false),
            "File is already exist !\n/dl/a.txt is a link to /x" + kUnknownFacts +
                "\nA part of an earlier download is kept in /dl/a.txt.part: Resume continues it." +
                kNewerUnknown,
            true},
        ConflictTextCase{"ResumeRefused", Conflict(false, "", "", true),
                         "File is already exist !\n/dl/a.txt" + kUnknownFacts +
                             "\nIt cannot be resumed: it is not the beginning of the other file." +
                             kNewerUnknown,
                         false}),
    [](const auto& row) { return std::string(row.param.name); });

// Both files' sizes and times show; "If newer" is offered only where both times are known.
struct FactsCase {
    const char* name;
    FileFacts target;
    FileFacts source;
    QString text;
    // One flag for BitBtn7 and BitBtn8, since both depend on the same comparison of times.
    bool newerOffered;
};

class OverwriteFactsTest : public OverwriteDialogTest, public testing::WithParamInterface<FactsCase> {};

TEST_P(OverwriteFactsTest, ShowsBothFilesAndOffersIfNewerWhereBothTimesAreKnown) {
    TransferConflict conflict;
    conflict.target = GetParam().target;
    conflict.source = GetParam().source;
    Open("/dl/a.txt", conflict);
    EXPECT_EQ(dialog_->findChild<QTextEdit*>("re1")->toPlainText(),
              "File is already exist !\n/dl/a.txt\n" + GetParam().text);
    EXPECT_EQ(dialog_->findChild<QPushButton*>("BitBtn7")->isEnabled(), GetParam().newerOffered);
    EXPECT_EQ(dialog_->findChild<QPushButton*>("BitBtn8")->isEnabled(), GetParam().newerOffered);
    // Overwriting needs no comparison, so it stays available even when a time is missing.
    EXPECT_TRUE(dialog_->findChild<QPushButton*>("BitBtn1")->isEnabled());
}

// The minute and the date text are independent: the minute is what gets compared and the text is
// what gets shown, so a date without a usable minute can still be displayed.
FileFacts Facts(std::optional<std::int64_t> size, std::optional<std::int64_t> minute, std::string dateText) {
    return {size, minute, std::move(dateText)};
}

// TargetTimeUnknown shows its date text as given although the minute is missing, and only the
// newer buttons are lost. In SourceUnknown a size of 0 has to print as "0 bytes", because only
// nullopt means unknown. The incoming size in BothKnown does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Facts, OverwriteFactsTest,
    testing::Values(
        FactsCase{"BothKnown", Facts(5, 10, "2026-12-01 10:00"), Facts(1234567890123, 20, "Dec 21 14:05"),
                  "Existing: 5 bytes, 2026-12-01 10:00\nIncoming: 1234567890123 bytes, Dec 21 14:05", true},
        FactsCase{"TargetTimeUnknown", Facts(5, std::nullopt, "odd date"), Facts(7, 20, "Dec 21 14:05"),
                  "Existing: 5 bytes, odd date\nIncoming: 7 bytes, Dec 21 14:05" + kNewerUnknown, false},
        FactsCase{"SourceUnknown", Facts(0, 10, "2026-12-01 10:00"), Facts(std::nullopt, std::nullopt, ""),
                  "Existing: 0 bytes, 2026-12-01 10:00\nIncoming: size unknown, time unknown" + kNewerUnknown,
                  false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(OverwriteDialogTest, SaveAsTakesTheEnteredPathEvenWhenEmpty) {
    newPaths_ = {QString("/home/me/b.txt")};
    Open();
    Press("BitBtn5");
    EXPECT_EQ(queriedWith_, "/home/me/a.txt");
    EXPECT_EQ(dialog_->Choice(), ocSaveAs);
    EXPECT_EQ(dialog_->TargetPath(), "/home/me/b.txt");
    EXPECT_FALSE(dialog_->isVisible());

    // An accepted empty path is still an answer: the dialog closes with ocSaveAs and hands the
    // empty text on, leaving it to the caller to deal with.
    newPaths_ = {QString()};
    Open();
    Press("BitBtn5");
    EXPECT_EQ(dialog_->Choice(), ocSaveAs);
    EXPECT_EQ(dialog_->TargetPath(), "");
}

TEST_F(OverwriteDialogTest, SaveAsCancelledKeepsTheQuestionOpenForAnotherAnswer) {
    newPaths_ = {std::nullopt};
    Open();
    Press("BitBtn5");
    EXPECT_TRUE(dialog_->isVisible());
    Press("BitBtn3");
    EXPECT_EQ(dialog_->Choice(), ocSkip);
    // The cancelled query must not have touched the path, even though another button then closes
    // the dialog.
    EXPECT_EQ(dialog_->TargetPath(), "/home/me/a.txt");
}

TEST_F(OverwriteDialogTest, EnterPressesOverwriteAndEscDoesNothing) {
    Open();
    // QDialog rejects on Escape by default, so staying visible shows that this dialog overrides
    // that.
    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    EXPECT_TRUE(dialog_->isVisible());
    // Sends Return where a real key press would go, to the focused widget, and to the dialog
    // itself only when nothing has the focus.
    QTest::keyClick(dialog_->focusWidget() ? dialog_->focusWidget() : dialog_.get(), Qt::Key_Return);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->Choice(), ocOverwrite);
}

TEST_F(OverwriteDialogTest, AWindowManagerCloseIsCancelNotOverwrite) {
    Open();
    // Unlike Escape, a close does end the question, and it has to report ocCancel so that
    // dismissing the window never replaces a file.
    dialog_->close();
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->Choice(), ocCancel);
}

// The question as the program asks it: it opens once the asking code has returned, above the progress
// window, and so does its Save-as query; the answer reaches the callback when the question has closed.
class OverwriteQuestionTest : public testing::Test {
protected:
    void SetUp() override {
        window_.show();
        // Both windows must be on screen before a question is asked, or the later check that the
        // question becomes the active window above them would prove nothing.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        questions_.AttachTo(&window_);
        progress_ = new TProgress(&window_);
        progress_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(progress_));
    }
    // The modal dialog of this kind that is open now, once the event loop has opened it.
    template <typename Dialog> Dialog* Shown() {
        Dialog* shown = nullptr;
        test::PumpUntil(
            [&] {
                shown = qobject_cast<Dialog*>(QApplication::activeModalWidget());
                return shown != nullptr && shown->isVisible();
            },
            5000);
        return shown;
    }

    QWidget window_;
    TProgress* progress_ = nullptr;
    DialogQuestions questions_;
};

TEST_F(OverwriteQuestionTest, OpensAfterTheAskReturnedAndSaveAsAsksForThePathTheSameWay) {
    TransferConflict conflict;
    conflict.path = "/dl/a.txt";
    // Stays empty until the callback runs, so it shows both that the answer arrives and that it
    // does not arrive too early.
    std::optional<OverwriteAnswer> answer;
    questions_.AskOverwrite(conflict, [&](const OverwriteAnswer& given) { answer = given; });
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing opens inside the call";
    auto* question = Shown<TFReWrite>();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(QTest::qWaitForWindowActive(question)) << "above the progress window, with the keys";
    EXPECT_FALSE(answer);

    question->findChild<QPushButton*>("BitBtn5")->click();
    EXPECT_EQ(QApplication::activeModalWidget(), question) << "the query opens after the press returned";
    auto* query = Shown<QInputDialog>();
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->windowTitle(), "Save as ...");
    EXPECT_TRUE(query->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(query->textValue(), "/dl/a.txt");
    EXPECT_TRUE(question->isVisible());
    EXPECT_FALSE(answer);
    query->findChild<QLineEdit*>()->setText("/dl/b.txt");
    // Accepting the query also has to close the question behind it, and the callback follows only
    // then, hence the wait for the answer.
    query->accept();
    ASSERT_TRUE(test::PumpUntil([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(answer->choice, ocSaveAs);
    EXPECT_EQ(answer->newPath, "/dl/b.txt");
    EXPECT_FALSE(question->isVisible());
}

TEST_F(OverwriteQuestionTest, ACancelledSaveAsQueryLeavesTheQuestionOpen) {
    std::optional<OverwriteAnswer> answer;
    questions_.AskOverwrite({}, [&](const OverwriteAnswer& given) { answer = given; });
    auto* question = Shown<TFReWrite>();
    ASSERT_NE(question, nullptr);
    question->findChild<QPushButton*>("BitBtn5")->click();
    auto* query = Shown<QInputDialog>();
    ASSERT_NE(query, nullptr);
    query->reject();
    // Waits until the question is the active modal widget again, so that the rejection has been
    // handled before the next line checks that it produced no answer.
    ASSERT_TRUE(test::PumpUntil([&] { return QApplication::activeModalWidget() == question; }, 5000));
    EXPECT_FALSE(answer);
    question->findChild<QPushButton*>("BitBtn3")->click();
    ASSERT_TRUE(test::PumpUntil([&] { return answer.has_value(); }, 5000));
    EXPECT_EQ(answer->choice, ocSkip);
}

} // namespace
} // namespace lumo
