// Reading replies and writing command arguments.
#include "ftp/reply_text.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

using enum TFTPServerType;

// Each test here hands literal text to a free function and checks what comes back, so no
// connection is involved. For SYST, the reply's first digit is tested before its words: "502
// Windows_NT" gives the default, while "115 UNIX" is still read. Windows_NT counts only directly
// after the code and one space, so the row with two spaces falls back to the default. The other
// names are found anywhere in the text, and the rows holding two of them pin which one wins.
TEST(ReplyText, ServerTypeFromSyst) {
    struct Case {
        const char* reply;
        TFTPServerType type;
    };
    const Case cases[] = {
        {"215 UNIX Type: L8", ftpstUNIX},
        {"215 VMS MultiNet V3.5", ftpstVmsMultinet},
        {"215 VMS UCX", ftpstVmsUcx},
        {"215 VM/ESA", ftpstVM},
        {"215 VM/VPS", ftpstVMVPS},
        {"502 Command not implemented", ftpstDefault},
        {"215 UNIX and VMS", ftpstVmsUcx}, // VMS wins over what came before
        {"215 ENVMASTER", ftpstVM},        // "VM" inside a longer word
        {"215 MVS is the operating system of this server", ftpstMVS},
        {"215 ULTRIX", ftpstULTRIX},
        {"215 CLIX UNIX", ftpstClix},
        {"215 NCSA telnet", ftpstNCSA},
        {"215 QVT", ftpstQVT},
        {"215 chameleon", ftpstChameleon}, // upper-cased before the tests
        {"215 Windows_NT", ftpstWindowsNT},
        {"215 Windows_NT version 5.0", ftpstWindowsNT},
        {"215 WINDOWS_NT", ftpstWindowsNT},
        {"215 Windows_NT VMS", ftpstWindowsNT},         // the text begins with it: no later word overrides
        {"215 UNIX emulated by Windows_NT", ftpstUNIX}, // only where the text begins
        {"215 Windows", ftpstDefault},
        {"215  Windows_NT", ftpstDefault},
        {"502 Windows_NT", ftpstDefault},
        {"215", ftpstDefault},
        {"2", ftpstDefault},
        {"115 UNIX", ftpstUNIX}, // any class but 5 is read
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerTypeFromSystReply(c.reply), c.type) << c.reply;
}

// The limit counts from after the code and its space, not from the start of the reply. 95
// characters of padding plus the four of "UNIX" fill the 99 exactly. With 99 of padding the word
// lies wholly outside and the type stays the default.
TEST(ReplyText, OnlyTheFirstNinetyNineCharactersAreRead) {
    const std::string padding(99, 'x');
    EXPECT_EQ(ServerTypeFromSystReply("215 " + padding.substr(0, 95) + "UNIX"), ftpstUNIX);
    EXPECT_EQ(ServerTypeFromSystReply("215 " + padding + "UNIX"), ftpstDefault);
}

// The directory is what stands between the first two quotes; later quoted text is ignored. An
// empty string stands for a missing quote and for an empty quoted name alike, so a caller cannot
// tell these apart.
TEST(ReplyText, DirectoryFromPwd) {
    EXPECT_EQ(DirectoryFromPwdReply("257 \"/home/user\" is the current directory"), "/home/user");
    EXPECT_EQ(DirectoryFromPwdReply("257 /home/user"), "");
    EXPECT_EQ(DirectoryFromPwdReply("257 \"/only one quote"), "");
    EXPECT_EQ(DirectoryFromPwdReply("257 \"\""), "");
    EXPECT_EQ(DirectoryFromPwdReply("257 \"a b\" \"c\""), "a b");
}

// The port goes out as two decimal bytes, high byte first: 1027 is 4 * 256 + 3, hence "4,3". 256
// and 65535 check a zero low byte and both bytes at their maximum.
TEST(ReplyText, PortArgument) {
    EXPECT_EQ(PortArgument("192.168.1.5", 1027), "192,168,1,5,4,3");
    EXPECT_EQ(PortArgument("10.0.0.7", 256), "10,0,0,7,1,0");
    EXPECT_EQ(PortArgument("127.0.0.1", 65535), "127,0,0,1,255,255");
}

