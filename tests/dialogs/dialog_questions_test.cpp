/*
 * Tests how DialogQuestions asks through dialogs over a window and hands each answer to a
 * callback. The first two tests cover ownership: the input dialog is a child of the attached
 * window, yet it must go away with whichever of the two objects is destroyed first. The others
 * share a fixture that attaches the questions to a visible window. They ask, run the event loop
 * until the dialog is the active modal one, press its buttons or keys, and then compare what the
 * callback stored.
 */
#include "dialogs/connect_dialog.h"
#include "dialogs/dialog_questions.h"
#include "dialogs/input_form.h"
#include "dialogs/progress_dialog.h"
#include "tests/support/event_loop_wait.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace lumo {
namespace {

// The program makes the questions first and the window after them, so the window goes first and takes
// the input dialog, its child, with it.
TEST(DialogQuestions, TheWindowMayGoFirstAndTakeTheInputDialogAlong) {
    // Both objects are held by pointer so that the test can choose the order in which they are
    // destroyed.
    auto questions = std::make_unique<DialogQuestions>();
    auto window = std::make_unique<QWidget>();
    questions->AttachTo(window.get());
    // QPointer turns null when its object is deleted, which lets the test see the deletion without
    // touching freed memory.
    QPointer<TInputForm> form = window->findChild<TInputForm*>();
    ASSERT_FALSE(form.isNull());
    window.reset();
    EXPECT_TRUE(form.isNull());
    questions.reset(); // no second delete
}

TEST(DialogQuestions, TheInputDialogGoesWithTheQuestionsWhenTheWindowStays) {
    QWidget window;
    // Declared outside the block so that it can still be asked after the questions are gone, while
    // the window lives on.
    QPointer<TInputForm> form;
    {
        DialogQuestions questions;
        questions.AttachTo(&window);
        form = window.findChild<TInputForm*>();
        ASSERT_FALSE(form.isNull());
    }
    EXPECT_TRUE(form.isNull());
}

} // namespace
} // namespace lumo

namespace lumo {
namespace {

// The program's dialogs as the window gets them: over a window of their own, with the progress window
// open beside it as during a transfer.
class DialogQuestionsOpenTest : public testing::Test {
protected:
    void SetUp() override {
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        questions_.AttachTo(&window_);
    }
    // The dialog that is open now, of the given kind, once the event loop has opened it.
    template <typename Dialog> Dialog* Shown() {
        // The cast gives null for no modal dialog and for one of another kind, so the wait goes on
        // past both. When time runs out, the result is what the last check found, which is why the
        // tests assert on it before use.
        Dialog* shown = nullptr;
        test::PumpUntil(
            [&] {
                shown = qobject_cast<Dialog*>(QApplication::activeModalWidget());
                return shown != nullptr && shown->isVisible();
            },
            5000);
        return shown;
    }

    // Members are destroyed in reverse order, so the questions go before the window here.
    QWidget window_;
    DialogQuestions questions_;
};

TEST_F(DialogQuestionsOpenTest, AQuestionOpensOnlyOnceTheAskingCodeHasReturned) {
    // Empty until the callback runs, which keeps "not answered yet" apart from an answer with
    // empty text.
    std::optional<TextAnswer> answer;
    questions_.AskText({"Create Directory", "Enter new directory name", {}, false},
                       [&](const TextAnswer& given) { answer = given; });
    // This has to come before Shown, which runs the event loop and so lets the dialog open.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing opens inside the call";
    auto* form = Shown<TInputForm>();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(answer);
    QTest::keyClicks(form->findChild<QLineEdit*>("Input"), "made");
    form->findChild<QPushButton*>("Button1")->click();
    // No event loop runs between the click and this check, so the callback must have been called
    // within the click.
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->accepted);
    EXPECT_EQ(answer->text, "made");
}

TEST_F(DialogQuestionsOpenTest, TwoTextQuestionsAtOnceEachGetTheirAnswer) {
    std::vector<QString> answers;
    questions_.AskText({"One", "First", "a", false},
                       [&](const TextAnswer& given) { answers.push_back(given.text); });
    auto* first = Shown<TInputForm>();
    ASSERT_NE(first, nullptr);
    questions_.AskText({"Two", "Second", "b", false},
                       [&](const TextAnswer& given) { answers.push_back(given.text); });
    // The first dialog stays open and is of the same kind, so Shown alone could return it again.
    // Waiting for another active modal widget first makes sure that the next call finds the second
    // one.
    ASSERT_TRUE(test::PumpUntil([&] { return QApplication::activeModalWidget() != first; }, 5000));
    auto* second = Shown<TInputForm>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->windowTitle(), "Two");
    second->findChild<QPushButton*>("Button1")->click();
    first->findChild<QPushButton*>("Button2")->click();
    // The answers stand in the order of the clicks, not of the questions: the second dialog is
    // closed first and gives "b", then the first gives "a". Had the two shared one form, the first
    // text would have been lost.
    EXPECT_EQ(answers, (std::vector<QString>{"b", "a"}));
}

