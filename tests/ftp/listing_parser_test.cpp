#include "ftp/listing_parser.h"
#include "ftp/server_type_names.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lumo {

// Lets a failed comparison show the whole entry.
void PrintTo(const TListingEntry& entry, std::ostream* out) {
    *out << (entry.IsDirectory ? "directory" : "file") << " {name \"" << entry.EntryName << "\", size \""
         << entry.SizeText << "\", date \"" << entry.DateText << "\"}";
}

namespace {

using enum TFTPServerType;

TListingEntry File(std::string name, std::string size, std::string date) {
    return {std::move(name), std::move(size), std::move(date), false};
}

TListingEntry Directory(std::string name, std::string size, std::string date) {
    return {std::move(name), std::move(size), std::move(date), true};
}

const std::optional<TListingEntry> Rejected = std::nullopt;

// Leftovers of an earlier line, so a field that a rule forgets to write shows up.
TListingEntry StaleEntry() {
    return {"stale name", "stale size", "stale date", true};
}

void ExpectParsed(TFTPServerType serverType, const std::string& line,
                  const std::optional<TListingEntry>& expected, TListingEntry& entry) {
    const bool accepted = ParseListingLine(serverType, line, entry);
    ASSERT_EQ(accepted, expected.has_value());
    if (expected) {
        EXPECT_EQ(entry, *expected);
    }
}

const std::string UnixFileLine = "-rw-r--r-- 1 owner group 10 Jan 5 12:00 same.txt";
const std::string UnixPrefix = "-rw-r--r-- 1 owner group 10 Jan 5 12:00 ";

struct TLineCase {
    std::string Id;
    TFTPServerType ServerType;
    std::string Line;
    std::optional<TListingEntry> Expected;
};

std::vector<TLineCase> LineCases() {
    const TListingEntry sameFile = File("same.txt", "10", "Jan 5 12:00");
    return {
        // UNIX rule
        {"unix_directory_inner_space_kept", ftpstUNIX,
         "drwxr-xr-x   2 owner    group         512 Jan  5 12:00 my dir",
         Directory("my dir", "512", "Jan 5 12:00")},
        {"unix_file_with_year", ftpstUNIX, "-rw-r--r--   1 owner    group        1234 Mar 14  1997 notes.txt",
         File("notes.txt", "1234", "Mar 14 1997")},
        {"unix_link_is_directory_with_target", ftpstUNIX,
         "lrwxrwxrwx   1 owner    group           7 Jan  5 12:00 bin -> usr/bin",
         Directory("bin -> usr/bin", "7", "Jan 5 12:00")},
        {"unix_f_is_file", ftpstUNIX, "frw-r--r-- 1 owner group 10 Feb 2 09:30 plain",
         File("plain", "10", "Feb 2 09:30")},
        {"unix_total_rejected", ftpstUNIX, "total 24", Rejected},
        {"unix_block_device_rejected", ftpstUNIX, "brw-rw---- 1 root disk 8, 0 Jan 5 12:00 sda", Rejected},
        {"unix_char_device_rejected", ftpstUNIX, "crw-rw-rw- 1 root tty 5, 0 Jan 5 12:00 tty", Rejected},
        {"unix_pipe_rejected", ftpstUNIX, "prw-r--r-- 1 owner group 0 Jan 5 12:00 fifo", Rejected},
        {"unix_socket_rejected", ftpstUNIX, "srwxrwxrwx 1 owner group 0 Jan 5 12:00 sock", Rejected},
        {"unix_empty_line_rejected", ftpstUNIX, "", Rejected},
        {"unix_leading_space_rejected", ftpstUNIX, " drwxr-xr-x 2 owner group 512 Jan 5 12:00 dir", Rejected},
        {"unix_upper_case_type_rejected", ftpstUNIX, "Drwxr-xr-x 2 owner group 512 Jan 5 12:00 dir",
         Rejected},
        {"unix_one_field_rejected", ftpstUNIX, "drwxr-xr-x", Rejected},
        {"unix_two_fields_rejected", ftpstUNIX, "-rw-r--r-- 1", Rejected},
        {"unix_two_fields_and_space_accepted_empty", ftpstUNIX, "-rw-r--r-- 1 ", File("", "", "  ")},
        {"unix_eight_fields_empty_name", ftpstUNIX, "-rw-r--r-- 1 owner group 10 Jan 5 12:00",
         File("", "10", "Jan 5 ")},
        {"unix_eight_fields_and_space_empty_name", ftpstUNIX, UnixPrefix, File("", "10", "Jan 5 12:00")},
        {"unix_name_inner_and_trailing_spaces_kept", ftpstUNIX, UnixPrefix + "a  b  ",
         File("a  b  ", "10", "Jan 5 12:00")},
        {"unix_spaces_before_name_dropped", ftpstUNIX, UnixPrefix + "    name",
         File("name", "10", "Jan 5 12:00")},
        {"unix_tab_is_not_a_separator", ftpstUNIX, "-rw-r--r--\t1 owner group 10 Jan 5 12:00 x y",
         File("y", "Jan", "5 12:00 x")},
        {"unix_bracket_attributes", ftpstUNIX, "d [RWCEAFMS] owner 512 Jan 16 18:53 x projects",
         Directory("projects", "512", "Jan 16 18:53")},
        {"unix_bracket_inside_field_one_ignored", ftpstUNIX, "-rw-r--r-- x[1 owner group 10 Jan 5 12:00 f",
         File("f", "10", "Jan 5 12:00")},
        {"unix_name_of_999_kept", ftpstUNIX, UnixPrefix + std::string(999, 'n'),
         File(std::string(999, 'n'), "10", "Jan 5 12:00")},
        {"unix_name_cut_at_999", ftpstUNIX, UnixPrefix + std::string(999, 'n') + "cut",
         File(std::string(999, 'n'), "10", "Jan 5 12:00")},
        {"default_uses_unix_rule", ftpstDefault, UnixFileLine, sameFile},
        {"ultrix_uses_unix_rule", ftpstULTRIX, UnixFileLine, sameFile},
        {"u5000_uses_unix_rule", ftpstU5000, UnixFileLine, sameFile},
        {"sintftpd_uses_unix_rule", ftpstSINTFTPD, UnixFileLine, sameFile},

        // VMS rule
        {"vms_ucx_subdirectory", ftpstVmsUcx,
         "SUBDIR.DIR;1          1  5-JAN-1998 12:00:00 [GROUP,OWNER] (RWE,RWE,RE,E)",
         Directory("SUBDIR", "1", "5-JAN-1998 12:00:00")},
        {"vms_multinet_file_blocks", ftpstVmsMultinet,
         "README.TXT;3   12/24  5-JAN-1998 12:00:00 [GROUP,OWNER] (RWED,RWED,RE,)",
         File("README.TXT", "12/24", "5-JAN-1998 12:00:00")},
        {"vms_lower_case_dir_is_file", ftpstVmsUcx, "subdir.dir;1 1 5-JAN-1998 12:00:00 [G,O] (RWE,RWE,RE,E)",
         File("subdir.dir", "1", "5-JAN-1998 12:00:00")},
        {"vms_dir_anywhere_in_name", ftpstVmsUcx, "A.DIRX;1 1 5-JAN-1998 12:00:00 [G,O] (RWE,RWE,RE,E)",
         Directory("A", "1", "5-JAN-1998 12:00:00")},
        {"vms_cut_before_first_dir", ftpstVmsMultinet, "X.DIR.DIR;1 1 5-JAN-1998 12:00:00 [G,O] (RWE)",
         Directory("X", "1", "5-JAN-1998 12:00:00")},
        {"vms_header_rejected", ftpstVmsUcx, "Directory DISK$USER:[GROUP.OWNER]", Rejected},
        {"vms_trailer_rejected", ftpstVmsUcx, "Total of 3 files, 25/72 blocks.", Rejected},
        {"vms_blank_line_rejected", ftpstVmsMultinet, "", Rejected},
        {"vms_name_only_line_waits", ftpstVmsUcx, "AVERYLONGFILENAMEINDEED.TXT;12", Rejected},
        {"vms_leading_space_line_waits", ftpstVmsUcx, " A.TXT;1 2 5-JAN-1998 12:00:00 ", Rejected},
        {"vms_name_without_version_is_empty", ftpstVmsUcx, "README.TXT 3;1 5-JAN-1998 12:00:00 [G,O]",
         File("", "3;1", "5-JAN-1998 12:00:00")},
        {"vms_last_field_ends_line", ftpstVmsMultinet, "A.TXT;1 2 5-JAN-1998 12:00:00",
         File("A.TXT", "2", "5-JAN-1998 ")},

        // VM rule
        {"vm_file", ftpstVM,
         "PROFILE  EXEC     V         72         12          1 1998-01-05 12:00:00 USER01",
         File("PROFILE.EXEC", "72", "1998-01-05 12:00:00")},
        {"vm_last_field_ends_line", ftpstVM, "PROFILE EXEC V 72 12 1 1998-01-05 12:00:00",
         File("PROFILE.EXEC", "72", "1998-01-05 ")},
        {"vm_empty_line_is_entry", ftpstVM, "", File(".", "", " ")},
        {"vm_rejects_nothing", ftpstVM, "total 24", File("total.", "", " ")},

        // VM/VPS rule
        {"vmvps_entry_date_fields_swapped", ftpstVMVPS, "A1 MYDATA 120 F 80 00 12:00 01/05/98 ",
         File(".MYDATA", "120", "01/05/98 12:00")},
        {"vmvps_equals_rejected", ftpstVMVPS, "A1 MY=DATA 120 F 80 00 12:00 01/05/98 ", Rejected},
        {"vmvps_totals_rejected", ftpstVMVPS, "   totals: 120 tracks", Rejected},
        {"vmvps_rf_trks_rejected", ftpstVMVPS, "VOLUME VPS001 rf trks 20 ", Rejected},
        {"vmvps_track_limit_rejected", ftpstVMVPS, "track limit 500 ", Rejected},
        {"vmvps_totals_case_sensitive", ftpstVMVPS, "A1 Totals: 120 F 80 00 12:00 01/05/98 ",
         File(".Totals:", "120", "01/05/98 12:00")},
        {"vmvps_track_limit_case_sensitive", ftpstVMVPS, "A1 Track Limit F 80 00 12:00 01/05/98 ",
         File(".Track", "Limit", "01/05/98 12:00")},
        {"vmvps_rf_trks_needs_leading_space", ftpstVMVPS, "rf trks 1 2 3 4 5 6 ", File(".trks", "1", "6 5")},

        // Types that accept nothing
        {"autodetect_accepts_nothing", ftpstAutoDetect, UnixFileLine, Rejected},
        {"mvs_accepts_nothing", ftpstMVS, UnixFileLine, Rejected},
        {"macftpd_accepts_nothing", ftpstMacFtpd, UnixFileLine, Rejected},
        {"clix_accepts_nothing", ftpstClix, UnixFileLine, Rejected},
        {"qvt_accepts_nothing", ftpstQVT, UnixFileLine, Rejected},
        {"ncsa_accepts_nothing", ftpstNCSA, UnixFileLine, Rejected},
        {"chameleon_accepts_nothing", ftpstChameleon, UnixFileLine, Rejected},
        {"value_outside_enumeration_accepts_nothing", static_cast<TFTPServerType>(16), UnixFileLine,
         Rejected},
    };
}

class ListingLineTest : public ::testing::TestWithParam<TLineCase> {
protected:
    void SetUp() override { ClearPendingVmsLine(); }
};

TEST_P(ListingLineTest, ParsesLine) {
    TListingEntry entry = StaleEntry();
    ExpectParsed(GetParam().ServerType, GetParam().Line, GetParam().Expected, entry);
}

INSTANTIATE_TEST_SUITE_P(Lines, ListingLineTest, ::testing::ValuesIn(LineCases()),
                         [](const auto& info) { return info.param.Id; });

// Lines parsed one after another through one entry, as the callers do.
struct TStep {
    TFTPServerType ServerType;
    std::string Line;
    std::optional<TListingEntry> Expected;
};

struct TSequenceCase {
    std::string Id;
    std::vector<TStep> Steps;
};

const std::string VmsHeader = "Directory DISK$USER:[GROUP]";
const std::string VmsFileLine = "A.TXT;1 2 5-JAN-1998 12:00:00 [G,O] (RWED,RWED,RE,)";
const std::string VmsTrailer = "Total of 2 files, 4/6 blocks.";
const std::string LongNameLine = "AVERYLONGFILENAMEINDEED.TXT;12";
const std::string DetailsLine = "                     10  5-JAN-1998 12:00:00 [GROUP,OWNER] (RWED,RWED,RE,)";

std::vector<TSequenceCase> SequenceCases() {
    const TListingEntry vmsFile = File("A.TXT", "2", "5-JAN-1998 12:00:00");
    const TListingEntry longNameFile = File("AVERYLONGFILENAMEINDEED.TXT", "10", "5-JAN-1998 12:00:00");
    const std::string bFileLine = "B.TXT;1 3 5-JAN-1998 12:00:00 ";
    const TListingEntry bFile = File("B.TXT", "3", "5-JAN-1998 12:00:00");
    return {
        {"vms_name_line_then_details",
         {{ftpstVmsUcx, LongNameLine, Rejected},
          {ftpstVmsUcx, DetailsLine, longNameFile},
          {ftpstVmsUcx, VmsFileLine, vmsFile}}},
        {"vms_name_waits_for_one_line_only",
         {{ftpstVmsMultinet, LongNameLine, Rejected},
          {ftpstVmsMultinet, "", Rejected},
          {ftpstVmsMultinet, DetailsLine, Rejected},
          {ftpstVmsMultinet, VmsFileLine, vmsFile}}},
        // The trailer reads as the waiting name's details and ends the wait.
        {"vms_trailer_after_waiting_name",
         {{ftpstVmsUcx, LongNameLine, Rejected},
          {ftpstVmsUcx, VmsTrailer, File("AVERYLONGFILENAMEINDEED.TXT", "of", "2 files,")},
          {ftpstVmsUcx, VmsFileLine, vmsFile}}},
        {"vms_name_waits_into_next_pass",
         {{ftpstVmsMultinet, VmsHeader, Rejected},
          {ftpstVmsMultinet, "", Rejected},
          {ftpstVmsMultinet, VmsFileLine, vmsFile},
          {ftpstVmsMultinet, LongNameLine, Rejected},
          // The second pass over the same lines starts with the name still waiting.
          {ftpstVmsMultinet, VmsHeader, File("AVERYLONGFILENAMEINDEED.TXT", "", " ")},
          {ftpstVmsMultinet, "", Rejected},
          {ftpstVmsMultinet, VmsFileLine, vmsFile},
          {ftpstVmsMultinet, LongNameLine, Rejected}}},
        {"vms_name_waits_across_other_types",
         {{ftpstVmsUcx, LongNameLine, Rejected},
          {ftpstUNIX, UnixFileLine, File("same.txt", "10", "Jan 5 12:00")},
          {ftpstMVS, VmsFileLine, Rejected},
          {ftpstVM, "PROFILE EXEC V 72 12 1 1998-01-05 12:00:00 ",
           File("PROFILE.EXEC", "72", "1998-01-05 12:00:00")},
          {ftpstVMVPS, "totals: 3", Rejected},
          {ftpstVmsMultinet, DetailsLine, longNameFile}}},
        // The combined text still has no name; it is dropped so the lines after it parse again.
        {"vms_leading_space_line_takes_next_line_only",
         {{ftpstVmsUcx, " A.TXT;1 2 5-JAN-1998 12:00:00 ", Rejected},
          {ftpstVmsUcx, bFileLine, Rejected},
          {ftpstVmsUcx, bFileLine, bFile},
          {ftpstVmsUcx, VmsTrailer, Rejected}}},
    };
}

class ListingSequenceTest : public ::testing::TestWithParam<TSequenceCase> {
protected:
    void SetUp() override { ClearPendingVmsLine(); }
};

TEST_P(ListingSequenceTest, ParsesLinesInOrder) {
    TListingEntry entry = StaleEntry();
    const std::vector<TStep>& steps = GetParam().Steps;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        SCOPED_TRACE("line " + std::to_string(index + 1) + ": \"" + steps[index].Line + "\"");
        ExpectParsed(steps[index].ServerType, steps[index].Line, steps[index].Expected, entry);
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ListingSequenceTest, ::testing::ValuesIn(SequenceCases()),
                         [](const auto& info) { return info.param.Id; });

TEST(PendingVmsLineTest, ClearDropsWaitingName) {
    TListingEntry entry;
    ClearPendingVmsLine();
    ASSERT_FALSE(ParseListingLine(ftpstVmsUcx, LongNameLine, entry));
    ClearPendingVmsLine();
    ASSERT_TRUE(ParseListingLine(ftpstVmsUcx, VmsFileLine, entry));
    EXPECT_EQ(entry, File("A.TXT", "2", "5-JAN-1998 12:00:00"));
}

struct TNameCase {
    TFTPServerType ServerType;
    std::string Name;
};

class ServerTypeNameTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(ServerTypeNameTest, NameRoundTrips) {
    EXPECT_EQ(ServerTypeName(GetParam().ServerType), GetParam().Name);
    EXPECT_EQ(ServerTypeFromName(GetParam().Name), GetParam().ServerType);
}

INSTANTIATE_TEST_SUITE_P(
    AllTypes, ServerTypeNameTest,
    ::testing::Values(TNameCase{ftpstDefault, "Default"}, TNameCase{ftpstAutoDetect, "AutoDetect"},
                      TNameCase{ftpstUNIX, "UNIX"}, TNameCase{ftpstULTRIX, "ULTRIX"},
                      TNameCase{ftpstU5000, "U5000"}, TNameCase{ftpstSINTFTPD, "SINTFTPD"},
                      TNameCase{ftpstVmsMultinet, "VmsMultinet"}, TNameCase{ftpstVmsUcx, "VmsUcx"},
                      TNameCase{ftpstMVS, "MVS"}, TNameCase{ftpstMacFtpd, "MacFtpd"},
                      TNameCase{ftpstClix, "Clix"}, TNameCase{ftpstQVT, "QVT"}, TNameCase{ftpstNCSA, "NCSA"},
                      TNameCase{ftpstChameleon, "Chameleon"}, TNameCase{ftpstVM, "VM"},
                      TNameCase{ftpstVMVPS, "VMVPS"}),
    [](const auto& info) { return info.param.Name; });

struct TLookupCase {
    std::string Name;
    std::optional<TFTPServerType> Expected;
};

class ServerTypeLookupTest : public ::testing::TestWithParam<TLookupCase> {};

TEST_P(ServerTypeLookupTest, FindsTypeIgnoringCase) {
    EXPECT_EQ(ServerTypeFromName(GetParam().Name), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ServerTypeLookupTest,
    ::testing::Values(TLookupCase{"unix", ftpstUNIX}, TLookupCase{"vmsmultinet", ftpstVmsMultinet},
                      TLookupCase{"VMSUCX", ftpstVmsUcx}, TLookupCase{"vm", ftpstVM},
                      TLookupCase{"vmvps", ftpstVMVPS}, TLookupCase{"mvs", ftpstMVS},
                      TLookupCase{"autoDETECT", ftpstAutoDetect}, TLookupCase{"", std::nullopt},
                      TLookupCase{"ftpstUNIX", std::nullopt}, TLookupCase{"unix ", std::nullopt},
                      TLookupCase{"VM/VPS", std::nullopt}, TLookupCase{"vmv", std::nullopt}));

TEST(ServerTypeNameOutsideEnumerationTest, HasNoName) {
    EXPECT_EQ(ServerTypeName(static_cast<TFTPServerType>(16)), "");
    EXPECT_EQ(ServerTypeName(static_cast<TFTPServerType>(-1)), "");
}

} // namespace
} // namespace lumo
