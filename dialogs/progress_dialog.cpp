/*
 * Shows a transfer's figures while keeping the drawing apart from the reports. ShowProgress stores
 * each report in shown_ and barValue_ and asks for a refresh; frameTimer_ decides whether Refresh
 * runs now or when the current frame ends. StartFile and FileDone change the bar through
 * BarChanged, which obeys the same timer. refreshOwed_ says that something waits for the end of
 * the frame, labelsOwed_ that the label texts are behind shown_. A file goes through StartFile,
 * perhaps AnnounceSize, its reports, then FileDone.
 */
#include "dialogs/progress_dialog.h"

#include "dialogs/progress_figures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace lumo {

namespace {

constexpr int kStripWidth = 248;
constexpr int kStripHeight = 45;
constexpr QSize kPictureSize(17, 22);

// Figures nobody can read faster than this; painting the dialog (its bar above all) costs the transfer.
constexpr int kShortestRefreshMs = 40;

// At 60 Hz a frame is 16 ms, so the floor of 40 is returned; only a screen below 25 Hz gets more,
// such as 41 at 24 Hz. A rate of 1 or less is taken as 60, which also keeps zero out of the
// division.
int FrameIntervalMs(const QWidget& widget) {
    const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    const qreal rate = screen ? screen->refreshRate() : 60.0;
    return std::max(kShortestRefreshMs, static_cast<int>(1000.0 / (rate > 1.0 ? rate : 60.0)));
}

// Without a slash lastIndexOf gives -1, so mid starts at 0 and keeps it all: both "a/b.txt" and
// "b.txt" give "b.txt".
QString FileNamePart(const std::string& path) {
    const QString text = QString::fromStdString(path);
    return text.mid(text.lastIndexOf(u'/') + 1);
}

QLabel* ValueLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setMinimumWidth(90);
    return label;
}

} // namespace

// The strip with the moving picture; it draws where the dialog's frame index says.
class ProgressStrip : public QWidget {
public:
    ProgressStrip(const TProgress& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setObjectName("PaintBox1");
        setFixedSize(kStripWidth, kStripHeight);
        picture_ = style()->standardIcon(QStyle::SP_FileIcon).pixmap(kPictureSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int frame = owner_.FrameIndex();
        painter.drawPixmap(FrameX(frame, width()), FrameY(frame, height()), picture_);
    }

private:
    const TProgress& owner_;
    QPixmap picture_;
};

TProgress::TProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      paintBox1_(new ProgressStrip(*this, this)), cancelBtn_(new QPushButton(tr("Cancel"), this)),
      transferLbl_(ValueLabel("TransferLbl", this)), timeLbl_(ValueLabel("TimeLbl", this)),
      timeLeftLbl_(ValueLabel("TimeLeftLbl", this)), thereLbl_(ValueLabel("ThereLbl", this)),
      totTransferLbl_(ValueLabel("TotTransferLbl", this)), totTimeLbl_(ValueLabel("TotTimeLbl", this)),
      transferRateLbl_(ValueLabel("TransferRateLbl", this)), progressBar_(new QProgressBar(this)) {
    setObjectName("TProgress");
    setWindowTitle(tr("Transfer"));
    cancelBtn_->setObjectName("CancelBtn");
    cancelBtn_->setAccessibleName(tr("Cancel"));
    cancelBtn_->setFocusPolicy(Qt::ClickFocus);
    cancelBtn_->setAutoDefault(false);
    cancelBtn_->setFixedSize(65, 45);
    progressBar_->setObjectName("ProgressBar");
    progressBar_->setAccessibleName(tr("Progress of this file"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    paintBox1_->setAccessibleName(tr("Transfer direction"));

    auto* image1 = new QLabel(this);
    image1->setObjectName("Image1");
    image1->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    image1->setAccessibleName(tr("Local computer"));
    auto* image2 = new QLabel(this);
    image2->setObjectName("Image2");
    image2->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(21, 19));
    image2->setAccessibleName(tr("FTP server"));

    auto* strip = new QHBoxLayout;
    strip->addWidget(image1);
    strip->addWidget(paintBox1_);
    strip->addWidget(image2);
    strip->addStretch();
    strip->addWidget(cancelBtn_);

    const QString navy = QStringLiteral("QGroupBox { color: navy; }");
    auto* thisFile = new QGroupBox(tr("This File"), this);
    thisFile->setObjectName("GroupBox2");
    thisFile->setStyleSheet(navy);
    auto* thisFileForm = new QFormLayout(thisFile);
    thisFileForm->addRow(tr("Transferred:"), transferLbl_);
    thisFileForm->addRow(tr("Time:"), timeLbl_);
    thisFileForm->addRow(tr("Time Left:"), timeLeftLbl_);
    thisFileForm->addRow(tr("Already there:"), thereLbl_);
    auto* allFiles = new QGroupBox(tr("All Files"), this);
    allFiles->setObjectName("GroupBox1");
    allFiles->setStyleSheet(navy);
    auto* allFilesForm = new QFormLayout(allFiles);
    allFilesForm->addRow(tr("Transferred:"), totTransferLbl_);
    allFilesForm->addRow(tr("Time:"), totTimeLbl_);
    allFilesForm->addRow(tr("Transfer Rate:"), transferRateLbl_);
    // Both groups have a "Time:" row, so the group's title goes in front: "This File Time:", "All
    // Files Time:". The loop relies on a QLabel on both sides of each row.
    for (QFormLayout* form : {thisFileForm, allFilesForm}) {
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* caption = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
            auto* value = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
            value->setAccessibleName(qobject_cast<QGroupBox*>(form->parentWidget())->title() + " " +
                                     caption->text());
        }
    }

    auto* groups = new QHBoxLayout;
    groups->addWidget(thisFile);
    groups->addWidget(allFiles);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(strip);
    layout->addLayout(groups);
    layout->addWidget(progressBar_);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, &TProgress::RefreshDue);
    connect(cancelBtn_, &QPushButton::clicked, this, &TProgress::CancelBtnClick);
}

