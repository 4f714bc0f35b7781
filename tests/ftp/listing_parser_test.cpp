/*
 * Checks an FTP listing parser and the names of its server types, mostly through tables whose rows
 * each become one test. Single-line rows get a new parser and an entry filled with stale text.
 * Sequence rows push several lines through one parser and one entry, because a VMS name can wait
 * inside the parser for the line that follows it. Both kinds end in ExpectParsed, so rejection and
 * comparison work the same way in each table. Two hand-written tests then pin that a waiting name
 * belongs to a single parser object, and the last tables check names against types in both
 * directions.
 */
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

// Fills the entry by position, with false for IsDirectory. The first three values are all strings,
// so swapping two of them would still compile and only show up as failing rows.
TListingEntry File(std::string name, std::string size, std::string date) {
    return {std::move(name), std::move(size), std::move(date), false};
}

// Differs from File only in the flag. It is also what the UNIX link rows expect, where the name
// keeps its target, as in "bin -> usr/bin".
TListingEntry Directory(std::string name, std::string size, std::string date) {
    return {std::move(name), std::move(size), std::move(date), true};
}

// Typed as an optional entry so that it can stand in the expected column next to File and
// Directory. It asks only that the parser return false.
const std::optional<TListingEntry> kRejected = std::nullopt;

// Leftovers of an earlier line, so a field that a rule forgets to write shows up.
TListingEntry StaleEntry() {
    // The flag starts as true, so a rule that forgets to write it fails wherever a file is
    // expected.
    return {"stale name", "stale size", "stale date", true};
}

// The entry comes in by reference and keeps what the parser wrote, so a caller can carry the
// result of one line into the next. The function has to return void because ASSERT_EQ leaves it
// with a plain return.
void ExpectParsed(ListingParser& parser, TFTPServerType serverType, const std::string& line,
                  const std::optional<TListingEntry>& expected, TListingEntry& entry) {
    const bool accepted = parser.ParseListingLine(serverType, line, entry);
    // Must agree before the entry is looked at: without the early return, a line rejected by
    // mistake would also be reported as a mismatch of leftover fields.
    ASSERT_EQ(accepted, expected.has_value());
    // After an expected rejection the entry is not compared, so the parser is free to leave it
    // untouched or half written.
    if (expected) {
        EXPECT_EQ(entry, *expected);
    }
}

// Used both for the types that read UNIX lines and for those that accept nothing, so these rows
// differ in the server type alone.
const std::string kUnixFileLine = "-rw-r--r-- 1 owner group 10 Jan 5 12:00 same.txt";
// Ends with the one space that separates the time from the name, so whatever a row appends is
// exactly the expected name: appending "    name" must keep all four spaces.
const std::string kUnixPrefix = "-rw-r--r-- 1 owner group 10 Jan 5 12:00 ";

struct LineCase {
    // Becomes the last part of the test name, so GoogleTest needs it to be unique and made of
    // letters, digits and underscores only.
    std::string id;
    TFTPServerType serverType;
    std::string line;
    // Empty when the line must be rejected.
    std::optional<TListingEntry> expected;
};