// The first field is the address family, 1 for IPv4 and 2 for IPv6. A zone such as "%eth0" is cut
// off, since it names an interface of the local host and means nothing to the server.
TEST(ReplyText, ExtendedPortArgument) {
    EXPECT_EQ(ExtendedPortArgument("::1", 2121), "|2|::1|2121|");
    EXPECT_EQ(ExtendedPortArgument("fe80::1%eth0", 40000), "|2|fe80::1|40000|");
    EXPECT_EQ(ExtendedPortArgument("132.235.1.2", 6275), "|1|132.235.1.2|6275|");
}

TEST(ReplyText, PasvReply) {
    struct Case {
        const char* reply;
        const char* address; // nullptr: no address and port
        // Not compared in rows without an address.
        std::uint16_t port;
    };
    // Code 227 and exactly six numbers are required; the parentheses are not. A number above 255,
    // an empty one or one written with four digits ("0003") voids the whole reply. Port 0 is
    // passed on as parsed, so refusing it is left to the caller.
    const Case cases[] = {
        {"227 Entering Passive Mode (192,168,1,5,4,3).", "192.168.1.5", 1027},
        {"227 Entering Passive Mode (127,0,0,1,255,255)", "127.0.0.1", 65535},
        {"227 Entering Passive Mode 10,0,0,7,1,0", "10.0.0.7", 256},
        {"227 =127,0,0,1,0,21", "127.0.0.1", 21},
        {"227 Entering Passive Mode (127,0,0,1,0,0).", "127.0.0.1", 0},
        {"227 Entering Passive Mode (127,0,0,1,4).", nullptr, 0},
        {"227 Entering Passive Mode (127,0,0,1,4,3,2).", nullptr, 0},
        {"227 Entering Passive Mode (127,0,0,256,4,3).", nullptr, 0},
        {"227 Entering Passive Mode (127,0,0,1,4,0003).", nullptr, 0},
        {"227 Entering Passive Mode (127,0,0,1,,3).", nullptr, 0},
        {"227 Entering Passive Mode", nullptr, 0},
        {"200 Entering Passive Mode (127,0,0,1,4,3)", nullptr, 0},
        {"227", nullptr, 0},
    };
    for (const Case& c : cases) {
        const std::optional<PassiveAddress> target = PassiveAddressFromPasvReply(c.reply);
        // This has to be an ASSERT: if a row expecting nothing did yield a target, going on would
        // compare its address with a null pointer.
        ASSERT_EQ(target.has_value(), c.address != nullptr) << c.reply;
        if (target) {
            EXPECT_EQ(target->address, c.address) << c.reply;
            EXPECT_EQ(target->port, c.port) << c.reply;
        }
    }
}

// The character after the parenthesis serves as delimiter, so "!" works as well as "|". The two
// fields before the port must be empty, and both the last delimiter and the closing parenthesis
// must be there. Port 0 is a value, distinct from no result.
TEST(ReplyText, EpsvReply) {
    EXPECT_EQ(PortFromEpsvReply("229 Entering Extended Passive Mode (|||6446|)"), 6446);
    EXPECT_EQ(PortFromEpsvReply("229 Extended Passive Mode OK (!!!65535!)"), 65535);
    EXPECT_EQ(PortFromEpsvReply("229 (|||0|)"), 0);
    EXPECT_FALSE(PortFromEpsvReply("229 (|||65536|)"));
    EXPECT_FALSE(PortFromEpsvReply("229 (|||6446)"));
    EXPECT_FALSE(PortFromEpsvReply("229 (|||6446|"));
    EXPECT_FALSE(PortFromEpsvReply("229 (||||)"));
    EXPECT_FALSE(PortFromEpsvReply("229 (|1|127.0.0.1|6446|)"));
    // Taking "1" as the delimiter would leave 64446, a port within range, so only the rule against
    // digits as delimiters refuses this reply.
    EXPECT_FALSE(PortFromEpsvReply("229 (111644461)"));
    EXPECT_FALSE(PortFromEpsvReply("229 (|||-1|)"));
    EXPECT_FALSE(PortFromEpsvReply("229 Entering Extended Passive Mode"));
    EXPECT_FALSE(PortFromEpsvReply("200 (|||6446|)"));
}

