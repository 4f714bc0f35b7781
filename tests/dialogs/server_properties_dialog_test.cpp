/*
 * Drives the server properties dialog through its controls and compares what EditedEntry hands
 * back with the entry it was opened on. The fixture holds one dialog at a time and takes the place
 * of the directory chooser with a callback, which records the directory it is offered and answers
 * from chooserAnswer_. A test that browses therefore sets chooserAnswer_ before it clicks the
 * button and reads chooserGot_ afterwards.
 */
#include "dialogs/server_properties_dialog.h"
#include "tests/support/server_entries.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace lumo {
namespace {

// Every field set, and a named login that keeps its password.
ServerEntry NamedLogin() {
    // The other values the tests expect, such as port 2121 and user "guest", come from FullEntry,
    // so a change there shows up as failures here.
    ServerEntry entry = test::FullEntry();
    entry.Password = "secret";
    entry.Anonymous = false;
    entry.SavePassword = true;
    return entry;
}

class ServerPropertiesTest : public testing::Test {
protected:
    // May be called again within a test: the new dialog replaces the old one, whose edits are lost
    // with it. QDialog::open returns at once, so the test goes on while the dialog is up.
    void Open(const ServerEntry& entry) {
        dialog_ = std::make_unique<TFFtpBase>(entry, [this](QString& directory) {
            // Recorded before the answer is looked at, so that a cancelled Browse also shows which
            // directory it started from.
            chooserGot_ = directory;
            // No answer plays a cancelled chooser: false comes back and the directory is left as
            // it was.
            if (!chooserAnswer_)
                return false;
            directory = *chooserAnswer_;
            return true;
        });
        dialog_->open();
    }
    // The object names are the tests' hold on the controls: findChild gives null when no child of
    // that type has the name.
    QLineEdit* Edit(const char* name) { return dialog_->findChild<QLineEdit*>(name); }
    QCheckBox* Box(const char* name) { return dialog_->findChild<QCheckBox*>(name); }
    // As typed; a disabled field (the mail field of a named login) keeps what it is given as well.
    void Retype(const char* name, const QString& text) {
        Edit(name)->clear();
        // Qt discards key events sent to a disabled widget, so typing there would leave the field
        // empty after the clear; setText works in either state.
        if (Edit(name)->isEnabled())
            QTest::keyClicks(Edit(name), text);
        else
            Edit(name)->setText(text);
    }

