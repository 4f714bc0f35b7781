// TProgress: the small window that stays on top while files move. It shows the current file's bytes, time
// and time left, the totals since it was shown, and a picture that zigzags across a strip in the direction
// of the transfer, one step per report.
//
// Reports come for every block of data, far more often than a screen can show them. Each report updates the
// figures at once; the labels, the bar and the picture are redrawn at most once per screen frame, and at
// most 25 times a second: the first report after a quiet frame shows at once, later ones within the frame
// show when it ends.
//
// A file that resumes shows the bytes that were there before beside those that move: the bar, the count
// and the time left are of the whole file, the totals and the rate of what moved.
//
// Cancel asks the owner (OnCancel) to abort; the window never closes itself, and Esc does nothing.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumo {

class ProgressStrip;

class TProgress : public QDialog {
    Q_OBJECT
public:
    explicit TProgress(QWidget* parent = nullptr);
    ~TProgress() override;

    static constexpr std::int64_t kUnknownSize = -1;

    // A new file begins; `name` may be a path, of which the caption shows the last part. `size` is the
    // whole file's (kUnknownSize when nobody said), `bytesThere` what a resume does not move again.
    void StartFile(const std::string& name, std::int64_t size, bool sending, std::int64_t bytesThere = 0);
    // The server has announced the size of the file in transit (its reply to RETR), which may be the whole
    // file's or, after a resume, the rest's.
    void AnnounceSize(std::int64_t size);
    // A report for the current file: `bytes` so far (at least 1) in `ms` since it began.
    void ShowProgress(std::int64_t bytes, std::int64_t ms);
    // The current file is finished: its figures join the totals.
    void FileDone();

    std::function<void()> OnCancel;

    std::int64_t CurBytes() const { return curBytes_; }
    std::int64_t TotalBytes() const { return totalBytes_; }
    int FrameIndex() const { return frameIndex_; }
    // The bar's value: the current file's percentage done.
    int BarPercent() const { return barValue_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void CancelBtnClick();
    void RefreshDue();
    // Shows what changed now, or when the current frame ends if the dialog has been redrawn within it.
    void RequestRefresh();
    void BarChanged();
    void Refresh();
    void ShowBar();
    void ShowCaption();

    std::int64_t curBytes_ = 0;
    std::int64_t curMs_ = 0;
    std::int64_t totalBytes_ = 0;
    std::int64_t totalMs_ = 0;
    std::int64_t curFileSize_ = kUnknownSize;
    std::int64_t bytesThere_ = 0;
    std::string fileName_;
    int frameIndex_ = 0;
    bool sending_ = false;

    // What the labels show: the figures of the last report.
    struct Figures {
        std::int64_t bytes = 0;
        std::int64_t ms = 0;
        std::int64_t bytesThere = 0;
        std::optional<std::int64_t> secondsLeft;
        std::int64_t allBytes = 0;
        std::int64_t allMs = 0;
    } shown_;
    bool labelsOwed_ = false;
    int barValue_ = 0;

    QTimer frameTimer_;
    bool refreshOwed_ = false;

    ProgressStrip* paintBox1_;
    QPushButton* cancelBtn_;
    QLabel* transferLbl_;
    QLabel* timeLbl_;
    QLabel* timeLeftLbl_;
    QLabel* thereLbl_;
    QLabel* totTransferLbl_;
    QLabel* totTimeLbl_;
    QLabel* transferRateLbl_;
    QProgressBar* progressBar_;
};

} // namespace lumo
