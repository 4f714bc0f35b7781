/*
 * Checks how raw bytes become visible text and which files the viewer window shows, cuts or
 * refuses. The table and the long-line test call ViewerText directly, while the window tests make
 * files in a scratch directory, open them and read back the text, the note and the cut flag. Open
 * reports failure by returning false, after which the reason is in ErrorText; ShowFile gives a
 * null pointer and fills the caller's string instead.
 */
#include "dialogs/text_viewer.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Stands outside the namespaces because QString does, which is how googletest finds it. Cutting at
// 200 characters keeps a failure on a huge text readable.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.left(200).toStdString() << (text.size() > 200 ? "...\"" : "\"");
}

namespace lumo {
namespace {

// The bytes are a std::string so that a case can hold NUL bytes.
struct TextCase {
    const char* id;
    std::string bytes;
    QString shown;
};

// Line feeds and tabs stay, CR LF becomes one line feed, and other control characters appear as \x
// and two lower-case hex digits. Bytes that are not valid UTF-8 are read as Latin-1, so a lone
// 0xe9 shows as é. The cases with a NUL pass their length, 6 and 4, because a string built from
// the bare literal would end at the first NUL.
const TextCase kTextCases[] = {
    {"plain_lines", "one\ntwo\n", QStringLiteral("one\ntwo\n")},
    {"crlf_ends_a_line", "one\r\ntwo", QStringLiteral("one\ntwo")},
    {"lone_cr_is_shown", "a\rb", QStringLiteral("a\\x0db")},
    {"tabs_kept", "a\tb", QStringLiteral("a\tb")},
    {"utf8", "\xc3\xa9t\xc3\xa9", QString::fromUtf8("été")},
    {"latin1_bytes", "caf\xe9", QString::fromUtf8("café")},
    {"binary_bytes", std::string("\x00\x01\x1b\x7f\x9b\xff", 6),
     QString::fromUtf8("\\x00\\x01\\x1b\\x7f\\x9bÿ")},
    {"terminal_escape_not_interpreted", "\x1b]0;title\x07", QStringLiteral("\\x1b]0;title\\x07")},
    {"form_feed_and_nul", std::string("a\f\0b", 4), QStringLiteral("a\\x0c\\x00b")},
};

class ViewerTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ViewerTextTest, ShowsTheBytesVisibly) {
    EXPECT_EQ(ViewerText(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewerTextTest, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& row) {
                             return std::string(row.param.id);
                         });

TEST(ViewerText, AVeryLongLineIsContinuedWithoutSplittingACharacter) {
    std::string line;
    while (line.size() < 20000) {
        line += "\xc3\xa9"; // two bytes each, so some piece boundary falls inside one unless it is avoided
        line += 'x';
    }
    const QString text = ViewerText(line);
    // The loop stops at 20001 bytes, 6667 rounds of three, which are 13334 characters. Pieces of
    // at most 4096 bytes make five, so four breaks; counting 4096 characters instead would need
    // just three.
    EXPECT_GT(text.count(u'\n'), 3);
    // The line had no line feed of its own, so taking out the added ones must give it back whole.
    EXPECT_EQ(QString(text).remove(u'\n'), QString::fromUtf8(line.c_str()));
    for (const QString& piece : text.split(u'\n')) {
        EXPECT_LE(piece.size(), 4096);
    }
}

class TextViewerTest : public testing::Test {
protected:
    // Paths stay bytes throughout, so a name reaches the system calls exactly as the test spells
    // it.
    QByteArray Path(const QByteArray& name) const { return QFile::encodeName(scratch_.path()) + '/' + name; }
    // The ASSERTs leave this function alone, not the test that called it; a failed write is still
    // reported there.
    void Write(const QByteArray& name, const std::string& bytes) const {
        const int fd = ::open(Path(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

    QTemporaryDir scratch_;
    TextViewer viewer_;
};

TEST_F(TextViewerTest, ShowsASmallFileWhole) {
    // The name has characters that a URL, a shell or a format string would treat specially, and
    // one of two bytes.
    Write("notes; 50% #1 \xc3\xa9.txt", "first line\nsecond line\n");
    ASSERT_TRUE(viewer_.Open(Path("notes; 50% #1 \xc3\xa9.txt"))) << viewer_.ErrorText().toStdString();
    EXPECT_EQ(viewer_.Text(), QStringLiteral("first line\nsecond line\n"));
    EXPECT_FALSE(viewer_.IsCut());
    EXPECT_EQ(viewer_.Note(), QString());
    EXPECT_TRUE(viewer_.windowTitle().contains(QString::fromUtf8("notes; 50% #1 é.txt")));
}

TEST_F(TextViewerTest, IsReadOnly) {
    Write("f", "text");
    ASSERT_TRUE(viewer_.Open(Path("f")));
    auto* editor = viewer_.findChild<QPlainTextEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isReadOnly());
}

TEST_F(TextViewerTest, AHugeFileShowsItsFirstPartAndSaysSo) {
    // 300 MiB without writing them: a sparse file reads as zero bytes.
    const int fd = ::open(Path("huge.bin").constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, qint64(300) << 20), 0);
    ::close(fd);
    ASSERT_TRUE(viewer_.Open(Path("huge.bin")));
    EXPECT_TRUE(viewer_.IsCut());
    EXPECT_TRUE(viewer_.Note().contains(QStringLiteral("first 2.0 MiB")));
    EXPECT_TRUE(viewer_.Note().contains(QStringLiteral("300.0 MiB")));
    // 300 times 1048576.
    EXPECT_TRUE(viewer_.Note().contains(QStringLiteral("314572800 bytes")));
    const QString text = viewer_.Text();
    // Each zero byte is shown as the four characters \x00, so counting these counts the bytes
    // shown. A line break put inside one of them would make the count fall short.
    EXPECT_EQ(text.count(QStringLiteral("\\x00")), TextViewer::kShownBytes)
        << "every byte shown, none beyond";
}

TEST_F(TextViewerTest, TheCutNeverSplitsACharacter) {
    // One byte short of the limit, so the first byte of é is the last one inside it and the second
    // falls outside. The half has to be dropped, which leaves an "a" at the end.
    std::string bytes(static_cast<std::size_t>(TextViewer::kShownBytes) - 1, 'a');
    bytes += "\xc3\xa9 and more";
    Write("edge.txt", bytes);
    ASSERT_TRUE(viewer_.Open(Path("edge.txt")));
    EXPECT_TRUE(viewer_.IsCut());
    const QString text = viewer_.Text();
    EXPECT_FALSE(text.endsWith(QChar(0xc3))) << "no half character shown as Latin-1";
    EXPECT_TRUE(text.endsWith(u'a'));
}

TEST_F(TextViewerTest, RefusesWhatIsNotARegularFile) {
    // A plain read-only open of a FIFO waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(Path("fifo").constData(), 0644), 0);
    EXPECT_FALSE(viewer_.Open(Path("fifo"))) << "a FIFO with no writer must not block the window";
    EXPECT_TRUE(viewer_.ErrorText().contains(QStringLiteral("not a regular file")));
    ASSERT_EQ(::mkdir(Path("dir").constData(), 0755), 0);
    EXPECT_FALSE(viewer_.Open(Path("dir")));
    // A character device that never reaches an end of file.
    EXPECT_FALSE(viewer_.Open("/dev/zero"));
}

TEST_F(TextViewerTest, AMissingFileSaysWhy) {
    EXPECT_FALSE(viewer_.Open(Path("absent")));
    // The message names the file without its directory. The reason after the colon is left
    // unchecked.
    EXPECT_TRUE(viewer_.ErrorText().startsWith(QStringLiteral("Cannot view absent: ")));
}

TEST_F(TextViewerTest, ShowFileGivesAViewerThatDeletesItselfOrTheError) {
    Write("f", "x");
    QString error;
    TextViewer* shown = TextViewer::ShowFile(nullptr, Path("f"), error);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(shown->testAttribute(Qt::WA_DeleteOnClose));
    // With WA_DeleteOnClose set, closing is also what frees the viewer, so the pointer must not be
    // used after this.
    shown->close();
    EXPECT_EQ(TextViewer::ShowFile(nullptr, Path("absent"), error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace lumo
