// The remote pane's items of an MLSD listing: the facts read, the time shown in the local zone, a link the
// server marks named with its target, the listed directory and its parent, devices and pipes left out.
#include "window/remote_list_model.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace lumo {
namespace {

// Five hours and a half east of UTC, for the whole binary: every time below is read in it.
class EastOfUtc : public testing::Environment {
public:
    void SetUp() override {
        ::setenv("TZ", "XST-5:30", 1);
        ::tzset();
    }
};
const testing::Environment* const kZone = testing::AddGlobalTestEnvironment(new EastOfUtc);

struct ItemCase {
    const char* name;
    const char* line;
    const char* caption;
    const char* date;
    std::int64_t size;
    bool directory;
    bool link;
};

void PrintTo(const ItemCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr ItemCase kItemCases[] = {
    {"file", "type=file;size=4096;modify=20261220225207; a.txt", "a.txt", "2026-12-21 04:22", 4096, false,
     false},
    {"directory", "Type=Dir;Modify=20190305074530.123; Folder", "Folder", "2019-03-05 13:15", -1, true,
     false},
    {"link_with_target", "type=OS.unix=slink:/srv/x;modify=20000101000000; ln", "ln -> /srv/x",
     "2000-01-01 05:30", -1, true, true},
    {"no_time", "type=file;size=0; empty", "empty", "", 0, false, false},
    {"name_with_spaces", "type=file;size=1; two  words ", "two  words ", "", 1, false, false},
    {"no_facts", " bare", "bare", "", -1, false, false},
};

class MachineListingItemTest : public testing::TestWithParam<ItemCase> {};

TEST_P(MachineListingItemTest, TheFactsMakeTheItem) {
    const ItemCase& c = GetParam();
    const std::vector<RemoteListModel::Item> items =
        RemoteListModel::ListingItems(TFTPServerType::ftpstDefault, {c.line}, ListingFormat::MachineReadable);
    ASSERT_EQ(items.size(), 1u);
    const RemoteListModel::Item& item = items[0];
    EXPECT_EQ(item.name.CaptionBytes(), c.caption);
    EXPECT_EQ(item.dateText, c.date);
    EXPECT_EQ(item.size, c.size);
    EXPECT_EQ(item.image == kDirectoryImage, c.directory);
    EXPECT_EQ(item.name.IsLink(), c.link);
    EXPECT_EQ(item.modified.has_value(), *c.date != '\0');
}

INSTANTIATE_TEST_SUITE_P(Lines, MachineListingItemTest, testing::ValuesIn(kItemCases),
                         [](const testing::TestParamInfo<ItemCase>& row) { return row.param.name; });

TEST(MachineListingItems, TheListedDirectoryItsParentAndOtherTypesAreNoEntries) {
    const std::vector<RemoteListModel::Item> items = RemoteListModel::ListingItems(
        TFTPServerType::ftpstDefault,
        {"type=cdir;modify=20200101000000; .", "type=pdir; ..", "type=OS.unix=chr-13/29; tty",
         "no-space-no-name", "type=file;size=2; kept"},
        ListingFormat::MachineReadable);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name.CaptionBytes(), "kept");
}

// The same local minute numbers the same under both formats, so times compare alike across listings.
TEST(MachineListingItems, TheDateKeyIsThatOfTheSameLocalTimeInAListing) {
    const auto mlsd = RemoteListModel::ListingItems(TFTPServerType::ftpstDefault,
                                                    {"type=file;size=1;modify=20190305074530; a"},
                                                    ListingFormat::MachineReadable);
    const auto list = RemoteListModel::ListingItems(
        TFTPServerType::ftpstDefault, {"-rw-r--r--   1 u g 1 Mar  5  2019 a"}, ListingFormat::List);
    ASSERT_EQ(mlsd.size(), 1u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(mlsd[0].dateKey - list[0].dateKey, 13 * 60 + 15) << "13:15 local on the same day";
    EXPECT_EQ(mlsd[0].modified, 1'551'771'930);
}

} // namespace
} // namespace lumo
