/*
 * Keeps the status bar in step with the session: connection state, encryption, a running listing
 * and the transfer totals. The window calls ShowSession at each change of state, which also clears
 * what the new state makes stale. Encryption has to be reported after the login state, which
 * blanks its label. Files and bytes add up from one login to the next.
 */
#include "window/session_status.h"

#include "window/size_text.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

namespace lumo {

namespace {

QLabel* Field(const char* name, const QString& accessibleName, QStatusBar* bar) {
    auto* label = new QLabel(bar);
    label->setObjectName(name);
    label->setAccessibleName(accessibleName);
    // Server names end up in these labels; with Qt's automatic format, one containing tags could
    // be rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

SessionStatus::SessionStatus(QStatusBar* bar)
    : QObject(bar), state_(Field("StatusState", tr("Connection"), bar)),
      encryption_(Field("StatusEncryption", tr("Encryption"), bar)),
      totals_(Field("StatusTotals", tr("Transferred"), bar)), busy_(new QProgressBar(bar)) {
    busy_->setObjectName("StatusBusy");
    busy_->setAccessibleName(tr("Listing arrives"));
    busy_->setRange(0, 0); // no end known: the bar shows that something runs
    busy_->setMaximumWidth(80);
    busy_->setMaximumHeight(bar->fontMetrics().height());
    busy_->setTextVisible(false);
    busy_->hide();
    bar->addWidget(state_);
    bar->addWidget(encryption_);
    bar->addPermanentWidget(busy_);
    bar->addPermanentWidget(totals_);
    // Comes last because it writes to the labels and hides the bar, which must exist by then.
    ShowSession(SessionState::NotConnected, {});
}

void SessionStatus::ShowSession(SessionState state, const QString& server) {
    switch (state) {
    case SessionState::NotConnected:
        state_->setText(tr("Not connected"));
        encryption_->clear();
        ShowListing(false);
        return;
    case SessionState::LoggingIn:
        state_->setText(server.isEmpty() ? tr("Connecting") : tr("Connecting to %1").arg(server));
        encryption_->clear();
        // The totals start over here and not at NotConnected, so the figures of an ended session
        // stay readable until the next login.
        files_ = 0;
        bytes_ = 0;
        ShowTotals();
        return;
    case SessionState::Connected:
        state_->setText(tr("Connected to %1").arg(server));
        return;
    case SessionState::Disconnecting:
        state_->setText(tr("Disconnecting from %1").arg(server));
        ShowListing(false);
        return;
    }
}

void SessionStatus::ShowEncryption(bool control, bool data) {
    if (control && data)
        encryption_->setText(tr("Encrypted (TLS): commands, listings and files"));
    else if (control)
        encryption_->setText(tr("Encrypted (TLS): commands only; listings and files in clear"));
    else
        encryption_->setText(tr("Not encrypted: passwords, listings and files travel in clear"));
}

void SessionStatus::ShowListing(bool running) {
    busy_->setVisible(running);
}

// Files of 500 and 700 bytes leave files_ at 2 and bytes_ at 1200; the label shows the rounded
// sum, the tooltip the exact one.
void SessionStatus::AddTransferred(std::int64_t bytes) {
    ++files_;
    bytes_ += bytes;
    ShowTotals();
}

void SessionStatus::ShowTotals() {
    if (files_ == 0) {
        totals_->clear();
        totals_->setToolTip({});
        return;
    }
    totals_->setText(files_ == 1 ? tr("1 file, %1 transferred").arg(ReadableSize(bytes_))
                                 : tr("%1 files, %2 transferred").arg(files_).arg(ReadableSize(bytes_)));
    totals_->setToolTip(ExactSize(bytes_));
}

} // namespace lumo