// Many rows pin where a field ends: it counts only once a space follows it. In
// vms_last_field_ends_line the time closes the line, so the expected date is "5-JAN-1998 " with
// the joining space but no time; the same line with more text after the time gives the full date.
// Date parts are joined with single spaces, so "Jan  5" in a padded column is expected as "Jan 5".
// The name length limit of 999 includes leading spaces: two spaces and 999 letters leave 997
// letters.
std::vector<LineCase> LineCases() {
    // What kUnixFileLine must give for each type that reads it by the UNIX rule.
    const TListingEntry sameFile = File("same.txt", "10", "Jan 5 12:00");
    // Some expected values look odd until the fields are counted. A UNIX line has its size in
    // field 5, its date in 6 to 8 and its name from 9 on. In unix_tab_is_not_a_separator the tab
    // glues the first two fields together, so everything moves by one: field 5 is "Jan", the date
    // is "5 12:00 x" and the name is "y". With bracket attributes the size and date are read one
    // field earlier, while the name is still the ninth. VM/VPS dates put field 8 before field 7,
    // which turns "1 2 3 4 5 6 " after "rf trks" into the date "6 5".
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
        {"unix_total_rejected", ftpstUNIX, "total 24", kRejected},
        {"unix_block_device_rejected", ftpstUNIX, "brw-rw---- 1 root disk 8, 0 Jan 5 12:00 sda", kRejected},
        {"unix_char_device_rejected", ftpstUNIX, "crw-rw-rw- 1 root tty 5, 0 Jan 5 12:00 tty", kRejected},
        {"unix_pipe_rejected", ftpstUNIX, "prw-r--r-- 1 owner group 0 Jan 5 12:00 fifo", kRejected},
        {"unix_socket_rejected", ftpstUNIX, "srwxrwxrwx 1 owner group 0 Jan 5 12:00 sock", kRejected},
        {"unix_empty_line_rejected", ftpstUNIX, "", kRejected},
        {"unix_leading_space_rejected", ftpstUNIX, " drwxr-xr-x 2 owner group 512 Jan 5 12:00 dir",
         kRejected},
        {"unix_upper_case_type_rejected", ftpstUNIX, "Drwxr-xr-x 2 owner group 512 Jan 5 12:00 dir",
         kRejected},
        {"unix_one_field_rejected", ftpstUNIX, "drwxr-xr-x", kRejected},
        {"unix_two_fields_rejected", ftpstUNIX, "-rw-r--r-- 1", kRejected},
        {"unix_two_fields_and_space_accepted_empty", ftpstUNIX, "-rw-r--r-- 1 ", File("", "", "  ")},
        {"unix_eight_fields_empty_name", ftpstUNIX, "-rw-r--r-- 1 owner group 10 Jan 5 12:00",
         File("", "10", "Jan 5 ")},
        {"unix_eight_fields_and_space_empty_name", ftpstUNIX, kUnixPrefix, File("", "10", "Jan 5 12:00")},
        {"unix_name_inner_and_trailing_spaces_kept", ftpstUNIX, kUnixPrefix + "a  b  ",
         File("a  b  ", "10", "Jan 5 12:00")},
        {"unix_spaces_before_name_kept", ftpstUNIX, kUnixPrefix + "    name",
         File("    name", "10", "Jan 5 12:00")},
        {"unix_name_of_spaces_only", ftpstUNIX, kUnixPrefix + "  ", File("  ", "10", "Jan 5 12:00")},
        {"unix_padded_columns_leading_space_name", ftpstUNIX,
         "drwxr-xr-x    2 1000     1000         4096 Jan 05  2021  lead dir",
         Directory(" lead dir", "4096", "Jan 05 2021")},
        {"unix_link_with_leading_space", ftpstUNIX, "lrwxrwxrwx 1 owner group 7 Jan 5 12:00  a -> b",
         Directory(" a -> b", "7", "Jan 5 12:00")},
        {"unix_leading_spaces_count_toward_999", ftpstUNIX, kUnixPrefix + "  " + std::string(999, 'n'),
         File("  " + std::string(997, 'n'), "10", "Jan 5 12:00")},
        {"unix_tab_is_not_a_separator", ftpstUNIX, "-rw-r--r--\t1 owner group 10 Jan 5 12:00 x y",
         File("y", "Jan", "5 12:00 x")},
        {"unix_bracket_attributes", ftpstUNIX, "d [RWCEAFMS] owner 512 Jan 16 18:53 x projects",
         Directory("projects", "512", "Jan 16 18:53")},
        {"unix_bracket_inside_field_one_ignored", ftpstUNIX, "-rw-r--r-- x[1 owner group 10 Jan 5 12:00 f",
         File("f", "10", "Jan 5 12:00")},
        {"unix_name_of_999_kept", ftpstUNIX, kUnixPrefix + std::string(999, 'n'),
         File(std::string(999, 'n'), "10", "Jan 5 12:00")},
        {"unix_name_cut_at_999", ftpstUNIX, kUnixPrefix + std::string(999, 'n') + "cut",
         File(std::string(999, 'n'), "10", "Jan 5 12:00")},
        {"default_uses_unix_rule", ftpstDefault, kUnixFileLine, sameFile},
        {"ultrix_uses_unix_rule", ftpstULTRIX, kUnixFileLine, sameFile},
        {"u5000_uses_unix_rule", ftpstU5000, kUnixFileLine, sameFile},
        {"sintftpd_uses_unix_rule", ftpstSINTFTPD, kUnixFileLine, sameFile},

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
        {"vms_header_rejected", ftpstVmsUcx, "Directory DISK$USER:[GROUP.OWNER]", kRejected},
        {"vms_trailer_rejected", ftpstVmsUcx, "Total of 3 files, 25/72 blocks.", kRejected},
        {"vms_blank_line_rejected", ftpstVmsMultinet, "", kRejected},
        {"vms_name_only_line_waits", ftpstVmsUcx, "AVERYLONGFILENAMEINDEED.TXT;12", kRejected},
        {"vms_leading_space_line_waits", ftpstVmsUcx, " A.TXT;1 2 5-JAN-1998 12:00:00 ", kRejected},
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
        {"vmvps_equals_rejected", ftpstVMVPS, "A1 MY=DATA 120 F 80 00 12:00 01/05/98 ", kRejected},
        {"vmvps_totals_rejected", ftpstVMVPS, "   totals: 120 tracks", kRejected},
        {"vmvps_rf_trks_rejected", ftpstVMVPS, "VOLUME VPS001 rf trks 20 ", kRejected},
        {"vmvps_track_limit_rejected", ftpstVMVPS, "track limit 500 ", kRejected},
        {"vmvps_totals_case_sensitive", ftpstVMVPS, "A1 Totals: 120 F 80 00 12:00 01/05/98 ",
         File(".Totals:", "120", "01/05/98 12:00")},
        {"vmvps_track_limit_case_sensitive", ftpstVMVPS, "A1 Track Limit F 80 00 12:00 01/05/98 ",
         File(".Track", "Limit", "01/05/98 12:00")},
        {"vmvps_rf_trks_needs_leading_space", ftpstVMVPS, "rf trks 1 2 3 4 5 6 ", File(".trks", "1", "6 5")},

        // DOS rule (Windows servers), and the UNIX rule for the lines of a server set to list that way
        {"dos_directory", ftpstWindowsNT, "12-20-26  11:21PM       <DIR>          name",
         Directory("name", "", "12-20-26 11:21PM")},
        {"dos_file_inner_and_trailing_spaces_kept", ftpstWindowsNT,
         "12-20-26  11:21PM              1234 file one.txt  ",
         File("file one.txt  ", "1234", "12-20-26 11:21PM")},
        {"dos_directory_name_with_spaces", ftpstWindowsNT,
         "01-05-98  09:05AM       <DIR>          My  Documents",
         Directory("My  Documents", "", "01-05-98 09:05AM")},
        {"dos_four_digit_year_24_hour_time", ftpstWindowsNT, "12-20-2026  23:21                 0 empty.bin",
         File("empty.bin", "0", "12-20-2026 23:21")},
        {"dos_size_beyond_32_bits", ftpstWindowsNT, "03-01-24  12:00AM       5368709120 big.iso",
         File("big.iso", "5368709120", "03-01-24 12:00AM")},
        {"dos_tab_is_part_of_the_name", ftpstWindowsNT, "03-01-24  12:00AM 5 a\tb",
         File("a\tb", "5", "03-01-24 12:00AM")},
        {"dos_no_name_rejected", ftpstWindowsNT, "12-20-26  11:21PM       <DIR>          ", kRejected},
        {"dos_no_name_nor_space_rejected", ftpstWindowsNT, "12-20-26  11:21PM       <DIR>", kRejected},
        {"dos_size_not_a_number_rejected", ftpstWindowsNT, "12-20-26  11:21PM  12k name", kRejected},
        {"dos_date_with_slashes_rejected", ftpstWindowsNT, "12/20/26  11:21PM  12 name", kRejected},
        {"dos_three_digit_year_rejected", ftpstWindowsNT, "12-20-202  11:21PM  12 name", kRejected},
        {"dos_time_without_colon_rejected", ftpstWindowsNT, "12-20-26  1121PM  12 name", kRejected},
        {"dos_time_with_other_suffix_rejected", ftpstWindowsNT, "12-20-26  11:21XM  12 name", kRejected},
        {"dos_leading_space_rejected", ftpstWindowsNT, " 12-20-26  11:21PM  12 name", kRejected},
        {"dos_summary_rejected", ftpstWindowsNT, "               3 File(s)          1,234 bytes", kRejected},
        {"dos_empty_line_rejected", ftpstWindowsNT, "", kRejected},
        {"windows_unix_style_uses_unix_rule", ftpstWindowsNT, kUnixFileLine, sameFile},
        {"windows_unix_style_total_rejected", ftpstWindowsNT, "total 24", kRejected},
        {"unix_reads_no_dos_line", ftpstUNIX, "12-20-26  11:21PM              1234 file.txt", kRejected},
        {"default_reads_no_dos_line", ftpstDefault, "12-20-26  11:21PM       <DIR>          name", kRejected},

        // Types that accept nothing
        {"autodetect_accepts_nothing", ftpstAutoDetect, kUnixFileLine, kRejected},
        {"mvs_accepts_nothing", ftpstMVS, kUnixFileLine, kRejected},
        {"macftpd_accepts_nothing", ftpstMacFtpd, kUnixFileLine, kRejected},
        {"clix_accepts_nothing", ftpstClix, kUnixFileLine, kRejected},
        {"qvt_accepts_nothing", ftpstQVT, kUnixFileLine, kRejected},
        {"ncsa_accepts_nothing", ftpstNCSA, kUnixFileLine, kRejected},
        {"chameleon_accepts_nothing", ftpstChameleon, kUnixFileLine, kRejected},
        {"value_outside_enumeration_accepts_nothing", static_cast<TFTPServerType>(17), kUnixFileLine,
         kRejected},
    };
}

