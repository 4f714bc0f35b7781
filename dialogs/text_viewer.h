// The program's own read-only viewer for "View": it works on a machine without a desktop environment and
// never starts another program. It shows the first part of the file only (kShownBytes), so a file of
// hundreds of MiB opens at once, and says so under the text. The bytes are shown, never interpreted:
// UTF-8 where they are valid, Latin-1 where not, and every control character other than tab and line
// feed as an escape such as "\x1b". Nothing but a regular file is opened, so a FIFO or a device cannot
// hold the window up.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <string_view>

class QLabel;
class QPlainTextEdit;

namespace lumo {

// The text the viewer shows for the bytes of a file. CR LF ends a line like LF; a line longer than a few
// thousand characters is continued on the next one, as wrapping would show it.
QString ViewerText(std::string_view bytes);

class TextViewer : public QDialog {
    Q_OBJECT
public:
    static constexpr qint64 kShownBytes = qint64(2) << 20;

    explicit TextViewer(QWidget* parent = nullptr);

    // Reads the file's first part. False when it cannot be read; ErrorText() then says why.
    bool Open(const QByteArray& path);
    // A viewer of its own that deletes itself when closed, shown non-modal, or nullptr with `error` set.
    static TextViewer* ShowFile(QWidget* parent, const QByteArray& path, QString& error);

    const QString& ErrorText() const { return errorText_; }
    // Whether only the first part of the file is shown.
    bool IsCut() const { return cut_; }
    QString Text() const;
    QString Note() const;

private:
    QPlainTextEdit* text_;
    QLabel* note_;
    QString errorText_;
    bool cut_ = false;
};

} // namespace lumo
