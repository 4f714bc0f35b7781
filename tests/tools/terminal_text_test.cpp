// Server text on the terminal: control characters and stray bytes escaped, UTF-8 and plain text kept, and
// the driver's listing and log lines escaped so that no server can take the screen.
#include "tools/lumoftp_cli/conversation.h"
#include "tools/lumoftp_cli/listing_output.h"
#include "tools/lumoftp_cli/terminal_text.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace lumo::cli {
namespace {

// The texts are std::string and not const char*, because one row holds a zero byte at which a C
// string would end.
struct EscapeCase {
    const char* name;
    std::string text;
    std::string shown;
};

class TerminalTextTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(TerminalTextTest, ShowsEveryByteVisibly) {
    EXPECT_EQ(EscapedForTerminal(GetParam().text), GetParam().shown);
}

// Escaping works on whole UTF-8 characters: U+009B is valid UTF-8 but a control, so both its bytes
// are escaped. The direction controls are tried at the ends of their ranges, U+202A and U+202E,
// U+2066 and U+2069, and the neighbours U+202F and U+2065 must pass unchanged. Bytes that form no
// valid character, such as F4 90 80 80 for a value past U+10FFFF, are escaped one by one. A
// backslash is doubled so that a name spelling out "\x1b" cannot be taken for an escaped byte.
// Some literals are split because a hex escape would swallow the digit after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, TerminalTextTest,
    testing::Values(EscapeCase{"plain", "notes 1997.txt ~!", "notes 1997.txt ~!"},
                    EscapeCase{"screen_clear", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
                    EscapeCase{"window_title", "a\x1b]0;owned\x07z", "a\\x1b]0;owned\\x07z"},
                    EscapeCase{"tab_and_line_breaks", "a\tb\nc\rd", "a\\x09b\\x0ac\\x0dd"},
                    EscapeCase{"nul_and_del", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
                    EscapeCase{"backslash_doubled", "C:\\x1b", "C:\\\\x1b"},
                    EscapeCase{"utf8_kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81",
                               "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81"},
                    EscapeCase{"c1_control_escaped",
                               "a\xc2\x9b"
                               "2Jb",
                               "a\\xc2\\x9b2Jb"},
                    EscapeCase{"stray_byte_escaped",
                               "a\x9b"
                               "2J",
                               "a\\x9b2J"},
                    EscapeCase{"right_to_left_override", "a\xe2\x80\xaez", "a\\xe2\\x80\\xaez"},
                    EscapeCase{"arabic_letter_mark", "a\xd8\x9cz", "a\\xd8\\x9cz"},
                    EscapeCase{"left_to_right_mark", "a\xe2\x80\x8ez", "a\\xe2\\x80\\x8ez"},
                    EscapeCase{"right_to_left_mark", "a\xe2\x80\x8fz", "a\\xe2\\x80\\x8fz"},
                    EscapeCase{"embedding", "a\xe2\x80\xaaz", "a\\xe2\\x80\\xaaz"},
                    EscapeCase{"isolate", "a\xe2\x81\xa6z", "a\\xe2\\x81\\xa6z"},
                    EscapeCase{"isolate_end", "a\xe2\x81\xa9z", "a\\xe2\\x81\\xa9z"},
                    EscapeCase{"line_separator", "a\xe2\x80\xa8z", "a\\xe2\\x80\\xa8z"},
                    EscapeCase{"format_neighbours_kept", "\xe2\x80\xaf\xe2\x81\xa5",
                               "\xe2\x80\xaf\xe2\x81\xa5"},
                    EscapeCase{"latin1_escaped", "caf\xe9", "caf\\xe9"},
                    EscapeCase{"cut_sequence_escaped", "\xe2\x82", "\\xe2\\x82"},
                    EscapeCase{"overlong_escaped", "\xc0\xaf", "\\xc0\\xaf"},
                    EscapeCase{"surrogate_escaped", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                    EscapeCase{"past_unicode_escaped", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
                    EscapeCase{"empty", "", ""}),
    [](const testing::TestParamInfo<EscapeCase>& row) { return std::string(row.param.name); });

// Every entry stays one line of four fields, whatever its name holds.
TEST(TerminalTextListingTest, EntryFieldsAreEscaped) {
    std::ostringstream out;
    // The tabs inside the name and the size come out as \x09, so the only real tabs are the three
    // between the fields and a script can split on them. The false at the end gives the "f" in
    // front.
    WriteEntry(TListingEntry{"evil\x1b]0;title\x07\tname\nnext", "1\t2", "Jan\x1b[2J 5", false}, out);
    EXPECT_EQ(out.str(), "f\tevil\\x1b]0;title\\x07\\x09name\\x0anext\t1\\x092\tJan\\x1b[2J 5\n");
}

// The log marks a line from the server with "<", one sent with ">" and a note with "*". The "\r\n"
// of the protocol is taken off before escaping, or it would show as \x0d\x0a, and one "\n" ends
// each line.
TEST(TerminalTextLogTest, LogLinesAreEscaped) {
    std::ostringstream log;
    Conversation conversation(&log);
    conversation.Received("220 \x1b[2JWelcome\x1b]0;pwned\x07\r\n");
    // The literal is split because "\x1bb" would be read as one hex escape.
    conversation.Sent("RETR a\x1b"
                      "b\r\n");
    conversation.Note("Connected to \x1b[31m");
    EXPECT_EQ(log.str(),
              "< 220 \\x1b[2JWelcome\\x1b]0;pwned\\x07\n> RETR a\\x1bb\n* Connected to \\x1b[31m\n");
    // Escaping belongs to the log alone. The reply is kept with its control bytes, though without
    // its line end, so code that reads it sees what the server said.
    EXPECT_EQ(conversation.LastReply(), "220 \x1b[2JWelcome\x1b]0;pwned\x07") << "kept as the server sent it";
}

} // namespace
} // namespace lumo::cli
