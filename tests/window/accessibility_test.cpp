// The window as assistive technology works it: an action pressed through the accessibility interface
// returns at once, and the question it causes opens afterwards, with the program's own dialogs.
#include "dialogs/dialog_questions.h"
#include "dialogs/input_form.h"
#include "tests/support/event_loop_wait.h"
#include "tests/window/window_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;

class AccessibilityTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        fs::remove_all(fs::path(Server().RootDir()) / "pressed");
    }
    void TearDown() override {
        // A dialog still open would wait in a loop of its own: closing it here lets a failing run end.
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        WindowTest::TearDown();
        fs::remove_all(fs::path(Server().RootDir()) / "pressed");
    }
    // Runs the action of a control as its press does, which a screen reader's press (or a menu entry's)
    // waits for. True when it came back before any dialog was open, as it should; a dialog open meanwhile
    // (a loop inside the action) is closed so that the test ends.
    bool PressReturnsFirst(QAbstractButton* control) {
        // Shared with the posted check, which runs after this returns when the press runs no loop.
        struct Press {
            bool returned = false;
            bool dialogDuringPress = false;
        };
        auto press = std::make_shared<Press>();
        QMetaObject::invokeMethod(
            qApp,
            [press] {
                if (press->returned)
                    return;
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    press->dialogDuringPress = true;
                    modal->close();
                }
            },
            Qt::QueuedConnection);
        control->click();
        press->returned = true;
        return !press->dialogDuringPress && QApplication::activeModalWidget() == nullptr;
    }

    DialogQuestions dialogs_;
};

TEST_F(AccessibilityTest, APressReturnsAtOnceAndItsQuestionOpensAfterwards) {
    WriteServerList({AnonymousEntry()});
    OpenWindowWith(dialogs_);
    dialogs_.AttachTo(window_.get());
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());

    ASSERT_TRUE(PressReturnsFirst(Control<QPushButton>("MkDirFTPBtn")));
    TInputForm* form = nullptr;
    ASSERT_TRUE(PumpUntil(
        [&] {
            form = qobject_cast<TInputForm*>(QApplication::activeModalWidget());
            return form != nullptr && form->isVisible();
        },
        kWaitMs));
    EXPECT_EQ(form->windowTitle(), "Create Directory");
    form->findChild<QLineEdit*>("Input")->setText("pressed");
    QAccessibleInterface* ok =
        QAccessible::queryAccessibleInterface(form->findChild<QPushButton*>("Button1"));
    ASSERT_NE(ok, nullptr);
    ok->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); // a click a moment later
    ASSERT_TRUE(WaitForLog("MKD pressed"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(fs::is_directory(fs::path(Server().RootDir()) / "pressed"));
    EXPECT_TRUE(RemoteCaptions().contains("pressed"));
}

} // namespace
} // namespace lumo::test