TProgress::~TProgress() = default;

void TProgress::StartFile(const std::string& name, std::int64_t size, bool sending, std::int64_t bytesThere) {
    fileName_ = name;
    curFileSize_ = size;
    bytesThere_ = bytesThere;
    sending_ = sending;
    // A resumed file starts with the bar where it left off: 250 of 1000 bytes there gives 25. An
    // unknown size gives 0.
    barValue_ = std::clamp(PercentDone(bytesThere, size), 0, 100);
    thereLbl_->setText(QString::number(bytesThere));
    ShowCaption();
    BarChanged();
}

void TProgress::AnnounceSize(std::int64_t size) {
    // After a resume the announced size is the rest's when it and what was there make the size known.
    if (bytesThere_ > 0 && curFileSize_ != kUnknownSize && size + bytesThere_ == curFileSize_)
        return;
    // A whole file cannot be smaller than what is already there, so a smaller number is taken as
    // the rest: with 400 there, 300 makes 700, while 1000 stays 1000. The bar waits for the next
    // report to use the new size.
    curFileSize_ = bytesThere_ > 0 && size < bytesThere_ ? size + bytesThere_ : size;
    ShowCaption();
}

void TProgress::ShowCaption() {
    const QString file = FileNamePart(fileName_);
    if (curFileSize_ == kUnknownSize) {
        setWindowTitle((sending_ ? tr("Sending   %1") : tr("Receiving %1")).arg(file));
        return;
    }
    const QString format = sending_ ? tr("Sending   %1 (%2 bytes)") : tr("Receiving %1 (%2 bytes)");
    setWindowTitle(format.arg(file).arg(curFileSize_));
}

