/*
 * Checks a directory listing model, and the sorting proxy on top of it, against real entries in a
 * scratch directory. A test makes files, directories and links with system calls, has Fill read
 * them, and then mostly reads through the proxy, so its row numbers are sorted positions. ItemAt
 * and PathOf are asked on the model itself and take unsorted rows. A single name changed after a
 * fill is brought in with UpdateEntry. Both models are watched by a checker for the whole test,
 * and TearDown fails the test if either has complained.
 */
#include "model_checker.h"
#include "qt_printers.h"
#include "tests/support/temp_dir.h"
#include "window/local_dir_model.h"
#include "window/pane_sort_proxy.h"
#include "window/size_text.h"

#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {
namespace {

class LocalDirModelTest : public testing::Test {
protected:
    // The checkers are built before the proxy gets its source and before the first fill. The fixed
    // locale keeps the expected dates independent of the machine.
    LocalDirModelTest() : checker_(&model_), proxyChecker_(&proxy_) {
        proxy_.setSourceModel(&model_);
        model_.SetLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    void TearDown() override {
        EXPECT_TRUE(checker_.Complaints().isEmpty()) << checker_.Complaints().join(u'\n').toStdString();
        EXPECT_TRUE(proxyChecker_.Complaints().isEmpty());
    }

    QByteArray Dir() const { return QByteArray::fromStdString(scratch_.Path()); }
    QByteArray Path(const QByteArray& name) const { return Dir() + '/' + name; }
    // O_EXCL makes a name used twice fail instead of reopening the first file. ftruncate sets the
    // size without writing data, which keeps a file of several GiB quick to make.
    void MakeFile(const QByteArray& name, qint64 size = 0) const {
        const int fd = ::open(Path(name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name.constData();
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
    }
    void MakeDir(const QByteArray& name) const { ASSERT_EQ(::mkdir(Path(name).constData(), 0755), 0); }
    void Fill() {
        const LocalOutcome outcome = model_.FillLocalList(Dir());
        ASSERT_TRUE(outcome.Ok()) << outcome.ErrorText().toStdString();
    }
    QString Shown(int proxyRow, int column = PaneItemModel::FilenameColumn) const {
        return proxy_.index(proxyRow, column).data().toString();
    }
    QStringList ShownCaptions() const {
        QStringList captions;
        for (int row = 0; row < proxy_.rowCount(); ++row) {
            captions.push_back(Shown(row));
        }
        return captions;
    }
    // Gives the sorted row, or -1 when no caption matches, so a test for mere presence compares
    // with 0.
    int RowOf(const QString& caption) const {
        for (int row = 0; row < proxy_.rowCount(); ++row) {
            if (Shown(row) == caption) {
                return row;
            }
        }
        return -1;
    }

    test::TempDir scratch_{"local_dir_model_test"}; // removed by bytes: some names here are not UTF-8
    LocalDirModel model_;
    PaneSortProxy proxy_;
    // Declared after the models they point to, so they are destroyed first.
    test::ModelChecker checker_;
    test::ModelChecker proxyChecker_;
};

TEST_F(LocalDirModelTest, ShowsDirectoriesFirstAndNoDotNames) {
    MakeDir("b");
    MakeDir("A");
    MakeDir(".config");
    MakeFile("a.txt");
    MakeFile("B.TXT");
    MakeFile(".hidden");
    Fill();
    // Case is ignored within each group: by byte value "B.TXT" (0x42) would come before "a.txt"
    // (0x61).
    EXPECT_EQ(ShownCaptions(), (QStringList{"A", "b", "a.txt", "B.TXT"}));
    EXPECT_EQ(proxy_.index(0, 0).data(PaneItemModel::ImageRole).toInt(), kDirectoryImage);
    EXPECT_EQ(proxy_.index(3, 0).data(PaneItemModel::ImageRole).toInt(), kFileImage);
}

// Numbers as an English locale writes them, whatever the test machine's is.
class EnglishNumbers {
public:
    EnglishNumbers() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Goes back to the system's locale, not to whatever default was set before the object was
    // made.
    ~EnglishNumbers() { QLocale::setDefault(QLocale::system()); }
};

TEST_F(LocalDirModelTest, SizesReadableForFilesWithTheExactCountBesideEmptyForDirectories) {
    const EnglishNumbers english;
    MakeFile("big", 1234567);
    // The 64-bit type is needed: 5 * 2^30 is 5,368,709,120, more than a 32-bit int holds.
    MakeFile("huge", qint64(5) << 30);
    MakeFile("small", 12);
    MakeDir("dir");
    Fill();
    const auto tip = [&](const char* name) {
        return proxy_.index(RowOf(name), PaneItemModel::SizeColumn).data(Qt::ToolTipRole).toString();
    };
    // 1,234,567 / 1,048,576 is about 1.18, shown with one decimal as 1.2.
    EXPECT_EQ(Shown(RowOf("big"), PaneItemModel::SizeColumn), QStringLiteral("1.2 MiB"));
    EXPECT_EQ(tip("big"), QStringLiteral("1,234,567 bytes"));
    EXPECT_EQ(Shown(RowOf("huge"), PaneItemModel::SizeColumn), QStringLiteral("5.0 GiB"));
    EXPECT_EQ(tip("huge"), QStringLiteral("5,368,709,120 bytes"));
    EXPECT_EQ(Shown(RowOf("small"), PaneItemModel::SizeColumn), QStringLiteral("12 bytes"));
    EXPECT_EQ(Shown(RowOf("dir"), PaneItemModel::SizeColumn), QString());
    EXPECT_EQ(proxy_.index(RowOf("big"), PaneItemModel::FilenameColumn).data(Qt::ToolTipRole).toString(),
              "big")
        << "the whole name, where the column cuts it";
}

TEST_F(LocalDirModelTest, DateUsesTheLocalesSeparator) {
    MakeFile("old");
    std::tm local{};
    local.tm_year = 1999 - 1900;
    // Months count from 0, so 2 is March.
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 12;
    // A negative value lets mktime work out whether summer time applies, so the hour stays 12 in
    // local time.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("old").constData(), times, 0), 0);
    Fill();
    EXPECT_EQ(Shown(0, PaneItemModel::DateColumn), QStringLiteral("05/03/1999 12:00"));
    // No second fill follows: the rows already read must show their dates in the new locale.
    model_.SetLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Shown(0, PaneItemModel::DateColumn), QStringLiteral("05.03.1999 12:00"));
}

TEST_F(LocalDirModelTest, DateSeparatorComesFromTheShortDateFormat) {
    struct Case {
        QLocale locale;
        QChar separator;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedKingdom), u'/'},
        {QLocale(QLocale::English, QLocale::UnitedStates), u'/'},
        {QLocale(QLocale::German, QLocale::Germany), u'.'},
        {QLocale(QLocale::Dutch, QLocale::Netherlands), u'-'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(LocalDirModel::DateSeparator(c.locale), c.separator);
    }
}

TEST_F(LocalDirModelTest, LinksShowAsWhatTheyPointTo) {
    MakeDir("realdir");
    MakeFile("realfile", 3);
    ASSERT_EQ(::symlink("realdir", Path("dirlink").constData()), 0);
    ASSERT_EQ(::symlink("realfile", Path("filelink").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("dangling").constData()), 0);
    Fill();
    // A link to a directory sorts among the directories. The dangling one has no target to follow
    // and sorts among the files.
    EXPECT_EQ(ShownCaptions(), (QStringList{"dirlink", "realdir", "dangling", "filelink", "realfile"}));
    // This is the target's size. The link itself would count 8 bytes, the length of "realfile".
    EXPECT_EQ(Shown(RowOf("filelink"), PaneItemModel::SizeColumn), QStringLiteral("3 bytes"));
}

TEST_F(LocalDirModelTest, AwkwardNamesKeepTheirBytes) {
    // The sixth name is valid UTF-8; in the seventh the lone byte 0xe9 is not.
    const QByteArray names[] = {" lead",   "trail ",   "semi;colon", "50%", "#tag", "\xc3\xa9t\xc3\xa9",
                                "caf\xe9", "new\nline"};
    for (const QByteArray& name : names) {
        MakeFile(name);
    }
    Fill();
    ASSERT_EQ(model_.rowCount(), 8);
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toStdString());
        int found = -1;
        for (int row = 0; row < model_.rowCount(); ++row) {
            // Compares the raw name, since a caption may be converted for display and no longer
            // tell the bytes.
            if (model_.ItemAt(row).name == name) {
                found = row;
            }
        }
        ASSERT_GE(found, 0);
        EXPECT_EQ(model_.PathOf(found), Path(name));
    }
    EXPECT_GE(RowOf(QString::fromUtf8("café")), 0) << "bytes that are not UTF-8 show as Latin-1";
    EXPECT_GE(RowOf(QStringLiteral("new\\x0aline")), 0) << "control characters show visibly";
    EXPECT_GE(RowOf(QStringLiteral("trail ")), 0);
}

