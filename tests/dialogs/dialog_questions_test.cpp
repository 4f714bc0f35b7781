#include "dialogs/dialog_questions.h"
#include "dialogs/input_form.h"

#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace lumo {
namespace {

// The program makes the questions first and the window after them, so the window goes first and takes
// the input dialog, its child, with it.
TEST(DialogQuestions, TheWindowMayGoFirstAndTakeTheInputDialogAlong) {
    auto questions = std::make_unique<DialogQuestions>();
    auto window = std::make_unique<QWidget>();
    questions->AttachTo(window.get());
    QPointer<TInputForm> form = window->findChild<TInputForm*>();
    ASSERT_FALSE(form.isNull());
    window.reset();
    EXPECT_TRUE(form.isNull());
    questions.reset(); // no second delete
}

TEST(DialogQuestions, TheInputDialogGoesWithTheQuestionsWhenTheWindowStays) {
    QWidget window;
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