    std::unique_ptr<TFFtpBase> dialog_;
    std::optional<QString> chooserAnswer_;
    QString chooserGot_;
};

TEST_F(ServerPropertiesTest, ShowsEveryFieldAndGivesItBackUnchanged) {
    const ServerEntry entry = NamedLogin();
    Open(entry);
    EXPECT_EQ(dialog_->windowTitle(), "Server Properties");
    EXPECT_EQ(Edit("NameEdt")->text(), "Archive");
    EXPECT_EQ(Edit("ServerEdt")->text(), "192.0.2.7");
    EXPECT_EQ(Edit("PortEdt")->text(), "2121");
    EXPECT_EQ(Edit("UserEdt")->text(), "guest");
    EXPECT_EQ(Edit("PasswordEdt")->text(), "secret");
    EXPECT_EQ(Edit("PasswordEdt")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Edit("AccountEdt")->text(), "acct");
    EXPECT_EQ(Edit("RemoteDirEdt")->text(), "/pub");
    EXPECT_EQ(Edit("LocalDir")->text(), "/home/u/archive");
    EXPECT_EQ(Edit("EMailEdt")->text(), "me@example.com");
    EXPECT_EQ(dialog_->findChild<QPlainTextEdit*>("DescriptionMemo")->toPlainText(), "Mirror of the archive");
    EXPECT_TRUE(Box("SavePasswordCB")->isChecked());
    EXPECT_FALSE(Box("AnonymousCB")->isChecked());
    // Compares the whole entry, so fields without a control have to survive as well.
    EXPECT_EQ(dialog_->EditedEntry(), entry);
}

TEST_F(ServerPropertiesTest, EditedFieldsComeBackCutToTheirCapacity) {
    Open(NamedLogin());
    // Each text is longer than its field holds: 60 characters for 50, 45 for 40, 70 for 60. The
    // directory gets 301 with its slash and comes back as 255, the description 210 for 200.
    Retype("NameEdt", QString(60, u'n'));
    Retype("ServerEdt", QString(45, u's'));
    Retype("EMailEdt", QString(70, u'e'));
    Retype("RemoteDirEdt", "/" + QString(300, u'd'));
    dialog_->findChild<QPlainTextEdit*>("DescriptionMemo")->setPlainText(QString(210, u'x'));
    const ServerEntry edited = dialog_->EditedEntry();
    EXPECT_EQ(edited.Name, std::string(50, 'n'));
    EXPECT_EQ(edited.Server, std::string(40, 's'));
    EXPECT_EQ(edited.EMail, std::string(60, 'e'));
    EXPECT_EQ(edited.InitialDir.size(), 255u);
    EXPECT_EQ(edited.Description, std::string(200, 'x'));
    EXPECT_EQ(edited.ModifiedDate, "2024-05-01 12:00"); // not shown, passed through
}

TEST_F(ServerPropertiesTest, APortThatIsNotANumberBecomes21) {
    // The entry's own port is 2121, so the 21 expected here cannot be the old value left in place.
    for (const char* text : {"", "abc", "21x"}) {
        SCOPED_TRACE(text);
        Open(NamedLogin());
        Retype("PortEdt", text);
        EXPECT_EQ(dialog_->EditedEntry().Port, 21);
    }
    Open(NamedLogin());
    Retype("PortEdt", "-5");
    EXPECT_EQ(dialog_->EditedEntry().Port, -5); // no validation: the connect uses the low 16 bits
}

TEST_F(ServerPropertiesTest, AnonymousEnablesTheMailFieldAndKeepsTheUserFields) {
    ServerEntry entry = NamedLogin();
    entry.Anonymous = true;
    Open(entry);
    EXPECT_TRUE(Edit("EMailEdt")->isEnabled());
    for (const char* name : {"UserEdt", "PasswordEdt", "AccountEdt"}) {
        EXPECT_FALSE(Edit(name)->isEnabled()) << name;
        EXPECT_FALSE(Edit(name)->text().isEmpty()) << name;
    }
    // The entry opened as anonymous, so one click turns that off and swaps which fields are
    // enabled.
    Box("AnonymousCB")->click();
    EXPECT_FALSE(Edit("EMailEdt")->isEnabled());
    EXPECT_TRUE(Edit("UserEdt")->isEnabled());
    const ServerEntry edited = dialog_->EditedEntry();
    EXPECT_FALSE(edited.Anonymous);
    EXPECT_EQ(edited.User, "guest");
    // The mail address comes back although its field is disabled by now.
    EXPECT_EQ(edited.EMail, "me@example.com");
}

TEST_F(ServerPropertiesTest, BrowseStartsFromTheWorkingCopyAndFillsTheField) {
    Open(NamedLogin());
    // Text typed into the field does not move the starting point of Browse: the chooser is still
    // offered the entry's /home/u/archive, and its answer then replaces the typed text.
    Retype("LocalDir", "/typed/but/not/browsed");
    chooserAnswer_ = "/chosen";
    dialog_->findChild<QPushButton*>("Button3")->click();
    EXPECT_EQ(chooserGot_, "/home/u/archive");
    EXPECT_EQ(Edit("LocalDir")->text(), "/chosen");

    // From here on the chooser cancels, which must leave the newly typed text alone.
    chooserAnswer_.reset();
    Retype("LocalDir", "/typed again");
    dialog_->findChild<QPushButton*>("Button3")->click();
    EXPECT_EQ(chooserGot_, "/chosen"); // from the last Browse
    EXPECT_EQ(Edit("LocalDir")->text(), "/typed again");
}

TEST_F(ServerPropertiesTest, OkAcceptsAndCancelRejects) {
    Open(NamedLogin());
    dialog_->findChild<QWidget*>("SpeedButton2")->setFocus();
    QTest::mouseClick(dialog_->findChild<QWidget*>("SpeedButton2"), Qt::LeftButton);
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    Open(NamedLogin());
    QTest::mouseClick(dialog_->findChild<QWidget*>("SpeedButton1"), Qt::LeftButton);
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
}

} // namespace
} // namespace lumo