class ListingLineTest : public ::testing::TestWithParam<LineCase> {};

// A parser per row keeps a name left waiting by one VMS row from swallowing the line of another.
// The rows named as waiting can only show the rejection here; the sequences show that the name was
// really held.
TEST_P(ListingLineTest, ParsesLine) {
    ListingParser parser;
    TListingEntry entry = StaleEntry();
    ExpectParsed(parser, GetParam().serverType, GetParam().line, GetParam().expected, entry);
}

// ValuesIn copies the rows, so the temporary vector may go away. The id completes the test name,
// for example Lines/ListingLineTest.ParsesLine/unix_total_rejected, which can be used as a filter.
INSTANTIATE_TEST_SUITE_P(Lines, ListingLineTest, ::testing::ValuesIn(LineCases()),
                         [](const auto& row) { return row.param.id; });

// Lines parsed one after another in one pass, through one entry, as the callers do.
struct Step {
    // Set per step rather than per sequence, so that one pass can mix types; the row
    // vms_name_waits_across_other_types depends on it.
    TFTPServerType serverType;
    std::string line;
    // A rejection here covers two outcomes that the return value does not tell apart: the line was
    // dropped, or its name is now held. The steps after it show which one happened.
    std::optional<TListingEntry> expected;
};

struct SequenceCase {
    std::string id;
    // Order matters, since a step may depend on a name held by the step before it.
    std::vector<Step> steps;
};

