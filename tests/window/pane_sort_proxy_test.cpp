/*
 * Checks the order the sorting proxy puts over a pane model, and how its rows map to the source.
 * Most tests attach a fixed model first and fill it afterwards, so the proxy has to sort in answer
 * to the model's signals. The captions read back through the proxy are then compared with the
 * expected order. Where a ModelChecker watches the proxy, it is made before the source is
 * attached, so that attaching and every later change are checked too.
 */
#include "fixed_pane_model.h"
#include "model_checker.h"
#include "qt_printers.h"
#include "window/pane_sort_proxy.h"

#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace lumo {
namespace {

using test::FixedPaneModel;

QStringList Captions(const PaneSortProxy& proxy) {
    QStringList captions;
    for (int row = 0; row < proxy.rowCount(); ++row) {
        captions.push_back(proxy.index(row, 0).data().toString());
    }
    return captions;
}

// Directories come before files and files before servers, whatever the captions. Case is folded so
// that the underscore lands after the letters: '_' is 0x5F, above 'Z' (0x5A) but below 'a' (0x61),
// so folding to lower case would put "_under" ahead of "a.txt".
TEST(PaneSortProxy, OrdersByImageThenFoldedCaption) {
    FixedPaneModel model;
    PaneSortProxy proxy;
    test::ModelChecker checker(&proxy);
    proxy.setSourceModel(&model);
    model.Set({{kServerImage, "srv"},
               {kFileImage, "_under"},
               {kFileImage, "B.TXT"},
               {kDirectoryImage, "b"},
               {kFileImage, "a.txt"},
               {kDirectoryImage, "A"},
               {kFileImage, "\xc3\xa9"},
               {kFileImage, "ab"}});
    EXPECT_EQ(Captions(proxy),
              (QStringList{"A", "b", "a.txt", "ab", "B.TXT", "_under", QString::fromUtf8("é"), "srv"}));
    EXPECT_TRUE(checker.Complaints().isEmpty());
}

// The three captions fold to the same key, so a sort that is not stable could shuffle them.
TEST(PaneSortProxy, EqualKeysKeepTheirSourceOrder) {
    FixedPaneModel model;
    PaneSortProxy proxy;
    proxy.setSourceModel(&model);
    model.Set({{kFileImage, "abc"}, {kFileImage, "ABC"}, {kFileImage, "Abc"}});
    EXPECT_EQ(Captions(proxy), (QStringList{"abc", "ABC", "Abc"}));
}

TEST(PaneSortProxy, KeepsOrderWhenItemsAreAdded) {
    FixedPaneModel model;
    PaneSortProxy proxy;
    test::ModelChecker checker(&proxy);
    proxy.setSourceModel(&model);
    model.Set({{kFileImage, "b"}, {kFileImage, "d"}});
    model.Append(kFileImage, "c");
    model.Append(kDirectoryImage, "z");
    EXPECT_EQ(Captions(proxy), (QStringList{"z", "b", "c", "d"}));
    EXPECT_TRUE(checker.Complaints().isEmpty());
}

TEST(PaneSortProxy, EveryColumnSortsByPaneOrder) {
    FixedPaneModel model;
    PaneSortProxy proxy;
    proxy.setSourceModel(&model);
    model.Set({{kFileImage, "b"}, {kDirectoryImage, "c"}, {kFileImage, "a"}});
    // No keys were set here, so the date column has nothing to tell the rows apart by and falls
    // back to the pane order.
    proxy.sort(PaneItemModel::DateColumn);
    EXPECT_EQ(Captions(proxy), (QStringList{"c", "a", "b"}));
}

TEST(PaneSortProxy, MapsRowsBothWays) {
    FixedPaneModel model;
    PaneSortProxy proxy;
    proxy.setSourceModel(&model);
    model.Set({{kFileImage, "b"}, {kFileImage, "a"}});
    // The list shows a, b while the source holds b, a, so list row 0 is source row 1. A row out of
    // range gives -1 both ways.
    EXPECT_EQ(proxy.SourceRow(0), 1);
    EXPECT_EQ(proxy.ProxyRow(1), 0);
    EXPECT_EQ(proxy.SourceRow(5), -1);
    EXPECT_EQ(proxy.ProxyRow(5), -1);
}

TEST(PaneSortProxy, TakesOnlyPaneModels) {
    // A model of another kind is refused outright: the proxy stays without a source and shows no
    // rows.
    QStandardItemModel other(2, 1);
    PaneSortProxy proxy;
    proxy.setSourceModel(&other);
    EXPECT_EQ(proxy.sourceModel(), nullptr);
    EXPECT_EQ(proxy.PaneModel(), nullptr);
    EXPECT_EQ(proxy.rowCount(), 0);
}

} // namespace
} // namespace lumo

namespace lumo {
namespace {

TEST(PaneSortProxy, SizeAndDateSortTheirWayWithDirectoriesFirstAndPaneOrderBetweenEquals) {
    FixedPaneModel model;
    PaneSortProxy proxy;
    test::ModelChecker checker(&proxy);
    proxy.setSourceModel(&model);
    model.Set({{kFileImage, "big"},
               {kFileImage, "Small"},
               {kDirectoryImage, "dir"},
               {kFileImage, "also small"},
               {kFileImage, "middle"},
               {kDirectoryImage, "Another"}});
    // Sizes first, then dates, by source row: "Small" and "also small" tie at size 10, both
    // directories at -1. Descending by size gives 900, 500, 10, 10, yet the ties keep the
    // ascending name order. Descending by name does turn the names round, within the directories
    // and within the files.
    model.SetKeys({900, 10, -1, 10, 500, -1}, {1, 5, 2, 3, 4, 6});
    proxy.sort(PaneItemModel::SizeColumn, Qt::AscendingOrder);
    EXPECT_EQ(Captions(proxy), (QStringList{"Another", "dir", "also small", "Small", "middle", "big"}));
    proxy.sort(PaneItemModel::SizeColumn, Qt::DescendingOrder);
    EXPECT_EQ(Captions(proxy), (QStringList{"Another", "dir", "big", "middle", "also small", "Small"}))
        << "directories still first, equals still by name";
    proxy.sort(PaneItemModel::DateColumn, Qt::AscendingOrder);
    EXPECT_EQ(Captions(proxy), (QStringList{"dir", "Another", "big", "also small", "middle", "Small"}));
    proxy.sort(PaneItemModel::FilenameColumn, Qt::DescendingOrder);
    EXPECT_EQ(Captions(proxy), (QStringList{"dir", "Another", "Small", "middle", "big", "also small"}));
    proxy.sort(PaneItemModel::FilenameColumn, Qt::AscendingOrder);
    EXPECT_EQ(Captions(proxy), (QStringList{"Another", "dir", "also small", "big", "middle", "Small"}));
    EXPECT_TRUE(checker.Complaints().isEmpty());
}

} // namespace
} // namespace lumo
