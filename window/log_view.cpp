#include "window/log_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>

namespace lumo {

namespace {

// Posted to the log itself: the waiting lines go in when the event loop comes round to it.
const QEvent::Type kFlushEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

constexpr int kFrameMs = 16;

} // namespace

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("Log");
    setAccessibleName(tr("Log"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette silver = palette();
    silver.setColor(QPalette::Base, QColor(192, 192, 192));
    setPalette(silver);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    frameTimer_.setSingleShot(true);
    frameTimer_.setInterval(kFrameMs);
    connect(&frameTimer_, &QTimer::timeout, this, [this] {
        if (pendingCount_ > 0) {
            Flush();
            frameTimer_.start();
        }
    });
}

void LogView::AppendLine(const QString& line) {
    if (pendingCount_ > 0)
        pending_ += u'\n';
    pending_ += line;
    ++pendingCount_;
    if (!flushPosted_ && !frameTimer_.isActive()) {
        flushPosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(kFlushEvent), Qt::LowEventPriority);
    }
}

QStringList LogView::Lines() const {
    QStringList lines;
    const QTextDocument* text = document();
    const bool empty = text->blockCount() == 1 && text->firstBlock().text().isEmpty();
    if (!empty) {
        for (QTextBlock block = text->firstBlock(); block.isValid(); block = block.next())
            lines.append(block.text());
    }
    if (pendingCount_ > 0)
        lines.append(pending_.split(u'\n'));
    return lines;
}

void LogView::Flush() {
    if (pendingCount_ == 0)
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    appendPlainText(pending_); // one layout pass for the whole batch
    pending_.clear();
    pendingCount_ = 0;
    if (atEnd)
        bar->setValue(bar->maximum());
}

bool LogView::event(QEvent* event) {
    if (event->type() == kFlushEvent) {
        flushPosted_ = false;
        Flush();
        frameTimer_.start();
        return true;
    }
    return QPlainTextEdit::event(event);
}

} // namespace lumo
