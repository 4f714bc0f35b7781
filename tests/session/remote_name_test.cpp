/*
 * Pins down how bytes from a server become text on screen while commands still get the bytes
 * themselves. VisibleText decodes them for display and escapes what could upset it, IsUnixLinkLine
 * tells from a listing line whether the entry is a link, and RemoteName takes that kind of flag
 * and holds the caption next to the name for the server. ServerBytesOfTyped goes the other way,
 * from typed text to bytes.
 */
#include "session/remote_name.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

// Failed comparisons show the text, not its bytes.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace lumo {
namespace {

using enum TFTPServerType;

struct ShownCase {
    const char* id;
    std::string bytes;
    QString shown;
};

// Bytes that do not form valid UTF-8 are read one by one as Latin-1: ed a0 80 gives í, a no-break
// space and the escape \x80. Controls are escaped with two hex digits, the direction override and
// line separator with four. The row with NUL gives its length, 9, as the text would otherwise end
// at the NUL, and some literals are split so that a hex escape does not swallow the next
// character.
const ShownCase kShownCases[] = {
    {"plain_ascii", "notes.txt", QStringLiteral("notes.txt")},
    {"utf8_letters", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", QString::fromUtf8("été 日本")},
    {"four_byte_utf8", "\xf0\x9f\x93\x81", QString::fromUtf8("\xf0\x9f\x93\x81")},
    {"latin1_name_from_another_system", "caf\xe9.txt", QString::fromUtf8("café.txt")},
    {"lone_continuation_byte", "a\xa9z", QString::fromUtf8("a©z")},
    {"truncated_sequence_at_the_end", "ab\xe6\x97", QString::fromUtf8("abæ\\x97")},
    {"overlong_slash_is_not_a_slash", "\xc0\xaf", QString::fromUtf8("À¯")},
    {"surrogate_half_is_not_utf8", "\xed\xa0\x80", QString::fromUtf8("í\xc2\xa0\\x80")},
    {"escape_character", "a\x1b[31mred", QStringLiteral("a\\x1b[31mred")},
    {"nul_tab_cr_lf", std::string("a\0b\tc\rd\ne", 9), QStringLiteral("a\\x00b\\x09c\\x0dd\\x0ae")},
    {"delete", "a\x7f", QStringLiteral("a\\x7f")},
    {"c1_control_as_invalid_byte",
     "a\x9b"
     "1m",
     QStringLiteral("a\\x9b1m")},
    {"c1_control_in_utf8", "a\xc2\x9b", QStringLiteral("a\\x9b")},
    {"right_to_left_override",
     "gnp.\xe2\x80\xae"
     "exe",
     QStringLiteral("gnp.\\u202eexe")},
    {"line_separator", "a\xe2\x80\xa8z", QStringLiteral("a\\u2028z")},
    {"spaces_and_signs_kept", " a;b%c#d ", QStringLiteral(" a;b%c#d ")},
};

class VisibleTextTest : public testing::TestWithParam<ShownCase> {};

TEST_P(VisibleTextTest, ShowsTheBytesDecodedWithControlsEscaped) {
    const ShownCase& c = GetParam();
    EXPECT_EQ(VisibleText(c.bytes), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, VisibleTextTest, testing::ValuesIn(kShownCases),
                         [](const testing::TestParamInfo<ShownCase>& row) {
                             return std::string(row.param.id);
                         });

TEST(VisibleText, NoCharacterBelowSpaceEverReachesTheWidget) {
    std::string every;
    // In rising order no lead byte is followed by a continuation byte, so the upper half is
    // invalid UTF-8 throughout and 0x80 to 0x9f must come out escaped.
    for (int byte = 0; byte < 256; ++byte) {
        every.push_back(static_cast<char>(byte));
    }
    const QString shown = VisibleText(every);
    for (const QChar c : shown) {
        EXPECT_FALSE(c.category() == QChar::Other_Control)
            << "U+" << std::hex << static_cast<int>(c.unicode());
    }
}

TEST(VisibleText, TheViewerKeepsTabsAndLineFeedsOnly) {
    EXPECT_EQ(VisibleText("a\tb\nc\rd\x1b", KeptControls::TabsAndLineFeeds),
              QStringLiteral("a\tb\nc\\x0dd\\x1b"));
}

TEST(IsUnixLinkLine, OnlyLinesOfTheUnixRuleThatBeginWithL) {
    const std::string link = "lrwxrwxrwx 1 owner group 7 Jan 5 12:00 bin -> usr/bin";
    EXPECT_TRUE(IsUnixLinkLine(ftpstUNIX, link));
    EXPECT_TRUE(IsUnixLinkLine(ftpstDefault, link));
    EXPECT_TRUE(IsUnixLinkLine(ftpstSINTFTPD, link));
    // A server of the Windows type may list in the Unix style, so the line's own form counts too:
    // the next line, in the DOS style, is refused.
    EXPECT_TRUE(IsUnixLinkLine(ftpstWindowsNT, link));
    EXPECT_FALSE(IsUnixLinkLine(ftpstWindowsNT, "12-20-26  11:21PM       <DIR>          lib"));
    EXPECT_FALSE(IsUnixLinkLine(ftpstUNIX, "drwxr-xr-x 2 owner group 512 Jan 5 12:00 a -> b"));
    // Begins with "l", but as the first letter of a file name in a VMS listing.
    EXPECT_FALSE(IsUnixLinkLine(ftpstVmsUcx, "lib.DIR;1 1 5-JAN-1998 12:00:00 [G,O] (RWE,RWE,RE,E)"));
    EXPECT_FALSE(IsUnixLinkLine(ftpstUNIX, ""));
}

TEST(RemoteName, ALinkKeepsItsCaptionButCommandsUseItsOwnName) {
    const RemoteName name("bin -> usr/bin", true);
    EXPECT_EQ(name.Caption(), QStringLiteral("bin -> usr/bin"));
    EXPECT_EQ(name.CaptionBytes(), "bin -> usr/bin");
    EXPECT_EQ(name.ServerName(), "bin");
    EXPECT_TRUE(name.IsLink());
}

TEST(RemoteName, ALinkCutsAtTheFirstArrow) {
    EXPECT_EQ(RemoteName("a -> b -> c", true).ServerName(), "a");
}

TEST(RemoteName, ADirectoryWhoseNameHoldsAnArrowIsNotCut) {
    const RemoteName name("a -> b", false);
    EXPECT_EQ(name.ServerName(), "a -> b");
    EXPECT_FALSE(name.IsLink());
}

TEST(RemoteName, ALinkWithoutArrowKeepsItsWholeName) {
    EXPECT_EQ(RemoteName("odd", true).ServerName(), "odd");
    // The flag passed in is not enough: without an arrow there is no target to cut off.
    EXPECT_FALSE(RemoteName("odd", true).IsLink()) << "nothing to tell it from a directory";
}

// Sending the caption back would turn the byte e9 into c3 a9 and the escape byte into four
// characters, and so name a different file.
TEST(RemoteName, TheServerNameIsTheBytesAsTheyCame) {
    const std::string latin1 = " caf\xe9;%#\x1b ";
    const RemoteName name(latin1, false);
    EXPECT_EQ(name.ServerName(), latin1);
    EXPECT_EQ(name.Caption(), QString::fromUtf8(" café;%#\\x1b "));
}

TEST(ServerBytesOfTyped, TypedNamesGoOutAsUtf8) {
    EXPECT_EQ(ServerBytesOfTyped(QString::fromUtf8(" été ")), " \xc3\xa9t\xc3\xa9 ");
}

} // namespace
} // namespace lumo
