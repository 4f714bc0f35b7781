// Machine-readable listing lines (MLSD, MLST): their facts, their names exactly as sent, the entries the
// panes show, and the times as the modify fact, MDTM and MFMT write them.
#include "ftp/machine_listing.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <time.h>

namespace lumo {
namespace {

// One row holds a line and all that the parser must read from it. A fact that is missing or cannot
// be used is expected as std::nullopt, or as an empty string for perm and linkTarget. The parse
// itself still succeeds for such a line.
struct FactsCase {
    std::string id;
    std::string line;
    std::string name;
    MachineEntryType type;
    std::optional<std::int64_t> size;
    std::optional<UtcSeconds> modify;
    std::string perm;
    std::optional<std::uint32_t> unixMode;
    std::string linkTarget;
};

class MachineListingFacts : public testing::TestWithParam<FactsCase> {};

TEST_P(MachineListingFacts, AreReadFromTheLine) {
    const FactsCase& c = GetParam();
    MachineEntry entry;
    // Stops the test here, since after a failed parse the fields below would hold nothing worth
    // comparing.
    ASSERT_TRUE(ParseMachineListingLine(c.line, entry));
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.type, c.type);
    EXPECT_EQ(entry.size, c.size);
    EXPECT_EQ(entry.modify, c.modify);
    EXPECT_EQ(entry.perm, c.perm);
    EXPECT_EQ(entry.unixMode, c.unixMode);
    EXPECT_EQ(entry.linkTarget, c.linkTarget);
}

constexpr UtcSeconds k20261221 = 1797839533; // 2026-12-21 07:52:13 UTC

// The first space ends the facts and the rest is the name unchanged, so "size=2;  leading" gives "
// leading" with its own space. The mode is read as octal: "755" gives 0755, and "9", not an octal
// digit, gives none. A fraction such as ".123" is dropped from the time. The twenty nines exceed
// the largest 64-bit signed value, so the size is absent rather than clipped. An unusable fact
// does not spoil its neighbours: the odd row still yields its type and its name.
INSTANTIATE_TEST_SUITE_P(
    Lines, MachineListingFacts,
    testing::Values(
        FactsCase{"File", "type=file;size=4097;modify=20261221075213;perm=adfrw;unix.mode=0644; notes.txt",
                  "notes.txt", MachineEntryType::File, 4097, k20261221, "adfrw", 0644, ""},
        FactsCase{"FactNamesInAnyCase", "Type=DIR;Modify=20261221075213.123;UNIX.mode=755; pub", "pub",
                  MachineEntryType::Directory, std::nullopt, k20261221, "", 0755, ""},
        FactsCase{"NameWithSpacesAndSemicolons", "type=file;size=1; two  spaces; and=semicolons; ",
                  "two  spaces; and=semicolons; ", MachineEntryType::File, 1, std::nullopt, "", std::nullopt,
                  ""},
        FactsCase{"NameBeginningWithASpace", "type=file;size=2;  leading", " leading", MachineEntryType::File,
                  2, std::nullopt, "", std::nullopt, ""},
        FactsCase{"NoFactsAtAll", " bare", "bare", MachineEntryType::File, std::nullopt, std::nullopt, "",
                  std::nullopt, ""},
        FactsCase{"Latin1AndUtf8Bytes", "type=file; caf\xe9 \xc3\xa9t\xc3\xa9", "caf\xe9 \xc3\xa9t\xc3\xa9",
                  MachineEntryType::File, std::nullopt, std::nullopt, "", std::nullopt, ""},
        FactsCase{"LinkWithItsTarget", "type=OS.unix=slink:/usr/bin;modify=20261221075213; bin", "bin",
                  MachineEntryType::Link, std::nullopt, k20261221, "", std::nullopt, "/usr/bin"},
        FactsCase{"LinkWithoutTarget", "type=OS.unix=symlink; lnk", "lnk", MachineEntryType::Link,
                  std::nullopt, std::nullopt, "", std::nullopt, ""},
        FactsCase{"CurrentAndParentDirectory", "type=cdir;modify=20261221075213; /pub", "/pub",
                  MachineEntryType::CurrentDirectory, std::nullopt, k20261221, "", std::nullopt, ""},
        FactsCase{"Parent", "type=pdir; ..", "..", MachineEntryType::ParentDirectory, std::nullopt,
                  std::nullopt, "", std::nullopt, ""},
        FactsCase{"Device", "type=OS.unix=chr-13/29; tty", "tty", MachineEntryType::Other, std::nullopt,
                  std::nullopt, "", std::nullopt, ""},
        FactsCase{"OddFactsAreIgnored", "x.odd=1;novalue;size=;modify=2026;unix.mode=9;type=file; f", "f",
                  MachineEntryType::File, std::nullopt, std::nullopt, "", std::nullopt, ""},
        FactsCase{"ImpossibleDatesAreNoTime", "modify=20260230120000;type=file; feb30", "feb30",
                  MachineEntryType::File, std::nullopt, std::nullopt, "", std::nullopt, ""},
        FactsCase{"SizeTooLargeIsNoSize", "type=file;size=99999999999999999999; huge", "huge",
                  MachineEntryType::File, std::nullopt, std::nullopt, "", std::nullopt, ""}),
    [](const testing::TestParamInfo<FactsCase>& row) { return row.param.id; });

// The space is what marks where the name begins, so facts alone are refused just as an empty line
// is.
TEST(MachineListing, LineWithoutSpaceHoldsNoName) {
    MachineEntry entry;
    EXPECT_FALSE(ParseMachineListingLine("type=file;size=1;", entry));
    EXPECT_FALSE(ParseMachineListingLine("", entry));
}

// Leaving an entry out is a second step: the parser accepts these lines, and ShownMachineEntry
// then answers false by their type.
TEST(MachineListing, ShownEntriesLeaveOutTheDirectoryItselfItsParentAndDevices) {
    MachineEntry entry;
    TListingEntry shown;
    for (const char* line : {"type=cdir; .", "type=pdir; ..", "type=OS.unix=blk-8/1; sda"}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(ParseMachineListingLine(line, entry));
        EXPECT_FALSE(ShownMachineEntry(entry, ShownZone::Utc, shown));
    }
}

// The same two objects serve all three lines, so the empty size and time expected for the link
// also show that nothing of the line before it lingers.
TEST(MachineListing, ShownEntriesGiveTheYearAndTimeOfEveryEntry) {
    MachineEntry entry;
    TListingEntry shown;
    ASSERT_TRUE(ParseMachineListingLine("type=file;size=10;modify=19970314120000; old.txt", entry));
    ASSERT_TRUE(ShownMachineEntry(entry, ShownZone::Utc, shown));
    EXPECT_EQ(shown, (TListingEntry{"old.txt", "10", "1997-03-14 12:00", false}));
    ASSERT_TRUE(ParseMachineListingLine("type=dir;size=4096;modify=20261221075213; pub", entry));
    ASSERT_TRUE(ShownMachineEntry(entry, ShownZone::Utc, shown));
    // The size is blank although the line says 4096, because the entry is a directory. The seconds
    // are cut off, so 07:52:13 shows as 07:52.
    EXPECT_EQ(shown, (TListingEntry{"pub", "", "2026-12-21 07:52", true}));
    // As the UNIX LIST rule names and offers a link.
    ASSERT_TRUE(ParseMachineListingLine("type=OS.unix=slink:usr/bin; bin", entry));
    ASSERT_TRUE(ShownMachineEntry(entry, ShownZone::Utc, shown));
    EXPECT_EQ(shown, (TListingEntry{"bin -> usr/bin", "", "", true}));
}

// The local zone is the process's (TZ): a time an hour east of UTC shows an hour later.
TEST(MachineListing, LocalTimeFollowsTheTimeZone) {
    const char* saved = std::getenv("TZ");
    // The text is copied before setenv runs, because the pointer from getenv may no longer hold
    // the old value afterwards. Later, saved is only tested for null.
    const std::string before = saved ? saved : "";
    ::setenv("TZ", "UTC-1", 1);
    ::tzset();
    // POSIX writes offsets as hours west, so "UTC-1" lies one hour east and 07:52 becomes 08:52.
    // EXPECT rather than ASSERT lets a mismatch still reach the code that restores TZ.
    EXPECT_EQ(ListingTimeText(k20261221, ShownZone::Local), "2026-12-21 08:52");
    EXPECT_EQ(ListingTimeText(k20261221, ShownZone::Utc), "2026-12-21 07:52");
    // An unset TZ and an empty one mean different zones, so a variable that was not there is
    // removed again instead of being set to "".
    if (saved)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(MachineListing, FactTimesRoundTrip) {
    // Zero is a real time, the epoch, so a failed parse has to be told apart by std::nullopt and
    // not by 0.
    EXPECT_EQ(ParseFactTime("19700101000000"), 0);
    // 2000 is divisible by 400 and so a leap year; this is the last second of its 29 February.
    EXPECT_EQ(ParseFactTime("20000229235959"), 951868799);
    EXPECT_EQ(ParseFactTime("20261221075213"), k20261221);
    EXPECT_EQ(FactTimeText(k20261221), "20261221075213");
    EXPECT_EQ(FactTimeText(951868799), "20000229235959");
    // Among these are a text one digit short, one a digit too long, month 13 and hour 24.
    for (const char* bad : {"", "2026122107521", "202612210752131", "20261321075213", "20261221245213",
                            "2026-12-21 07:5", "20261221075260x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ParseFactTime(bad), std::nullopt);
    }
}

} // namespace
} // namespace lumo