TEST_F(DialogQuestionsOpenTest, AMessageOpensAboveTheProgressWindow) {
    // The window is its parent and deletes it, so the test does not.
    auto* progress = new TProgress(&window_);
    progress->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(progress));
    ASSERT_TRUE(progress->windowFlags() & Qt::WindowStaysOnTopHint);
    bool closed = false;
    questions_.ShowMessage("FTP - Orchard 4.01", "Error writing to /full/a.bin: No space left on device",
                           MessageIcon::None, [&] { closed = true; });
    auto* box = Shown<QMessageBox>();
    ASSERT_NE(box, nullptr);
    // Kept on top as the progress window is, and raised last: the window system puts it above.
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    // The window system activates a window some time after it is shown, so the test waits before
    // it compares the active window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(box));
    EXPECT_EQ(QApplication::activeWindow(), box);
    EXPECT_EQ(box->text(), "Error writing to /full/a.bin: No space left on device");
    EXPECT_FALSE(closed);
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(closed);
}

TEST_F(DialogQuestionsOpenTest, AConfirmationAnswersYesOnlyForYes) {
    std::vector<bool> answers;
    for (const QMessageBox::StandardButton pressed : {QMessageBox::Yes, QMessageBox::No}) {
        questions_.Confirm("Confirm", "Sure ?", [&](bool yes) { answers.push_back(yes); });
        auto* box = Shown<QMessageBox>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        box->button(pressed)->click();
        // The next round asks for the same kind of box, so this one has to be gone first, or Shown
        // could return it again.
        ASSERT_TRUE(test::PumpUntil([&] { return QApplication::activeModalWidget() == nullptr; }, 5000));
    }
    questions_.Confirm("Confirm", "Sure ?", [&](bool yes) { answers.push_back(yes); });
    auto* box = Shown<QMessageBox>();
    ASSERT_NE(box, nullptr);
    // Escape has to count as No. With Yes and No from the loop, the three answers are true, false,
    // false.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
}

// Once answered, the window is the active one again, so that its keys work at once.
TEST_F(DialogQuestionsOpenTest, AnAnsweredQuestionGivesTheWindowItsKeysBack) {
    QWidget other;
    other.show();
    questions_.Confirm("Confirm", "Sure ?", [](bool) {});
    auto* box = Shown<QMessageBox>();
    ASSERT_NE(box, nullptr);
    // Without this, the window could get the activation back simply because it had it before the
    // question.
    other.activateWindow(); // another window of the program took the activation meanwhile
    box->button(QMessageBox::Yes)->click();
    // Activation arrives through the event loop, so it is awaited and not checked right after the
    // click.
    EXPECT_TRUE(test::PumpUntil([&] { return QApplication::activeWindow() == &window_; }, 5000));
}

TEST_F(DialogQuestionsOpenTest, TheConnectDialogStartsFromWhatItIsGivenAndGivesWhatWasTyped) {
    // The outer optional tells whether the callback ran, the inner one whether the user connected
    // or cancelled.
    std::optional<std::optional<ConnectionDetails>> answer;
    questions_.AskConnection({{}, 21, "anonymous", {}},
                             [&](const std::optional<ConnectionDetails>& given) { answer = given; });
    auto* dialog = Shown<ConnectDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("UserEdt")->text(), "anonymous");
    EXPECT_EQ(dialog->findChild<QSpinBox*>("PortEdt")->value(), 21);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("PasswordEdt")->echoMode(), QLineEdit::Password);
    // The focus starts in the empty host field, so a user can type the address at once.
    EXPECT_EQ(QApplication::focusWidget(), dialog->findChild<QLineEdit*>("HostEdt"));
    QTest::keyClicks(dialog->findChild<QLineEdit*>("HostEdt"), "[::1]:2121");
    // The host text names port 2121 while the port field says 990. Both must come back as entered,
    // which shows that the dialog does not split the host text itself.
    dialog->findChild<QSpinBox*>("PortEdt")->setValue(990);
    // Setting the value in code does not move the focus, so the key still goes to the host field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // Enter connects
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->host, "[::1]:2121");
    EXPECT_EQ((*answer)->port, 990);
    EXPECT_EQ((*answer)->user, "anonymous");

    questions_.AskConnection({}, [&](const std::optional<ConnectionDetails>& given) { answer = given; });
    dialog = Shown<ConnectDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    // The outer optional is still filled from the first question, so it can be read here. The
    // inner one held a connection until now; finding it empty shows that Escape called the
    // callback with no details.
    EXPECT_FALSE(*answer);
}

} // namespace
} // namespace lumo
