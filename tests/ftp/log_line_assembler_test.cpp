// Received control text cut into whole lines for the log.
#include "ftp/log_line_assembler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumo {
namespace {

using Lines = std::vector<std::string>;

// One server text as the network might deliver it. pieces and linesPerPiece run in parallel, so an
// Append that completes no line still needs its own empty entry.
struct AssemblyCase {
    std::string id;
    std::vector<std::string> pieces;
    std::vector<Lines> linesPerPiece; // what each Append returns
    std::string rest;                 // what Flush returns at the end
};

class LogLineAssemblerTest : public testing::TestWithParam<AssemblyCase> {};

TEST_P(LogLineAssemblerTest, GivesEachLineOnceWhenItIsComplete) {
    const AssemblyCase& c = GetParam();
    // The loop reads both vectors with the same index, so a row with unequal counts must stop here
    // instead of reading past the end of the shorter one.
    ASSERT_EQ(c.pieces.size(), c.linesPerPiece.size());
    LogLineAssembler assembler;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i + 1));
        // Comparing after each piece also pins when a line comes out: "220 " and "Welcome" return
        // nothing, and " here\r\n" then returns "220 Welcome here".
        EXPECT_EQ(assembler.Append(c.pieces[i]), c.linesPerPiece[i]);
    }
    EXPECT_EQ(assembler.Flush(), c.rest);
    EXPECT_EQ(assembler.Flush(), "") << "Flush empties the rest";
}

// A CR at the end of a piece is held back, because the LF that makes it a line end may open the
// next piece. A CR followed by other text stays in the line, as in "220 a\rb".
INSTANTIATE_TEST_SUITE_P(
    Pieces, LogLineAssemblerTest,
    testing::Values(
        AssemblyCase{
            "two_lines_in_one_piece", {"220 Hi\r\n331 Password\r\n"}, {{"220 Hi", "331 Password"}}, ""},
        AssemblyCase{
            "line_over_three_pieces", {"220 ", "Welcome", " here\r\n"}, {{}, {}, {"220 Welcome here"}}, ""},
        AssemblyCase{
            "cut_between_cr_and_lf", {"220 Hi\r", "\n230 In\r", "\n"}, {{}, {"220 Hi"}, {"230 In"}}, ""},
        AssemblyCase{"piece_ends_inside_the_next_line",
                     {"220 Hi\r\n33", "1 Password\r\n"},
                     {{"220 Hi"}, {"331 Password"}},
                     ""},
        AssemblyCase{"bare_lf_ends_a_line", {"220 Hi\n230 In\n"}, {{"220 Hi", "230 In"}}, ""},
        AssemblyCase{
            "empty_line_is_a_line", {"220-Hi\r\n\r\n220 Done\r\n"}, {{"220-Hi", "", "220 Done"}}, ""},
        AssemblyCase{"cr_inside_a_line_stays", {"220 a\rb\r\n"}, {{"220 a\rb"}}, ""},
        AssemblyCase{"empty_piece_gives_nothing", {"", "220 Hi\r\n", ""}, {{}, {"220 Hi"}, {}}, ""},
        AssemblyCase{"unfinished_line_waits_for_flush", {"220 Hi\r\n421 Bye"}, {{"220 Hi"}}, "421 Bye"},
        AssemblyCase{"flush_drops_a_trailing_cr", {"421 Bye\r"}, {{}}, "421 Bye"}),
    [](const auto& row) { return row.param.id; });

TEST(LogLineAssembler, CutAtEveryPositionGivesTheSameLines) {
    const std::string text = "220-Welcome\r\n220 Ready\r\n331 Password\r\n230 In\r\n";
    const Lines whole = {"220-Welcome", "220 Ready", "331 Password", "230 In"};
    // The bound is inclusive, so the first and last rounds pass an empty piece. In between, some
    // cuts fall between a CR and its LF.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        LogLineAssembler assembler;
        Lines lines = assembler.Append(text.substr(0, cut));
        const Lines rest = assembler.Append(text.substr(cut));
        // The cut decides which call returns a line, so the two results are joined before
        // comparing.
        lines.insert(lines.end(), rest.begin(), rest.end());
        EXPECT_EQ(lines, whole);
        EXPECT_EQ(assembler.Flush(), "");
    }
}

} // namespace
} // namespace lumo
