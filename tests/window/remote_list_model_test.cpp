/*
 * Feeds raw server lines or server entries to the remote list model and reads the result back,
 * mostly through the sorting proxy as the pane would show it. ShowListing parses lines by the rule
 * of the given server type, while ShowServers switches the same model to the server list; each
 * replaces the earlier rows. Source rows keep the order of the input and proxy rows the pane
 * order, so tests must map a proxy row before asking the model for its item. Model checkers listen
 * to both models throughout, and their complaints fail a test at its end.
 */
#include "model_checker.h"
#include "qt_printers.h"
#include "window/pane_sort_proxy.h"
#include "window/remote_list_model.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace lumo {
namespace {

using enum TFTPServerType;

// Builds one line in the long format of ls. The kind becomes the first character, such as 'd', '-'
// or 'l', and the name goes last with its bytes untouched, so that spaces and bytes that are not
// UTF-8 reach the parser as given.
std::string UnixLine(char kind, const std::string& size, const std::string& name) {
    return std::string(1, kind) + "rwxr-xr-x   1 owner    group    " + size + " Jan  5 12:00 " + name;
}

// The members are declared in the order they depend on each other: the checkers are destroyed
// before the models they watch, and the proxy before its source model.
class RemoteListModelTest : public testing::Test {
protected:
    // Both checkers are attached before the proxy gets its source, so they also see the signals of
    // that change.
    RemoteListModelTest() : checker_(&model_), proxyChecker_(&proxy_) { proxy_.setSourceModel(&model_); }
    void TearDown() override {
        EXPECT_TRUE(checker_.Complaints().isEmpty()) << checker_.Complaints().join(u'\n').toStdString();
        EXPECT_TRUE(proxyChecker_.Complaints().isEmpty());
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
    // Takes a row as shown and maps it to the source row first; using a proxy row directly would
    // give another item whenever sorting moved it.
    const RemoteListModel::Item& ItemAtProxyRow(int row) const {
        return model_.ItemAt(proxy_.SourceRow(row));
    }

    RemoteListModel model_;
    PaneSortProxy proxy_;
    test::ModelChecker checker_;
    test::ModelChecker proxyChecker_;
};

TEST_F(RemoteListModelTest, HasTheThreeColumns) {
    EXPECT_EQ(model_.columnCount(), 3);
    EXPECT_EQ(model_.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Filename"));
    EXPECT_EQ(model_.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
    EXPECT_EQ(model_.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Date"));
}

TEST_F(RemoteListModelTest, AListingShowsDirectoriesFirstInPaneOrder) {
    // The "total 24" line gives no row, which leaves four entries out of five lines.
    model_.ShowListing(ftpstUNIX, {"total 24", UnixLine('-', "20", "B.TXT"), UnixLine('d', "512", "b"),
                                   UnixLine('-', "10", "a.txt"), UnixLine('d', "512", "A")});
    EXPECT_FALSE(model_.IsServerList());
    EXPECT_EQ(ShownCaptions(), (QStringList{"A", "b", "a.txt", "B.TXT"}));
    EXPECT_EQ(proxy_.index(0, 0).data(PaneItemModel::ImageRole).toInt(), kDirectoryImage);
    EXPECT_EQ(proxy_.index(2, 0).data(PaneItemModel::ImageRole).toInt(), kFileImage);
}

TEST_F(RemoteListModelTest, DetailsHoldSizeForFilesOnlyAndTheDate) {
    model_.ShowListing(ftpstUNIX, {UnixLine('d', "512", "dir"), UnixLine('-', "1234", "notes.txt")});
    ASSERT_EQ(proxy_.rowCount(), 2);
    EXPECT_EQ(Shown(0, PaneItemModel::SizeColumn), QString());
    EXPECT_EQ(Shown(0, PaneItemModel::DateColumn), QStringLiteral("Jan 5 12:00"));
    // 1234 bytes divided by 1024 is about 1.205, shown with one decimal.
    EXPECT_EQ(Shown(1, PaneItemModel::SizeColumn), QStringLiteral("1.2 KiB"));
    // Separators are stripped before comparing, so "1,234 bytes" and "1.234 bytes" both become
    // "1234bytes" and the test holds in either locale.
    EXPECT_EQ(proxy_.index(1, PaneItemModel::SizeColumn)
                  .data(Qt::ToolTipRole)
                  .toString()
                  .remove(QRegularExpression("[,. ]")),
              QStringLiteral("1234bytes"))
        << "the exact count beside, grouped as the locale groups digits";
    EXPECT_EQ(Shown(1, PaneItemModel::DateColumn), QStringLiteral("Jan 5 12:00"));
    const auto alignment =
        proxy_.index(1, PaneItemModel::SizeColumn).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    EXPECT_TRUE(alignment & Qt::AlignRight);
}

TEST_F(RemoteListModelTest, ALinkKeepsItsCaptionAndNamesItselfToTheServer) {
    // Both names hold an arrow, but only the first line is of kind 'l'.
    model_.ShowListing(ftpstUNIX, {UnixLine('l', "7", "bin -> usr/bin"), UnixLine('d', "5", "x -> y")});
    ASSERT_EQ(proxy_.rowCount(), 2);
    EXPECT_EQ(Shown(0), QStringLiteral("bin -> usr/bin"));
    EXPECT_EQ(std::string(ItemAtProxyRow(0).name.ServerName()), "bin");
    EXPECT_EQ(ItemAtProxyRow(0).image, kDirectoryImage);
    EXPECT_EQ(std::string(ItemAtProxyRow(1).name.ServerName()), "x -> y")
        << "only links are cut at the arrow";
}

// Bytes that form valid UTF-8 are decoded as such, and the lone \xe9, which does not, is shown as
// Latin-1. Control bytes appear as escapes. The display text is thus no way back to the name:
// "red\x1b[31m" is shown with a written-out \x1b, and commands need ServerName instead.
TEST_F(RemoteListModelTest, NamesKeepTheServersBytesAndShowVisibly) {
    struct Case {
        std::string bytes;
        QString shown;
    };
    const Case cases[] = {
        {"spaced  name  ", QStringLiteral("spaced  name  ")},
        {"caf\xe9", QString::fromUtf8("café")},
        {"red\x1b[31m", QStringLiteral("red\\x1b[31m")},
        {"\xc3\xa9t\xc3\xa9;%#", QString::fromUtf8("été;%#")},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        lines.push_back(UnixLine('-', "1", c.bytes));
    }
    model_.ShowListing(ftpstUNIX, lines);
    ASSERT_EQ(model_.rowCount(), 4);
    // The rows are read from the source model, whose order is that of the input; through the proxy
    // they would be sorted and no longer match the cases.
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const auto& c = cases[row];
        EXPECT_EQ(std::string(model_.ItemAt(row).name.ServerName()), c.bytes);
        EXPECT_EQ(model_.index(row, 0).data().toString(), c.shown);
        EXPECT_EQ(model_.index(row, 0).data(PaneItemModel::CaptionBytesRole).toByteArray().toStdString(),
                  c.bytes);
    }
}

TEST_F(RemoteListModelTest, ControlCharactersInDetailsShowVisibly) {
    // The bell character keeps the size from being a plain number, so the field is shown as text
    // with the byte escaped.
    model_.ShowListing(ftpstUNIX, {"-rw-r--r-- 1 o g 1\x07 Jan\x1b 5 12:00 f"});
    ASSERT_EQ(proxy_.rowCount(), 1);
    EXPECT_EQ(Shown(0, PaneItemModel::SizeColumn), QStringLiteral("1\\x07"));
    EXPECT_EQ(Shown(0, PaneItemModel::DateColumn), QStringLiteral("Jan\\x1b 5 12:00"));
}

TEST_F(RemoteListModelTest, TheServerTypeChoosesTheRule) {
    // The long name stands on a line of its own and is joined with the details on the next line.
    // Version numbers go, and a .DIR entry becomes a directory without its extension.
    model_.ShowListing(ftpstVmsUcx, {"Directory DISK$USER:[ME]", "",
                                     "SUBDIR.DIR;1 1 5-JAN-1998 12:00:00 [G,O] (RWE,RWE,RE,E) ",
                                     "AVERYLONGFILENAMEINDEED.TXT;12",
                                     "    10 5-JAN-1998 12:00:00 [GROUP,OWNER] (RWED,RWED,RE,) "});
    EXPECT_EQ(ShownCaptions(), (QStringList{"SUBDIR", "AVERYLONGFILENAMEINDEED.TXT"}));
    // The same kind of line that gives a row under ftpstUNIX gives none here, so the type must be
    // settled before a listing is shown.
    model_.ShowListing(ftpstAutoDetect, {UnixLine('-', "1", "a")});
    EXPECT_EQ(proxy_.rowCount(), 0);
}

TEST_F(RemoteListModelTest, EachListingStartsWithoutAPendingVmsName) {
    model_.ShowListing(ftpstVmsUcx, {"LEFTOVER.TXT;1"});
    // Details without a name line before them make no row.
    model_.ShowListing(ftpstVmsUcx, {"    10 5-JAN-1998 12:00:00 [GROUP,OWNER] (RWED,RWED,RE,) "});
    EXPECT_EQ(proxy_.rowCount(), 0) << "a name line of the last listing joined this one";
}

TEST_F(RemoteListModelTest, AFillResetsOnceAndIsSortedOnce) {
    QSignalSpy resets(&proxy_, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&proxy_, &QAbstractItemModel::rowsInserted);
    std::vector<std::string> lines;
    // The names arrive in descending order with directories mixed in at every third number, so the
    // fill has real sorting to do.
    for (int i = 999; i >= 0; --i) {
        lines.push_back(UnixLine(i % 3 == 0 ? 'd' : '-', "1", "n" + std::to_string(i)));
    }
    model_.ShowListing(ftpstUNIX, lines);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    ASSERT_EQ(proxy_.rowCount(), 1000);
    for (int row = 1; row < proxy_.rowCount(); ++row) {
        // Comparing each neighbouring pair is enough to prove the whole order, and equal keys are
        // allowed.
        ASSERT_LE(PaneOrder(model_.KeyOf(proxy_.SourceRow(row - 1)), model_.KeyOf(proxy_.SourceRow(row))), 0)
            << row;
    }
}

TEST_F(RemoteListModelTest, ServerListModeShowsEntriesWithTheServerImage) {
    ServerList servers(3);
    servers[0].Name = "zeta";
    servers[1].Name = "Alpha";
    servers[2].Name = "beta";
    model_.ShowServers(servers);
    EXPECT_TRUE(model_.IsServerList());
    EXPECT_EQ(ShownCaptions(), (QStringList{"Alpha", "beta", "zeta"}));
    EXPECT_EQ(proxy_.index(0, 0).data(PaneItemModel::ImageRole).toInt(), kServerImage);
    EXPECT_EQ(Shown(0, PaneItemModel::SizeColumn), QString());
    EXPECT_EQ(Shown(0, PaneItemModel::DateColumn), QString());
    EXPECT_FALSE(proxy_.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST_F(RemoteListModelTest, AddedAndRenamedServersTakeTheirPlaceInOrder) {
    ServerList servers(2);
    servers[0].Name = "b";
    servers[1].Name = "d";
    model_.ShowServers(servers);
    model_.AddServer("c");
    EXPECT_EQ(ShownCaptions(), (QStringList{"b", "c", "d"}));
    // The index is a source row: 0 is "b", the first server given, not the first one shown. After
    // the change the entry is shown last but stays at source row 0.
    model_.SetServerCaption(0, "e");
    EXPECT_EQ(ShownCaptions(), (QStringList{"c", "d", "e"}));
    EXPECT_EQ(model_.ItemAt(0).name.CaptionBytes(), "e");
}

TEST_F(RemoteListModelTest, ClearingTheListingLeavesListingModeEmpty) {
    model_.ShowServers(ServerList(2));
    model_.ClearListing();
    EXPECT_FALSE(model_.IsServerList());
    EXPECT_EQ(proxy_.rowCount(), 0);
}

TEST_F(RemoteListModelTest, ItemsCannotBeEditedButCanBeDragged) {
    model_.ShowListing(ftpstUNIX, {UnixLine('-', "1", "a")});
    const Qt::ItemFlags flags = proxy_.index(0, 0).flags();
    EXPECT_FALSE(flags & Qt::ItemIsEditable);
    EXPECT_TRUE(flags & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(flags & Qt::ItemIsSelectable);
    // mimeData returns a new object that belongs to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(proxy_.mimeData({proxy_.index(0, 0)}));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(PaneItemModel::kDragType), model_.DragOrigin());
    EXPECT_EQ(proxy_.supportedDragActions(), Qt::CopyAction);
}

} // namespace
} // namespace lumo