// Rejected while no name is waiting, but taken in as details when one is, so the same text has
// different expected results within one sequence.
const std::string kVmsHeader = "Directory DISK$USER:[GROUP]";
const std::string kVmsFileLine = "A.TXT;1 2 5-JAN-1998 12:00:00 [G,O] (RWED,RWED,RE,)";
// Holds no semicolon, so on its own it is rejected and does not wait: a file line that follows a
// rejected one must still parse.
const std::string kVmsTrailer = "Total of 2 files, 4/6 blocks.";
// Has no space, so its first field never ends. The parser must return false, keep the name and
// finish the entry with the next VMS line.
const std::string kLongNameLine = "AVERYLONGFILENAMEINDEED.TXT;12";
// The leading spaces end the held name when this line is added to it, which makes "10" the second
// field and so the size. With no name waiting, the line is rejected and must not start a wait of
// its own.
const std::string kDetailsLine = "                     10  5-JAN-1998 12:00:00 [GROUP,OWNER] (RWED,RWED,RE,)";

// The expected entries follow from the next line being added straight onto the held one, with no
// space between. For the trailer this gives "AVERYLONGFILENAMEINDEED.TXT;12Total of 2 files, ...":
// the name stops at the semicolon, so "Total" disappears with the version, "of" becomes the size
// and "2 files," the date. Both VMS types must share the held name, as one sequence stores it
// under ftpstVmsUcx and completes it under ftpstVmsMultinet.
std::vector<SequenceCase> SequenceCases() {
    const TListingEntry vmsFile = File("A.TXT", "2", "5-JAN-1998 12:00:00");
    const TListingEntry longNameFile = File("AVERYLONGFILENAMEINDEED.TXT", "10", "5-JAN-1998 12:00:00");
    // The trailing space is needed to end the time field; without it the expected date would lack
    // the time. The sequence that uses this line sends it twice: the first copy is lost to the
    // waiting text, and the second must parse normally.
    const std::string bFileLine = "B.TXT;1 3 5-JAN-1998 12:00:00 ";
    const TListingEntry bFile = File("B.TXT", "3", "5-JAN-1998 12:00:00");
    return {
        {"vms_name_line_then_details",
         {{ftpstVmsUcx, kLongNameLine, kRejected},
          {ftpstVmsUcx, kDetailsLine, longNameFile},
          {ftpstVmsUcx, kVmsFileLine, vmsFile}}},
        {"vms_name_waits_for_one_line_only",
         {{ftpstVmsMultinet, kLongNameLine, kRejected},
          {ftpstVmsMultinet, "", kRejected},
          {ftpstVmsMultinet, kDetailsLine, kRejected},
          {ftpstVmsMultinet, kVmsFileLine, vmsFile}}},
        // The trailer reads as the waiting name's details and ends the wait.
        {"vms_trailer_after_waiting_name",
         {{ftpstVmsUcx, kLongNameLine, kRejected},
          {ftpstVmsUcx, kVmsTrailer, File("AVERYLONGFILENAMEINDEED.TXT", "of", "2 files,")},
          {ftpstVmsUcx, kVmsFileLine, vmsFile}}},
        // Within a pass, a name still waiting takes the next line in, whatever it is.
        {"vms_name_waiting_takes_the_header_that_follows",
         {{ftpstVmsMultinet, kVmsHeader, kRejected},
          {ftpstVmsMultinet, "", kRejected},
          {ftpstVmsMultinet, kVmsFileLine, vmsFile},
          {ftpstVmsMultinet, kLongNameLine, kRejected},
          {ftpstVmsMultinet, kVmsHeader, File("AVERYLONGFILENAMEINDEED.TXT", "", " ")},
          {ftpstVmsMultinet, "", kRejected}}},
        {"vms_name_waits_across_other_types",
         {{ftpstVmsUcx, kLongNameLine, kRejected},
          {ftpstUNIX, kUnixFileLine, File("same.txt", "10", "Jan 5 12:00")},
          {ftpstMVS, kVmsFileLine, kRejected},
          {ftpstVM, "PROFILE EXEC V 72 12 1 1998-01-05 12:00:00 ",
           File("PROFILE.EXEC", "72", "1998-01-05 12:00:00")},
          {ftpstVMVPS, "totals: 3", kRejected},
          {ftpstVmsMultinet, kDetailsLine, longNameFile}}},
        // The combined text still has no name; it is dropped so the lines after it parse again.
        {"vms_leading_space_line_takes_next_line_only",
         {{ftpstVmsUcx, " A.TXT;1 2 5-JAN-1998 12:00:00 ", kRejected},
          {ftpstVmsUcx, bFileLine, kRejected},
          {ftpstVmsUcx, bFileLine, bFile},
          {ftpstVmsUcx, kVmsTrailer, kRejected}}},
    };
}

