// Log: the conversation with the server across the bottom of the window. Lines are only ever appended.
//
// A listing brings a line per listing line, 100,000 of them for a large directory, and a tree of small files
// several lines per file. Appending each one to the document would lay out and repaint the widget for every
// line, so lines wait in a buffer and go into the document together, at most once per screen frame: the
// first line after a quiet frame goes in at the next turn of the event loop, later ones when the frame ends.
//
// Long lines wrap. The view follows the end as lines come, unless the user has scrolled up to read; back
// at the end, it follows again.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace lumo {

class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    void AppendLine(const QString& line);
    // Everything appended so far, also the lines that still wait for the next turn of the event loop.
    QStringList Lines() const;
    // Puts the waiting lines into the document now.
    void Flush();

protected:
    bool event(QEvent* event) override;

private:
    QString pending_;
    int pendingCount_ = 0;
    bool flushPosted_ = false;
    bool followsEnd_ = true;
    bool scrolling_ = false; // the log moves its own scroll bar
    QTimer frameTimer_;      // runs for a frame after each flush
};

} // namespace lumo