// The feature must be the whole first word of the line, in either case, with or without the
// leading space. Parameters after it do not matter, and a name found only among another feature's
// parameters does not count.
TEST(ReplyText, FeatureLines) {
    EXPECT_TRUE(FeatureLineNames(" UTF8", "UTF8"));
    EXPECT_TRUE(FeatureLineNames(" utf8", "UTF8"));
    EXPECT_TRUE(FeatureLineNames("UTF8", "UTF8"));
    EXPECT_TRUE(FeatureLineNames(" MLST type*;size*;", "MLST"));
    EXPECT_FALSE(FeatureLineNames(" UTF8X", "UTF8"));
    EXPECT_FALSE(FeatureLineNames(" LANG EN*;UTF8", "UTF8"));
    EXPECT_FALSE(FeatureLineNames("211-Features: UTF8", "UTF8"));
    EXPECT_FALSE(FeatureLineNames("211 End", "UTF8"));
}

// TransferSizeText only cuts the digits out; TransferSizeValue converts them and gives 0 for text
// that is not wholly a number or does not fit in 63 bits. Its 0 therefore cannot be told from a
// real size of zero.
TEST(ReplyText, TransferSize) {
    EXPECT_EQ(TransferSizeText("150 Opening BINARY mode data connection for a.zip (123456 bytes)."),
              "123456");
    EXPECT_FALSE(TransferSizeText("150 Opening data connection"));
    EXPECT_FALSE(TransferSizeText("150 Opening (123456"));
    struct Case {
        const char* text;
        std::int64_t value;
    };
    const Case cases[] = {
        {"123456", 123456},
        {"3221225472", 3221225472LL}, // over 2 GiB
        {"9223372036854775807", 9223372036854775807LL},
        {"9223372036854775808", 0}, // past 2^63-1
        {"-5", 0},
        {"12ab", 0},
        {"", 0},
        {"abc", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransferSizeValue(c.text), c.value) << c.text;
}

// Unlike TransferSizeValue, this keeps an empty file (0) apart from no answer. A minus sign is
// refused even before zero, and 2148532224 would not fit in a signed 32-bit integer.
TEST(ReplyText, SizeReply) {
    EXPECT_EQ(SizeFromSizeReply("213 4097"), 4097);
    EXPECT_EQ(SizeFromSizeReply("213 0"), 0);
    EXPECT_EQ(SizeFromSizeReply("213 2148532224"), 2148532224LL);
    EXPECT_FALSE(SizeFromSizeReply("550 No such file"));
    EXPECT_FALSE(SizeFromSizeReply("213 -1"));
    EXPECT_FALSE(SizeFromSizeReply("213 -0"));
    EXPECT_FALSE(SizeFromSizeReply("213 x"));
}

// The token has the same length for every password, so the log does not give the length away, and
// it appears even where no password follows. The command's own spelling, leading blanks and line
// ending are kept.
TEST(ReplyText, PasswordIsMaskedWithAFixedToken) {
    EXPECT_EQ(LineForLog("PASS secret\r\n"), "PASS ********\r\n");
    EXPECT_EQ(LineForLog("PASS a-much-longer-password-than-that\r\n"), "PASS ********\r\n");
    EXPECT_EQ(LineForLog("pass secret"), "pass ********");
    EXPECT_EQ(LineForLog("  Pass secret\r\n"), "  Pass ********\r\n");
    EXPECT_EQ(LineForLog("PASS\r\n"), "PASS ********\r\n");
    EXPECT_EQ(LineForLog("PASV\r\n"), "PASV\r\n");
    EXPECT_EQ(LineForLog("PASSIVE x\r\n"), "PASSIVE x\r\n");
    EXPECT_EQ(LineForLog("USER anonymous\r\n"), "USER anonymous\r\n");
}

// CR or LF alone is enough. Sent as it stands, the first string would reach the server as two
// commands, MKD and DELE.
TEST(ReplyText, LineBreaks) {
    EXPECT_TRUE(HoldsLineBreak("MKD x\r\nDELE y"));
    EXPECT_TRUE(HoldsLineBreak("a\nb"));
    EXPECT_TRUE(HoldsLineBreak("a\rb"));
    EXPECT_FALSE(HoldsLineBreak("a b"));
}

} // namespace
} // namespace lumo
