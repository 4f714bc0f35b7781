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
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette silver = palette();
    silver.setColor(QPalette::Base, QColor(192, 192, 192));
    setPalette(silver);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    // Where the user leaves the bar says whether the log follows its end; the log's own moves say nothing.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!scrolling_)
            followsEnd_ = value == bar->maximum();
    });
    // The document lays new lines out in steps; each step that makes it longer moves a following log on.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (!followsEnd_)
            return;
        scrolling_ = true;
        bar->setValue(maximum);
        scrolling_ = false;
    });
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
    scrolling_ = true;
    appendPlainText(pending_); // one layout pass for the whole batch
    if (followsEnd_)
        bar->setValue(bar->maximum());
    scrolling_ = false;
    pending_.clear();
    pendingCount_ = 0;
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