class ListingSequenceTest : public ::testing::TestWithParam<SequenceCase> {};

// The caller supplies the parser, and so decides whether a name may already be waiting when the
// pass begins. The entry is made once and reused, so an accepted line must overwrite everything
// the previous one left.
void ExpectPass(ListingParser& parser, const std::vector<Step>& steps) {
    TListingEntry entry = StaleEntry();
    for (std::size_t index = 0; index < steps.size(); ++index) {
        // Failures are reported from inside ExpectParsed, at the same place for each step, so this
        // trace is what tells them apart. Lines are counted from 1 in the message.
        SCOPED_TRACE("line " + std::to_string(index + 1) + ": \"" + steps[index].line + "\"");
        // A failed assertion leaves only ExpectParsed, so the loop goes on. Later failures in the
        // same sequence may simply follow from the first one.
        ExpectParsed(parser, steps[index].serverType, steps[index].line, steps[index].expected, entry);
    }
}

TEST_P(ListingSequenceTest, ParsesLinesInOrder) {
    ListingParser parser;
    ExpectPass(parser, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ListingSequenceTest, ::testing::ValuesIn(SequenceCases()),
                         [](const auto& row) { return row.param.id; });

// A name left waiting at the end of one pass (a listing, or the window's pass over its stored lines)
// never reaches the next pass: each starts with a parser of its own.
TEST(ListingParserPassTest, EachPassStartsWithoutTheNameTheLastOneLeftWaiting) {
    const std::vector<Step> pass = {
        {ftpstVmsMultinet, kVmsHeader, kRejected},
        {ftpstVmsMultinet, "", kRejected},
        {ftpstVmsMultinet, kVmsFileLine, File("A.TXT", "2", "5-JAN-1998 12:00:00")},
        {ftpstVmsMultinet, kLongNameLine, kRejected}};
    // Still alive, and still holding its name, while the second parser runs, so a name kept in
    // storage shared between parsers would be noticed.
    ListingParser first;
    {
        // The enclosing block ends this trace, so failures of the second pass do not carry both
        // labels.
        SCOPED_TRACE("first pass");
        ExpectPass(first, pass);
    }
    ListingParser second;
    SCOPED_TRACE("second pass over the same lines");
    ExpectPass(second, pass);
}

// Two callers at once (the engine receiving a listing, the window redrawing the last one) keep their
// waiting names apart.
TEST(ListingParserPassTest, PassesKeepTheirWaitingNamesApart) {
    ListingParser engine;
    ListingParser window;
    // One entry serves both parsers; this is fine because each result is compared before the next
    // line is parsed.
    TListingEntry entry;
    // Has to be fatal, since the steps below mean nothing unless this parser has a name waiting.
    ASSERT_FALSE(engine.ParseListingLine(ftpstVmsUcx, kLongNameLine, entry));
    // With a shared waiting name, this line would be added to the long one and the entry would
    // come back as AVERYLONGFILENAMEINDEED.TXT instead of A.TXT.
    ASSERT_TRUE(window.ParseListingLine(ftpstVmsUcx, kVmsFileLine, entry));
    EXPECT_EQ(entry, File("A.TXT", "2", "5-JAN-1998 12:00:00"));
    // Shows the other direction: the complete line read by the second parser must not have used up
    // or cleared the name held by the first.
    ASSERT_TRUE(engine.ParseListingLine(ftpstVmsUcx, kDetailsLine, entry));
    EXPECT_EQ(entry, File("AVERYLONGFILENAMEINDEED.TXT", "10", "5-JAN-1998 12:00:00"));
}

struct NameCase {
    TFTPServerType serverType;
    std::string name;
};

class ServerTypeNameTest : public ::testing::TestWithParam<NameCase> {};

// The same spelling must work both ways, so a name written out from a type can be read back to
// that type.
TEST_P(ServerTypeNameTest, NameRoundTrips) {
    EXPECT_EQ(ServerTypeName(GetParam().serverType), GetParam().name);
    // The lookup yields an optional, and an empty one never equals a type, so an unknown name
    // fails here without a separate check.
    EXPECT_EQ(ServerTypeFromName(GetParam().name), GetParam().serverType);
}

// The list is written by hand, so a new server type is covered only once it gets a row. The name
// doubles as the test name and must therefore keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, ServerTypeNameTest,
    ::testing::Values(NameCase{ftpstDefault, "Default"}, NameCase{ftpstAutoDetect, "AutoDetect"},
                      NameCase{ftpstUNIX, "UNIX"}, NameCase{ftpstULTRIX, "ULTRIX"},
                      NameCase{ftpstU5000, "U5000"}, NameCase{ftpstSINTFTPD, "SINTFTPD"},
                      NameCase{ftpstVmsMultinet, "VmsMultinet"}, NameCase{ftpstVmsUcx, "VmsUcx"},
                      NameCase{ftpstMVS, "MVS"}, NameCase{ftpstMacFtpd, "MacFtpd"},
                      NameCase{ftpstClix, "Clix"}, NameCase{ftpstQVT, "QVT"}, NameCase{ftpstNCSA, "NCSA"},
                      NameCase{ftpstChameleon, "Chameleon"}, NameCase{ftpstVM, "VM"},
                      NameCase{ftpstVMVPS, "VMVPS"}, NameCase{ftpstWindowsNT, "WindowsNT"}),
    [](const auto& row) { return row.param.name; });

