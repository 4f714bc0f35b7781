/*
 * Tests the transfer progress window by feeding it StartFile(), ShowProgress(), AnnounceSize() and
 * FileDone() and reading back its caption, labels and bar. A report gives the bytes moved for the
 * current file and the elapsed milliseconds. The first report after a quiet frame is shown at once
 * and later ones wait for the frame to end, so tests that send several pump the event loop. Totals
 * add up over files until the window is shown again.
 */
#include "dialogs/progress_dialog.h"
#include "tests/support/event_loop_wait.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace lumo {
namespace {

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;

class ProgressDialogTest : public testing::Test {
protected:
    void SetUp() override { dialog_.show(); }
    QString Label(const char* name) { return dialog_.findChild<QLabel*>(name)->text(); }
    int Bar() { return dialog_.findChild<QProgressBar*>("ProgressBar")->value(); }

    TProgress dialog_;
};

TEST_F(ProgressDialogTest, TheCaptionNamesTheFileAndItsSizePastTwoGiB) {
    dialog_.StartFile("/home/me/big.iso", 3 * kGiB, false);
    EXPECT_EQ(dialog_.windowTitle(), "Receiving big.iso (3221225472 bytes)");
    dialog_.StartFile("/home/me/up.txt", 12, true);
    // Three spaces after "Sending" make the name start at the same character position as after
    // "Receiving".
    EXPECT_EQ(dialog_.windowTitle(), "Sending   up.txt (12 bytes)");
}

TEST_F(ProgressDialogTest, AReportShowsTheFiguresOfThisFileAndOfAll) {
    dialog_.StartFile("big.iso", 3 * kGiB, false);
    dialog_.ShowProgress(3 * kGiB / 2, 65000); // the first report after a quiet frame shows at once
    EXPECT_EQ(Label("TransferLbl"), "1610612736");
    EXPECT_EQ(Label("TimeLbl"), " 0:01:05");
    // Half of the file took 65 seconds, so the other half is expected to take 65 more.
    EXPECT_EQ(Label("TimeLeftLbl"), " 0:01:05");
    EXPECT_EQ(Label("TotTransferLbl"), "1610612736");
    EXPECT_EQ(Label("TotTimeLbl"), " 0:01:05");
    // 1610612736 bytes are 1572864 K, and divided by 65 seconds that is 24197.9.
    EXPECT_EQ(Label("TransferRateLbl"), "24197.9 K/sec");
    EXPECT_EQ(Bar(), 50);
}

TEST_F(ProgressDialogTest, ReportsWithinAFrameShowWhenTheFrameEnds) {
    dialog_.StartFile("a.bin", 10000, false);
    dialog_.ShowProgress(100, 200);
    // Sends 335 reports in quick succession with the same elapsed time. Intermediate figures may
    // be skipped, but the last one, 1536, must not be lost when the frame ends.
    for (std::int64_t bytes = 200; bytes <= 1536; bytes += 4)
        dialog_.ShowProgress(bytes, 1000);
    EXPECT_TRUE(test::PumpUntil([&] { return Label("TransferLbl") == "1536"; }, 5000));
    EXPECT_EQ(Label("TransferRateLbl"), "1.5 K/sec");
}

TEST_F(ProgressDialogTest, TheRateIsUnknownDuringTheFirstSecondAndSmallRatesShowInBytes) {
    dialog_.StartFile("a.bin", TProgress::kUnknownSize, false);
    dialog_.ShowProgress(600, 999);
    EXPECT_EQ(Label("TransferRateLbl"), "???");
    // Repeats the report inside the condition until a frame shows it. 600 bytes in one second is
    // less than 1 K, so the rate appears in bytes.
    EXPECT_TRUE(test::PumpUntil(
        [&] {
            dialog_.ShowProgress(600, 1000);
            return Label("TransferRateLbl") == "600 bytes/sec";
        },
        5000));
    EXPECT_EQ(Bar(), 0); // unknown size
    EXPECT_EQ(Label("TimeLeftLbl"), "unknown");
    EXPECT_EQ(dialog_.windowTitle(), "Receiving a.bin");
}

TEST_F(ProgressDialogTest, AResumedFileShowsTheWholeSizeAndWhatWasThere) {
    // 3 GiB of which 2 GiB were there; half a GiB more in 65 s: the rest takes as long again.
    dialog_.StartFile("/home/me/big.iso", 3 * kGiB, false, 2 * kGiB);
    EXPECT_EQ(dialog_.windowTitle(), "Receiving big.iso (3221225472 bytes)");
    EXPECT_EQ(Label("ThereLbl"), "2147483648");
    dialog_.ShowProgress(kGiB / 2, 65000);
    EXPECT_EQ(Label("TransferLbl"), "2684354560");
    EXPECT_EQ(Label("TimeLeftLbl"), " 0:01:05");
    // 2.5 of 3 GiB is 83.3 percent, cut to 83. The bar counts the bytes that were already there,
    // while the totals below do not.
    EXPECT_EQ(Bar(), 83);
    EXPECT_EQ(Label("TotTransferLbl"), "536870912") << "the totals count what moved";
}

TEST_F(ProgressDialogTest, AnAnnouncedSizeIsTheWholeFilesOrAfterAResumeTheRests) {
    dialog_.StartFile("a.bin", TProgress::kUnknownSize, false);
    dialog_.AnnounceSize(4000);
    EXPECT_EQ(dialog_.windowTitle(), "Receiving a.bin (4000 bytes)");
    // A listing said 10000; 6000 were there, and the server announces the 4000 it still sends.
    dialog_.StartFile("b.bin", 10000, false, 6000);
    dialog_.AnnounceSize(4000);
    EXPECT_EQ(dialog_.windowTitle(), "Receiving b.bin (10000 bytes)");
    // No listing: an announced size below what is there is the rest's.
    dialog_.StartFile("c.bin", TProgress::kUnknownSize, false, 6000);
    dialog_.AnnounceSize(4000);
    EXPECT_EQ(dialog_.windowTitle(), "Receiving c.bin (10000 bytes)");
    // One that covers what is there is the whole file's.
    dialog_.StartFile("d.bin", TProgress::kUnknownSize, false, 6000);
    dialog_.AnnounceSize(10000);
    EXPECT_EQ(dialog_.windowTitle(), "Receiving d.bin (10000 bytes)");
}

TEST_F(ProgressDialogTest, TheTimeLeftIsNeverNegative) {
    dialog_.StartFile("a.bin", 100, false);
    // 400 bytes more than the stated size have arrived, so the remaining time stops at zero and
    // the bar at 100.
    dialog_.ShowProgress(500, 10000);
    EXPECT_EQ(Label("TimeLeftLbl"), " 0:00:00");
    EXPECT_EQ(Bar(), 100);
}

TEST_F(ProgressDialogTest, FinishedFilesAddUpUntilTheDialogIsShownAgain) {
    dialog_.StartFile("one", 1000, true);
    dialog_.ShowProgress(500, 500);   // shows at once
    dialog_.ShowProgress(1000, 1000); // within the frame: shows when it ends, after the file is done
    dialog_.FileDone();
    EXPECT_TRUE(test::PumpUntil([&] { return Label("TransferLbl") == "1000"; }, 5000));
    // FileDone() moves the 1000 bytes into the totals, and the delayed display must not add the
    // current file to them again.
    EXPECT_EQ(Label("TotTransferLbl"), "1000") << "a finished file does not count twice";
    EXPECT_EQ(Bar(), 0);
    dialog_.StartFile("two", 1000, true);
    EXPECT_TRUE(test::PumpUntil(
        [&] {
            dialog_.ShowProgress(536, 1000);
            return Label("TotTransferLbl") == "1536";
        },
        5000));
    EXPECT_EQ(Label("TotTimeLbl"), " 0:00:02");
    // The rate covers all files so far: 1536 bytes in 1000 + 1000 ms is 768 a second, whereas the
    // second file alone would give 536.
    EXPECT_EQ(Label("TransferRateLbl"), "768 bytes/sec");
    dialog_.FileDone();
    EXPECT_EQ(dialog_.TotalBytes(), 1536);
    dialog_.hide();
    dialog_.show();
    EXPECT_EQ(dialog_.TotalBytes(), 0);
}

TEST_F(ProgressDialogTest, ThePictureMovesOneStepPerReportInTheTransferDirection) {
    dialog_.StartFile("up", 100, true);
    dialog_.ShowProgress(1, 1);
    dialog_.ShowProgress(2, 1);
    // Both reports count although the second falls within the frame: the picture is not held back
    // as the labels are.
    EXPECT_EQ(dialog_.FrameIndex(), 2);
    dialog_.StartFile("down", 100, false); // not reset between files
    for (int i = 0; i < 3; ++i)
        dialog_.ShowProgress(1, 1);
    // Receiving steps down from the 2 left by the sending file: 1, 0, then round to 20.
    EXPECT_EQ(dialog_.FrameIndex(), 20);
}

TEST_F(ProgressDialogTest, CancelAsksTheOwnerAndLeavesTheDialogOpen) {
    int cancels = 0;
    dialog_.OnCancel = [&] { ++cancels; };
    dialog_.findChild<QPushButton*>("CancelBtn")->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(dialog_.isVisible());
    // A close request must not hide the window either; removing it is left to the owner.
    dialog_.close();
    EXPECT_TRUE(dialog_.isVisible());
}

} // namespace
} // namespace lumo
