/*
 * Drives the directory dialog through its child widgets, found by object name, and compares what
 * it displays with what Result() returns. Each test opens the dialog with the non-blocking open(),
 * presses a button and then reads the outcome directly, so no nested event loop is needed.
 */
#include "dialogs/dir_dialog.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(DirDialog, OkWithoutAChoiceGivesTheTextBackEvenForAMissingDirectory) {
    TFDir dialog("/no/such/directory");
    dialog.open();
    EXPECT_EQ(dialog.windowTitle(), "Define Directory");
    EXPECT_EQ(dialog.findChild<QLabel*>("Label16")->toolTip(), "/no/such/directory");
    dialog.findChild<QPushButton*>("bbDir")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Result(), "/no/such/directory");
}

TEST(DirDialog, ADeepChoiceComesBackWholeThoughTheLabelIsShortened) {
    test::TempDir temp;
    std::string error;
    ASSERT_TRUE(temp.Create("dir-dialog", &error)) << error;
    // Three components of 60 characters make the path longer than 180 characters, more than the
    // label can hold at the dialog width set below, so an ellipsis has to appear.
    const QString deep = QString::fromStdString(temp.Path()) + "/" + QString(60, u'a') + "/" +
                         QString(60, u'b') + "/" + QString(60, u'c');
    ASSERT_TRUE(QDir().mkpath(deep));
    TFDir dialog("/start");
    dialog.resize(323, 259);
    dialog.open();
    dialog.ChooseDirectory(deep);
    const QLabel* label = dialog.findChild<QLabel*>("Label16");
    EXPECT_TRUE(label->text().contains(QString::fromUtf8("\u2026"))) << label->text().toStdString();
    dialog.findChild<QPushButton*>("bbDir")->click();
    EXPECT_EQ(dialog.Result(), deep);
}

TEST(DirDialog, CancelRejects) {
    TFDir dialog("/start");
    dialog.open();
    dialog.findChild<QPushButton*>("BitBtn1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace
} // namespace lumo