// No widget is touched before RequestRefresh. The picture's index steps with each report, drawn or
// not, so five reports within a frame move it five places at once.
void TProgress::ShowProgress(std::int64_t bytes, std::int64_t ms) {
    curBytes_ = bytes;
    curMs_ = ms;
    frameIndex_ = NextFrame(frameIndex_, sending_);
    // The figures of this report, as they are now: a file that ends before they are shown does not count
    // twice in the totals.
    shown_ = {
        bytes,        ms, bytesThere_, SecondsLeft(curFileSize_, bytesThere_, bytes, ms), totalBytes_ + bytes,
        totalMs_ + ms};
    labelsOwed_ = true;
    barValue_ = std::clamp(PercentDone(bytesThere_ + bytes, curFileSize_), 0, 100);
    RequestRefresh();
}

// The bar goes back to 0 for the next file, but the labels keep the last report's figures. shown_
// already had this file added to its totals when the report came.
void TProgress::FileDone() {
    barValue_ = 0;
    totalBytes_ += curBytes_;
    totalMs_ += curMs_;
    BarChanged();
}

// With reports at 0, 10 and 30 ms, the first is drawn at once and starts a 40 ms frame; the others
// only set refreshOwed_, and one redraw at 40 ms shows the last.
void TProgress::RequestRefresh() {
    if (frameTimer_.isActive()) {
        refreshOwed_ = true;
        return;
    }
    Refresh();
    frameTimer_.start(FrameIntervalMs(*this));
}

// The bar alone changed: it shows now, unless the dialog has been redrawn within this frame; it does not
// use up the frame of the next report.
void TProgress::BarChanged() {
    if (frameTimer_.isActive())
        refreshOwed_ = true;
    else
        ShowBar();
}

// A frame that ends with nothing owed leaves the timer stopped, which lets the next report show at
// once. Otherwise the redraw opens another frame.
void TProgress::RefreshDue() {
    if (!refreshOwed_)
        return;
    refreshOwed_ = false;
    Refresh();
    frameTimer_.start(FrameIntervalMs(*this));
}

// A progress bar repaints at once whenever its value changes; here it waits for the dialog's paint.
void TProgress::ShowBar() {
    // Switching updates on again schedules a repaint even when the value is the same, so an
    // unchanged bar has to leave here.
    if (progressBar_->value() == barValue_)
        return;
    progressBar_->setUpdatesEnabled(false);
    progressBar_->setValue(barValue_);
    progressBar_->setUpdatesEnabled(true); // schedules the one repaint
}

void TProgress::Refresh() {
    ShowBar();
    // A refresh may be owed for the bar alone, as after FileDone; the label texts then stay as
    // they are.
    if (labelsOwed_) {
        labelsOwed_ = false;
        // What was there before a resume counts here but not in the totals or the rate: 400 there
        // and 200 moved show as 600.
        transferLbl_->setText(QString::number(shown_.bytesThere + shown_.bytes));
        timeLbl_->setText(QString::fromStdString(ClockText(shown_.ms / 1000)));
        timeLeftLbl_->setText(shown_.secondsLeft ? QString::fromStdString(ClockText(*shown_.secondsLeft))
                                                 : tr("unknown"));
        totTransferLbl_->setText(QString::number(shown_.allBytes));
        totTimeLbl_->setText(QString::fromStdString(ClockText(shown_.allMs / 1000)));
        transferRateLbl_->setText(QString::fromStdString(RateText(shown_.allBytes, shown_.allMs)));
    }
    paintBox1_->update();
}

// Hiding the dialog and showing it again starts new totals; minimising and restoring it does not,
// as that event is spontaneous.
void TProgress::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) { // shown by the owner, not restored by the window system
        totalBytes_ = 0;
        totalMs_ = 0;
    }
    QDialog::showEvent(event);
}

void TProgress::closeEvent(QCloseEvent* event) {
    event->ignore(); // only the owner ends it
}

// QDialog turns Esc into reject(), which would hide the window in the middle of a transfer; the
// empty body prevents that.
void TProgress::reject() {}

void TProgress::CancelBtnClick() {
    // OnCancel may be unset, and the click then does nothing.
    if (OnCancel)
        OnCancel();
}

} // namespace lumo