struct LookupCase {
    std::string name;
    // Empty when the text must match no type.
    std::optional<TFTPServerType> expected;
};

class ServerTypeLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ServerTypeLookupTest, FindsTypeIgnoringCase) {
    EXPECT_EQ(ServerTypeFromName(GetParam().name), GetParam().expected);
}

// Only the case of letters may differ; the whole text has to match. "vmv" is longer than "VM" and
// shorter than "VMVPS" and must find neither, while "vm" must find its own type although other
// names begin with it. Trailing spaces are not trimmed, and the enumerator's "ftpst" prefix is not
// part of the name.
INSTANTIATE_TEST_SUITE_P(
    Names, ServerTypeLookupTest,
    ::testing::Values(LookupCase{"unix", ftpstUNIX}, LookupCase{"vmsmultinet", ftpstVmsMultinet},
                      LookupCase{"VMSUCX", ftpstVmsUcx}, LookupCase{"vm", ftpstVM},
                      LookupCase{"vmvps", ftpstVMVPS}, LookupCase{"mvs", ftpstMVS},
                      LookupCase{"autoDETECT", ftpstAutoDetect}, LookupCase{"windowsnt", ftpstWindowsNT},
                      LookupCase{"", std::nullopt}, LookupCase{"Windows_NT", std::nullopt},
                      LookupCase{"ftpstUNIX", std::nullopt}, LookupCase{"unix ", std::nullopt},
                      LookupCase{"VM/VPS", std::nullopt}, LookupCase{"vmv", std::nullopt}));

// Probes a value on each side of the enumerators, since a lookup by position would need a bound at
// both ends. A newly added enumerator could take the value 17, and this test and the line case
// that casts 17 would then need another number.
TEST(ServerTypeNameOutsideEnumerationTest, HasNoName) {
    EXPECT_EQ(ServerTypeName(static_cast<TFTPServerType>(17)), "");
    EXPECT_EQ(ServerTypeName(static_cast<TFTPServerType>(-1)), "");
}

} // namespace
} // namespace lumo
