/*
 * Shows the beginning of a local file in a read-only dialog. ShowFile makes the dialog and calls
 * Open, which reads the bytes with ReadFirstPart, turns them into text with ViewerText and fills
 * the editor, the title and the note. CutBefore serves both steps, so neither the end of the shown
 * part nor a piece of a long line splits a valid UTF-8 character.
 */
#include "dialogs/text_viewer.h"

#include "session/remote_name.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

// Longer lines are cut into pieces of this many bytes: one text block of millions of characters would take
// the editor seconds to lay out.
constexpr std::size_t kLinePieceBytes = 4096;

bool IsContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

// Where to cut `bytes` at or before `limit` without splitting a UTF-8 sequence.
std::size_t CutBefore(std::string_view bytes, std::size_t limit) {
    if (limit >= bytes.size()) {
        return bytes.size();
    }
    std::size_t cut = limit;
    // A UTF-8 sequence has at most four bytes, so three steps back reach its first one. With limit
    // 4096 and a two-byte character at 4095 and 4096, the cut becomes 4095 and the character moves
    // whole to what follows.
    for (int back = 0; back < 3 && cut > 0 && IsContinuation(bytes[cut]); ++back) {
        --cut;
    }
    // Still on a continuation byte, the bytes are not valid UTF-8 and the plain limit serves.
    // Returning the limit instead of 0 also lets the loop in ViewerText advance.
    return IsContinuation(bytes[cut]) || cut == 0 ? limit : cut;
}

// The first `limit` bytes of a regular file, and whether there is more.
struct FilePart {
    std::string bytes;
    // The size from fstat, for the note; cut depends on the bytes really read instead.
    qint64 size = 0;
    bool cut = false;
    int error = 0;
    bool notRegular = false;
};

FilePart ReadFirstPart(const QByteArray& path, qint64 limit) {
    FilePart part;
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the type can be checked
    // only once the descriptor exists.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        part.error = errno;
        return part;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        part.notRegular = true;
        ::close(fd);
        return part;
    }
    part.size = status.st_size;
    part.bytes.resize(static_cast<std::size_t>(limit) + 1); // one byte more tells whether the file goes on
    std::size_t got = 0;
    while (got < part.bytes.size()) {
        const ssize_t n = ::read(fd, part.bytes.data() + got, part.bytes.size() - got);
        // A signal interrupted the read before any byte came, so it is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            part.error = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    part.cut = got > static_cast<std::size_t>(limit);
    // The extra byte is still in place here, so CutBefore can see whether a character runs across
    // the limit. It is dropped with the rest, which leaves at most limit bytes.
    part.bytes.resize(part.cut ? CutBefore(part.bytes, static_cast<std::size_t>(limit)) : got);
    return part;
}

// The C locale keeps the form the same on every machine: 1536 gives "1.5 KiB".
QString SizeText(qint64 bytes) {
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

} // namespace

QString ViewerText(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        const bool lineFeed = end != std::string_view::npos;
        if (!lineFeed) {
            end = bytes.size();
        }
        std::string_view line = bytes.substr(at, end - at);
        // A CR goes only when a line feed follows it; one at the end of the bytes stays and is
        // passed on as text.
        if (lineFeed && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // A line of exactly 4096 bytes stays whole; 10000 ASCII bytes become pieces of 4096, 4096
        // and 1808.
        while (line.size() > kLinePieceBytes) {
            const std::size_t piece = CutBefore(line, kLinePieceBytes);
            AppendVisibleText(text, line.substr(0, piece), KeptControls::TabsAndLineFeeds);
            text += QLatin1Char('\n');
            line.remove_prefix(piece);
        }
        AppendVisibleText(text, line, KeptControls::TabsAndLineFeeds);
        if (lineFeed) {
            text += QLatin1Char('\n');
        }
        // Without a line feed this is one past the size, which ends the loop.
        at = end + 1;
    }
    return text;
}

TextViewer::TextViewer(QWidget* parent)
    : QDialog(parent), text_(new QPlainTextEdit(this)), note_(new QLabel(this)) {
    setObjectName(QStringLiteral("TextViewer"));
    resize(720, 520);
    text_->setObjectName(QStringLiteral("viewerText"));
    text_->setAccessibleName(QStringLiteral("File text"));
    text_->setReadOnly(true);
    text_->setUndoRedoEnabled(false);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    note_->setObjectName(QStringLiteral("viewerNote"));
    note_->setAccessibleName(QStringLiteral("Note"));
    note_->setVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addWidget(note_);
    layout->addWidget(buttons);
}

// A failure returns before the text, the title and cut_ are touched, so they keep what an earlier
// call set.
bool TextViewer::Open(const QByteArray& path) {
    const QString name = VisibleText(path.mid(path.lastIndexOf('/') + 1).toStdString());
    const FilePart part = ReadFirstPart(path, kShownBytes);
    if (part.notRegular) {
        errorText_ = QStringLiteral("Cannot view %1: not a regular file").arg(name);
        return false;
    }
    if (part.error != 0 && part.bytes.empty()) {
        // Both values go into one arg call, so a "%2" in the file name is not taken for the place
        // of the error.
        errorText_ =
            QStringLiteral("Cannot view %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(part.error)));
        return false;
    }
    errorText_.clear();
    cut_ = part.cut;
    setWindowTitle(QStringLiteral("View - %1").arg(name));
    text_->setPlainText(ViewerText(part.bytes));
    if (cut_) {
        note_->setText(QStringLiteral("Showing the first %1 of %2 (%3 bytes).")
                           .arg(SizeText(static_cast<qint64>(part.bytes.size())), SizeText(part.size))
                           .arg(part.size));
    }
    note_->setVisible(cut_);
    return true;
}

TextViewer* TextViewer::ShowFile(QWidget* parent, const QByteArray& path, QString& error) {
    auto* viewer = new TextViewer(parent);
    if (!viewer->Open(path)) {
        // The text is copied out before the viewer that holds it is deleted.
        error = viewer->ErrorText();
        delete viewer;
        return nullptr;
    }
    // Set only after Open succeeded; from here on closing deletes the viewer, so the returned
    // pointer must not be used after that.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
    return viewer;
}

QString TextViewer::Text() const {
    return text_->toPlainText();
}

QString TextViewer::Note() const {
    // The label keeps its words when a later file is shown whole, so cut_ decides.
    return cut_ ? note_->text() : QString();
}

} // namespace lumo
