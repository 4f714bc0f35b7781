// Cutting the control stream into lines and multi-line replies into one.
#include "ftp/control_line_reader.h"

#include <gtest/gtest.h>
#include <vector>

namespace lumo {
namespace {

// Lines are drained after each read, while the reader and the filter live across all reads. A
// line, or a multi-line reply, may therefore begin in one read and end in a later one.
std::vector<std::string> Replies(const std::vector<std::string>& reads) {
    ControlLineReader reader;
    MultiLineReplyFilter filter;
    std::vector<std::string> replies;
    std::string line;
    for (const std::string& read : reads) {
        reader.Append(read);
        while (reader.NextLine(line)) {
            if (filter.IsFinalLine(line))
                replies.push_back(line);
        }
    }
    return replies;
}

TEST(ControlLineReader, OnlyCrLfEndsALine) {
    // The lone \n after "a" and the lone \r after "b" stay inside the reply; just the pair at the
    // end is cut off.
    EXPECT_EQ(Replies({"220 a\nb\rc\r\n"}), std::vector<std::string>{"220 a\nb\rc"});
}

TEST(ControlLineReader, SplitAtEveryByteGivesTheSameReplies) {
    // Five lines make two replies. "230 inner" has another code and "220-again" a hyphen, so
    // neither closes the block opened by "220-Welcome"; "220 Done" does.
    const std::string stream = "220-Welcome\r\n230 inner\r\n220-again\r\n220 Done\r\n331 Password\r\n";
    const std::vector<std::string> whole = Replies({stream});
    ASSERT_EQ(whole, (std::vector<std::string>{"220 Done", "331 Password"}));
    // Both pieces are non-empty at each cut, and some cuts fall between \r and \n.
    for (std::size_t cut = 1; cut < stream.size(); ++cut)
        EXPECT_EQ(Replies({stream.substr(0, cut), stream.substr(cut)}), whole) << cut;
    std::vector<std::string> bytes;
    for (char c : stream)
        bytes.push_back(std::string(1, c));
    EXPECT_EQ(Replies(bytes), whole);
}

TEST(MultiLineReplyFilter, Rules) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> replies;
    };
    // Outside a block, a line too short to hold a code counts as a reply of its own, while an
    // empty line is dropped.
    const Case cases[] = {
        {{"230-Welcome", "230-more", "150 other code", "230 Done"}, {"230 Done"}},
        {{"2"}, {"2"}},
        {{"22"}, {"22"}},
        {{""}, {}},
        {{"230-a", "230"}, {}}, // "230" alone does not close: no blank after the code
        {{"230-a", "231 x", "230 y"}, {"230 y"}},
        {{"250 ok", "200 ok"}, {"250 ok", "200 ok"}},
    };
    for (const Case& c : cases) {
        MultiLineReplyFilter filter;
        std::vector<std::string> got;
        for (const std::string& line : c.lines) {
            if (filter.IsFinalLine(line))
                got.push_back(line);
        }
        EXPECT_EQ(got, c.replies) << c.lines.front();
    }
}

TEST(ControlLineReader, OverflowsOnlyPastTheCap) {
    ControlLineReader reader;
    std::string line;
    // The cap itself is still allowed: a line of exactly that many bytes is merely incomplete, and
    // the next byte overflows.
    reader.Append(std::string(ControlLineReader::kMaxControlLine, 'x'));
    EXPECT_FALSE(reader.NextLine(line));
    EXPECT_FALSE(reader.Overflowed());
    reader.Append("y");
    EXPECT_FALSE(reader.NextLine(line));
    EXPECT_TRUE(reader.Overflowed());
}

} // namespace
} // namespace lumo