TEST_F(LocalDirModelTest, AnUnreadableDirectoryGivesAnEmptyListAndTheError) {
    MakeFile("x");
    // Leaves one row behind, so the empty list below shows that a failed fill also drops the
    // earlier rows.
    Fill();
    const LocalOutcome outcome = model_.FillLocalList(Path("missing"));
    EXPECT_EQ(outcome.error, ENOENT);
    EXPECT_EQ(model_.rowCount(), 0);
}

TEST_F(LocalDirModelTest, AFillResetsOnce) {
    for (int i = 0; i < 200; ++i) {
        MakeFile("f" + QByteArray::number(i));
    }
    QSignalSpy resets(&proxy_, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&proxy_, &QAbstractItemModel::rowsInserted);
    Fill();
    // The 200 rows must arrive in one reset, without an insert signal for the views to handle row
    // by row.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(proxy_.rowCount(), 200);
}

TEST_F(LocalDirModelTest, AnEntryReadAgainIsAddedChangedOrRemovedInItsPlaceWithoutAFill) {
    MakeFile("b", 1);
    MakeDir("D");
    Fill();
    // Set up after the fill, so that reset is not counted and the final count must be 0.
    QSignalSpy resets(&proxy_, &QAbstractItemModel::modelReset);
    MakeFile("a", 7);
    // The result tells whether a directory came or went; for a file that is added, changed or
    // removed it is false.
    EXPECT_FALSE(model_.UpdateEntry("a"));
    EXPECT_EQ(ShownCaptions(), QStringList({"D", "a", "b"}));
    EXPECT_EQ(Shown(RowOf("a"), PaneItemModel::SizeColumn), "7 bytes");
    // Grows the file from 1 byte to 12345 while its name stays, so the existing row must change
    // and no second one may appear.
    ASSERT_EQ(::truncate(Path("b").constData(), 12345), 0);
    EXPECT_FALSE(model_.UpdateEntry("b"));
    EXPECT_EQ(Shown(RowOf("b"), PaneItemModel::SizeColumn).toStdString(), ReadableSize(12345).toStdString());
    MakeDir("C");
    EXPECT_TRUE(model_.UpdateEntry("C")) << "a directory came";
    EXPECT_EQ(ShownCaptions(), QStringList({"C", "D", "a", "b"}));
    ASSERT_EQ(::rmdir(Path("D").constData()), 0);
    EXPECT_TRUE(model_.UpdateEntry("D")) << "a directory went";
    ASSERT_EQ(::unlink(Path("a").constData()), 0);
    EXPECT_FALSE(model_.UpdateEntry("a"));
    EXPECT_EQ(ShownCaptions(), QStringList({"C", "b"}));
    MakeFile(".hidden");
    model_.UpdateEntry(".hidden");
    model_.UpdateEntry("missing");
    // A dot name, a name that does not exist and a path with a slash must each leave the rows as
    // they are.
    model_.UpdateEntry("C/..");
    EXPECT_EQ(ShownCaptions(), QStringList({"C", "b"}));
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(LocalDirModelTest, DragsCarryTheFilesAddresses) {
    MakeFile("a b#c");
    Fill();
    // Both indexes lie in the same row, in columns 0 and 1, so one address is expected, not one
    // per cell. The caller owns the returned object.
    std::unique_ptr<QMimeData> data(proxy_.mimeData({proxy_.index(0, 0), proxy_.index(0, 1)}));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(PaneItemModel::kDragType), model_.DragOrigin());
    ASSERT_EQ(data->urls().size(), 1);
    // In a URL an unescaped "#" starts the fragment and would cut the path after "a b", so the
    // name must come back whole.
    EXPECT_EQ(data->urls().front().toLocalFile(), QFile::decodeName(Path("a b#c")));
}

} // namespace
} // namespace lumo
