/*
 * Checks a text-question form that is used again and again: Prepare() loads the title, prompt,
 * initial text and password flag, open() shows it, and InputText() reads the field afterwards. The
 * fixture keeps one form for a whole test, so a second Prepare() reveals whether anything of the
 * previous question is left over.
 */
#include "dialogs/input_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace lumo {
namespace {

class InputFormTest : public testing::Test {
protected:
    QLineEdit* Input() { return form_.findChild<QLineEdit*>("Input"); }
    QCheckBox* Mask() { return form_.findChild<QCheckBox*>("chbMask"); }

    TInputForm form_;
};

TEST_F(InputFormTest, APasswordQuestionIsMaskedAndOffersTheBox) {
    form_.Prepare({"Password", "Enter the password.", {}, true});
    form_.open();
    EXPECT_EQ(form_.windowTitle(), "Password");
    EXPECT_EQ(form_.findChild<QLabel*>("Prompt")->text(), "Enter the password.");
    EXPECT_TRUE(Mask()->isVisible());
    EXPECT_TRUE(Mask()->isChecked());
    EXPECT_EQ(Input()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Input()->accessibleName(), "Enter the password.");

    Mask()->click();
    EXPECT_EQ(Input()->echoMode(), QLineEdit::Normal);
    Mask()->click();
    EXPECT_EQ(Input()->echoMode(), QLineEdit::Password);
}

TEST_F(InputFormTest, TheNextQuestionAfterAPasswordIsShownPlainWithoutTheBox) {
    form_.Prepare({"Password", "Enter the password.", {}, true});
    QTest::keyClicks(Input(), "secret");
    // Must replace both the typed text and the masking; otherwise the old password would appear in
    // clear in the rename question.
    form_.Prepare({"Rename", "Enter new name:", "old.txt", false});
    form_.open();
    EXPECT_FALSE(Mask()->isVisible());
    EXPECT_EQ(Input()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(form_.InputText(), "old.txt");
}

TEST_F(InputFormTest, OkAndCancelBothLeaveTheTypedText) {
    form_.Prepare({"User ID", "Enter the user id.", {}, false});
    form_.open();
    QTest::keyClicks(Input(), "alice");
    form_.findChild<QPushButton*>("Button1")->click();
    EXPECT_EQ(form_.result(), QDialog::Accepted);
    EXPECT_EQ(form_.InputText(), "alice");

    form_.Prepare({"User ID", "Enter the user id.", {}, false});
    form_.open();
    QTest::keyClicks(Input(), "bob");
    // QDialog turns Escape into reject(). The text survives a rejection, so a caller has to look
    // at result() before using InputText().
    QTest::keyClick(&form_, Qt::Key_Escape);
    EXPECT_EQ(form_.result(), QDialog::Rejected);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_EQ(form_.InputText(), "bob");
}

} // namespace
} // namespace lumo
