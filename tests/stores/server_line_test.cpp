/*
 * Checks how one line of the server list is read into an entry and written back. The reading
 * tables compare a parsed line with the defaults of an old file plus the changes a row names; the
 * writing table compares the line made from a blank entry with the exact expected text. The round
 * trips then join both directions, for combinations of flags, for lines of older files and for
 * awkward bytes in each text field that is written. Text with a semicolon or line break is stored
 * under a key ending in a star, with percent escapes.
 */
#include "stores/app_settings.h"
#include "stores/server_line.h"
#include "tests/support/server_entries.h"

#include <climits>
#include <functional>
#include <gtest/gtest.h>

namespace lumo {
namespace {

using test::FullEntry;

// The entry starts blank, so defaults such as port 21 must come from the parser itself. A failed
// parse is recorded, but the test goes on with whatever was filled in.
ServerEntry Parsed(std::string_view line) {
    ServerEntry entry;
    EXPECT_TRUE(ParseServerLine(line, entry));
    return entry;
}

// What a line without any key gives: a new entry's defaults, but plain and active, listing with LIST, times
// not kept, as every entry of a file written before those keys existed connected.
ServerEntry OldFileDefaults() {
    // Port 21, the user, the mail address and SavePassword stay as in a new entry. What is
    // overridden here are settings whose absence from a line has a meaning of its own.
    ServerEntry entry = NewServerEntry();
    entry.Security = ServerSecurity::None;
    entry.Passive = false;
    entry.MachineListings = false;
    entry.KeepTimes = false;
    entry.Connections = 0;
    return entry;
}

// Taking the changes as a function lets a table row name just the fields that differ from the
// defaults.
ServerEntry OldFileDefaultsWith(const std::function<void(ServerEntry&)>& change) {
    ServerEntry entry = OldFileDefaults();
    change(entry);
    return entry;
}

// ---- reading -------------------------------------------------------------------------------------------

struct ParseCase {
    // Becomes the last part of the test's name, so it must be unique in its table and made of
    // letters, digits and underscores.
    const char* name;
    std::string line;
    std::function<void(ServerEntry&)> expected; // applied to OldFileDefaults()
};

class ParseServerLineTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseServerLineTest, FillsTheEntry) {
    // Whole entries are compared, so a line that disturbs a field the row does not mention fails
    // as well.
    EXPECT_EQ(Parsed(GetParam().line), OldFileDefaultsWith(GetParam().expected)) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Lines, ParseServerLineTest,
                         testing::Values(
                             ParseCase{"Example",
                                       "Name=Archive;Server=192.0.2.7;Port=21;User=guest;InitialDir=/"
                                       "pub;Anonymous=0;SavePassword=1;",
                                       [](ServerEntry& e) {
                                           e.Name = "Archive";
                                           e.Server = "192.0.2.7";
                                           // Port, Anonymous and SavePassword are set to what the
                                           // defaults already hold. The row spells them out
                                           // because the line does, but it would pass without
                                           // them.
                                           e.Port = 21;
                                           e.User = "guest";
                                           e.InitialDir = "/pub";
                                           e.Anonymous = false;
                                           e.SavePassword = true;
                                       }},
                             ParseCase{"MalformedNumbers", "Name=Test;Port=abc;Anonymous=x;",
                                       [](ServerEntry& e) {
                                           e.Name = "Test";
                                           // A key that is present with a bad number does not fall
                                           // back to the default: the port becomes 0, not 21, and
                                           // a flag turns on. The default applies only when the
                                           // key is missing.
                                           e.Port = 0;
                                           e.Anonymous = true;
                                       }},
                             ParseCase{"DuplicateKeysFirstWins",
                                       "Name=First;Port=1;Server=a;Name=Second;Port=2;Server=b;",
                                       [](ServerEntry& e) {
                                           // The later Name, Port and Server are ignored, even
                                           // though they are well formed.
                                           e.Name = "First";
                                           e.Port = 1;
                                           e.Server = "a";
                                       }},
                             ParseCase{"SixtyCharacterNameCutToFifty", "Name=" + std::string(60, 'n') + ";",
                                       [](ServerEntry& e) { e.Name = std::string(50, 'n'); }},
                             ParseCase{"BlankLineGivesTheDefaults", "", [](ServerEntry&) {}},
                             ParseCase{"NoNameField", "Server=a;Anonymous=0;SavePassword=1;",
                                       [](ServerEntry& e) { e.Server = "a"; }},
                             ParseCase{"KeysAreCaseSensitive", "name=x;SERVER=y;port=5;",
                                       [](ServerEntry&) {}},
                             ParseCase{"KeyOnlyAtFieldStart", "XName=x;Description=Name=y;Port=7",
                                       [](ServerEntry& e) {
                                           // A field ends at the semicolon and its key at the
                                           // first equals sign. XName is therefore an unknown key,
                                           // and the text Name=y stays part of the description and
                                           // leaves the name empty.
                                           e.Description = "Name=y";
                                           e.Port = 7;
                                       }},
                             ParseCase{"LastFieldWithoutSemicolon", "Name=a;Server=b",
                                       [](ServerEntry& e) {
                                           // The end of the line closes the last field just as a
                                           // semicolon does.
                                           e.Name = "a";
                                           e.Server = "b";
                                       }},
                             ParseCase{"ValueHoldsEquals", "Description=a=b;",
                                       [](ServerEntry& e) { e.Description = "a=b"; }},
                             ParseCase{"EmptyValues", "Name=;User=;Port=;Anonymous=;SavePassword=;",
                                       [](ServerEntry& e) {
                                           // An empty User replaces the default user, unlike a
                                           // missing one. The empty SavePassword counts as on,
                                           // which is the default already, so it needs no line
                                           // here.
                                           e.User = "";
                                           e.Port = 0;
                                           e.Anonymous = true;
                                       }},
                             ParseCase{"PortZero", "Port=0;", [](ServerEntry& e) { e.Port = 0; }},
                             ParseCase{"PortNegative", "Port=-5;", [](ServerEntry& e) { e.Port = -5; }},
                             ParseCase{"PortSmallest", "Port=-2147483648;",
                                       [](ServerEntry& e) { e.Port = INT32_MIN; }},
                             ParseCase{"PortBeyondRange", "Port=2147483648;",
                                       [](ServerEntry& e) { e.Port = 0; }},
                             ParseCase{"PortWithSpace", "Port= 21;", [](ServerEntry& e) { e.Port = 0; }},
                             ParseCase{"PortWithTrailingText", "Port=21x;",
                                       [](ServerEntry& e) { e.Port = 0; }},
                             ParseCase{"PortInHex", "Port=0x15;", [](ServerEntry& e) { e.Port = 0; }},
                             ParseCase{"FlagsOff", "Anonymous=0;SavePassword=0;",
                                       [](ServerEntry& e) {
                                           // Only the integer 0 turns a flag off. The rows that
                                           // follow show 7, -1, 1.0 and plain words all turning it
                                           // on.
                                           e.Anonymous = false;
                                           e.SavePassword = false;
                                       }},
                             ParseCase{"FlagsOtherIntegersAreOn", "Anonymous=7;SavePassword=-1;",
                                       [](ServerEntry& e) { e.Anonymous = true; }},
                             ParseCase{"FlagNotAnIntegerIsOn", "SavePassword=off;Anonymous=1.0;",
                                       [](ServerEntry& e) { e.Anonymous = true; }},
                             ParseCase{"PasswordOfAnOldFile",
                                       "Name=a;Server=s;Port=21;Password=secret;User=u;",
                                       [](ServerEntry& e) {
                                           e.Name = "a";
                                           e.Server = "s";
                                           // Reading still accepts a password, though writing
                                           // never produces one. That is how a password in an old
                                           // file can be picked up and handed on before the file
                                           // is saved again.
                                           e.Password = "secret";
                                           e.User = "u";
                                       }},
                             ParseCase{"UnknownTextIgnored", "Colour=red;;garbage;=x;Name=a;",
                                       [](ServerEntry& e) { e.Name = "a"; }},
                             ParseCase{"OldValueKeepsPercentAndStar", "Description=100%3B*;LocalDir=/a*b%;",
                                       [](ServerEntry& e) {
                                           // Escapes count only under a key ending in a star.
                                           // Under the plain key, %3B stays three characters, so
                                           // old values with percent signs keep their meaning.
                                           e.Description = "100%3B*";
                                           e.LocalDir = "/a*b%";
                                       }},
                             ParseCase{"EncodedValue", "Description*=a%3Bb%0D%0Ac%25d;",
                                       [](ServerEntry& e) { e.Description = "a;b\r\nc%d"; }},
                             ParseCase{"EncodedLowerCaseHex", "Description*=a%3bb;",
                                       [](ServerEntry& e) { e.Description = "a;b"; }},
                             ParseCase{"EncodedStrayPercentKept", "Description*=100%;Name*=%4;User*=%zz;",
                                       [](ServerEntry& e) {
                                           // Even under a starred key, a percent sign without two
                                           // hex digits after it is kept as text: one digit is too
                                           // few in %4, and zz is not hex.
                                           e.Description = "100%";
                                           e.Name = "%4";
                                           e.User = "%zz";
                                       }},
                             ParseCase{"EncodedFormFirstWins", "Name*=a%3B;Name=b;",
                                       [](ServerEntry& e) { e.Name = "a;"; }},
                             ParseCase{"PlainFormFirstWins", "Name=b;Name*=a%3B;",
                                       [](ServerEntry& e) { e.Name = "b"; }},
                             ParseCase{"EncodedNumbersAreUnknown", "Port*=5;Anonymous*=1;SavePassword*=0;",
                                       [](ServerEntry&) {}},
                             ParseCase{"NewFileExample",
                                       "Name=Archive;Server=192.0.2.7;Port=21;User=guest;InitialDir=/"
                                       "pub;Anonymous=0;SavePassword=1;"
                                       "Security=2;Passive=1;",
                                       [](ServerEntry& e) {
                                           // The port is not set here because 21 is the default.
                                           // Plain and starred forms of a text key share one
                                           // first-wins rule, while a starred number or flag is
                                           // unknown text and changes nothing.
                                           e.Name = "Archive";
                                           e.Server = "192.0.2.7";
                                           e.User = "guest";
                                           e.InitialDir = "/pub";
                                           // Values 0 to 3 map to the four levels. Anything else,
                                           // such as 4, -1, an empty value or a word, reads as
                                           // TlsIfOffered, whereas a line without the key gives
                                           // None.
                                           e.Security = ServerSecurity::TlsRequired;
                                           e.Passive = true;
                                       }},
                             ParseCase{"SecurityNone", "Security=0;", [](ServerEntry&) {}},
                             ParseCase{"SecurityTlsIfOffered", "Security=1;",
                                       [](ServerEntry& e) { e.Security = ServerSecurity::TlsIfOffered; }},
                             ParseCase{"SecurityTlsRequired", "Security=2;",
                                       [](ServerEntry& e) { e.Security = ServerSecurity::TlsRequired; }},
                             ParseCase{"SecurityImplicitTls", "Security=3;",
                                       [](ServerEntry& e) { e.Security = ServerSecurity::ImplicitTls; }},
                             ParseCase{"SecurityBeyondTheLevels", "Security=4;",
                                       [](ServerEntry& e) { e.Security = ServerSecurity::TlsIfOffered; }},
                             ParseCase{"SecurityNegative", "Security=-1;",
                                       [](ServerEntry& e) { e.Security = ServerSecurity::TlsIfOffered; }},
                             ParseCase{"SecurityNotANumber", "Security=tls;",
                                       [](ServerEntry& e) { e.Security = ServerSecurity::TlsIfOffered; }},
                             ParseCase{"SecurityEmpty", "Security=;",
                                       [](ServerEntry& e) { e.Security = ServerSecurity::TlsIfOffered; }},
                             ParseCase{"SecurityWithSpace", "Security= 2;",
                                       [](ServerEntry& e) { e.Security = ServerSecurity::TlsIfOffered; }},
                             ParseCase{"PassiveOn", "Passive=1;", [](ServerEntry& e) { e.Passive = true; }},
                             ParseCase{"PassiveOff", "Passive=0;", [](ServerEntry&) {}},
                             ParseCase{"PassiveNotANumberIsOn", "Passive=yes;",
                                       [](ServerEntry& e) { e.Passive = true; }},
                             ParseCase{"NewKeysFirstWins", "Security=0;Passive=0;Security=2;Passive=1;",
                                       [](ServerEntry&) {}},
                             ParseCase{"NewKeysAnywhereOnTheLine", "Passive=1;Security=2;Name=a;",
                                       [](ServerEntry& e) {
                                           // The writer puts these keys last, but the reader takes
                                           // them in any position.
                                           e.Name = "a";
                                           e.Security = ServerSecurity::TlsRequired;
                                           e.Passive = true;
                                       }},
                             ParseCase{"NewKeysAreCaseSensitive", "security=2;PASSIVE=1;",
                                       [](ServerEntry&) {}},
                             ParseCase{"EncodedNewKeysAreUnknown", "Security*=2;Passive*=1;",
                                       [](ServerEntry&) {}},
                             ParseCase{"ListingKeepTimesVerifyOn",
                                       "Name=a;Security=0;Passive=0;Listing=1;KeepTimes=1;Verify=1;",
                                       [](ServerEntry& e) {
                                           e.Name = "a";
                                           // The key in the file is Listing, while the field is
                                           // called MachineListings. Search for both when changing
                                           // either.
                                           e.MachineListings = true;
                                           e.KeepTimes = true;
                                           e.Verify = true;
                                       }},
                             ParseCase{"ListingKeepTimesVerifyOff", "Listing=0;KeepTimes=0;Verify=0;",
                                       [](ServerEntry&) {}},
                             ParseCase{"LaterFlagsNotANumberAreOn", "Listing=yes;KeepTimes=;Verify=x;",
                                       [](ServerEntry& e) {
                                           e.MachineListings = true;
                                           // The line has KeepTimes with an empty value, and that
                                           // turns it on just like a word does.
                                           e.KeepTimes = true;
                                           e.Verify = true;
                                       }},
                             ParseCase{"LaterFlagsFirstWins", "Verify=0;Listing=1;Verify=1;Listing=0;",
                                       [](ServerEntry& e) { e.MachineListings = true; }},
                             ParseCase{"LaterFlagsEncodedAreUnknown", "Listing*=1;KeepTimes*=1;Verify*=1;",
                                       [](ServerEntry&) {}},
                             ParseCase{"ConnectionsRead", "Name=a;Passive=1;Connections=3;",
                                       [](ServerEntry& e) {
                                           e.Name = "a";
                                           e.Passive = true;
                                           // Values are kept from 0 to 10: 99 becomes 10, and -4
                                           // or a word becomes 0. A missing key gives 0 as well,
                                           // although a new entry starts with 2.
                                           e.Connections = 3;
                                       }},
                             ParseCase{"ConnectionsZero", "Connections=0;", [](ServerEntry&) {}},
                             ParseCase{"ConnectionsPastTheMostAreTheMost", "Connections=99;",
                                       [](ServerEntry& e) { e.Connections = 10; }},
                             ParseCase{"ConnectionsNegativeAreNone", "Connections=-4;", [](ServerEntry&) {}},
                             ParseCase{"ConnectionsNotANumberAreNone", "Connections=two;",
                                       [](ServerEntry&) {}},
                             ParseCase{"ConnectionsFirstWins", "Connections=4;Connections=1;",
                                       [](ServerEntry& e) { e.Connections = 4; }},
                             ParseCase{"ConnectionsEncodedAreUnknown", "Connections*=4;",
                                       [](ServerEntry&) {}},
                             ParseCase{"EncodedValueCutAfterDecoding",
                                       "Name*=" +
                                           [] {
                                               std::string s;
                                               // Builds 180 bytes that decode to 60 semicolons, of
                                               // which 50 remain. Cutting before decoding would
                                               // keep 50 encoded bytes, which is 16 semicolons and
                                               // a broken %3, so the order of the two steps shows
                                               // in the result.
                                               for (int i = 0; i < 60; ++i)
                                                   s += "%3B";
                                               return s;
                                           }() +
                                           ";",
                                       [](ServerEntry& e) { e.Name = std::string(50, ';'); }}),
                         [](const testing::TestParamInfo<ParseCase>& row) {
                             // Without this function the tests would be numbered, and adding a row
                             // in the middle would rename those after it.
                             return std::string(row.param.name);
                         });

// Ties a key in the file to the entry field it fills and that field's limit in bytes. Both the
// cutting tests and the escaping round trips run from tables of this type.
struct Capacity {
    const char* key;
    // A pointer to a member lets one test body read or set whichever field the row names, as in
    // entry.*member.
    std::string ServerEntry::*member;
    std::size_t capacity;
};

class FieldCapacityTest : public testing::TestWithParam<Capacity> {};

TEST_P(FieldCapacityTest, LongerValueIsCutToTheField) {
    // The value is ten bytes too long for its field. For Name that is 60 letters, of which 50 must
    // remain. The letters are plain ASCII, so no character can straddle the cut.
    const std::string line =
        std::string(GetParam().key) + "=" + std::string(GetParam().capacity + 10, 'v') + ";";
    EXPECT_EQ(Parsed(line).*GetParam().member, std::string(GetParam().capacity, 'v'));
}

// Password is listed because the parser still reads it, so its limit matters. The table for round
// trips further down leaves it out. A changed limit has to be updated in both tables.
const Capacity kCapacities[] = {
    {"Name", &ServerEntry::Name, 50},
    {"Server", &ServerEntry::Server, 40},
    {"Password", &ServerEntry::Password, 40},
    {"User", &ServerEntry::User, 40},
    {"Account", &ServerEntry::Account, 40},
    {"Description", &ServerEntry::Description, 200},
    {"LocalDir", &ServerEntry::LocalDir, 255},
    {"InitialDir", &ServerEntry::InitialDir, 255},
    {"ModifiedDate", &ServerEntry::ModifiedDate, 80},
    {"EMail", &ServerEntry::EMail, 60},
};

INSTANTIATE_TEST_SUITE_P(Fields, FieldCapacityTest, testing::ValuesIn(kCapacities),
                         [](const testing::TestParamInfo<Capacity>& row) {
                             return std::string(row.param.key);
                         });

// ---- writing -------------------------------------------------------------------------------------------

struct FormatCase {
    // Serves as the last part of the test's name, under the same naming rules as in the reading
    // table.
    const char* name;
    std::function<void(ServerEntry&)>
        entry; // applied to an entry with every text empty, every number zero and every flag off
    std::string expected;
};

class FormatServerLineTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatServerLineTest, WritesTheLine) {
    // This is a blank entry, not a new one with defaults, so the expected text holds what the row
    // sets plus the four fields that are written even when zero: Anonymous, SavePassword, Security
    // and Passive.
    ServerEntry entry;
    GetParam().entry(entry);
    EXPECT_EQ(FormatServerLine(entry), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FormatServerLineTest,
    testing::Values(
        FormatCase{
            "Example",
            [](ServerEntry& e) {
                e.Name = "Archive";
                e.Server = "192.0.2.7";
                e.Port = 21;
                // The empty texts, such as Account and Description, leave no trace in the line,
                // not even a key. Anonymous is off and still appears as 0.
                e.User = "guest";
                e.InitialDir = "/pub";
                e.SavePassword = true;
            },
            "Name=Archive;Server=192.0.2.7;Port=21;User=guest;InitialDir=/pub;Anonymous=0;SavePassword=1;"
            "Security=0;Passive=0;"},
        FormatCase{"EveryFieldInKeyOrder",
                   [](ServerEntry& e) {
                       // The order of these assignments has no bearing on the result; the writer
                       // fixes the order of the keys. Programs that compare or keep such lines
                       // depend on it staying the same.
                       e.LocalDir = "/l";
                       e.EMail = "e@x";
                       e.ModifiedDate = "m";
                       e.Passive = true;
                       e.Security = ServerSecurity::TlsRequired;
                       e.SavePassword = false;
                       e.Anonymous = true;
                       e.InitialDir = "/i";
                       e.Description = "d";
                       e.Account = "a";
                       e.User = "u";
                       // Set so that each text field has a value, yet the expected line goes from
                       // User straight to Account without it.
                       e.Password = "p";
                       e.Port = 2121;
                       e.Server = "s";
                       e.Name = "n";
                   },
                   "Name=n;Server=s;Port=2121;User=u;Account=a;Description=d;InitialDir=/i;Anonymous=1;"
                   "SavePassword=0;ModifiedDate=m;EMail=e@x;LocalDir=/l;Security=2;Passive=1;"},
        FormatCase{"EmptyEntryWritesOnlyTheFlags", [](ServerEntry&) {},
                   "Anonymous=0;SavePassword=0;Security=0;Passive=0;"},
        FormatCase{"NoName", [](ServerEntry& e) { e.Server = "s"; },
                   "Server=s;Anonymous=0;SavePassword=0;Security=0;Passive=0;"},
        FormatCase{"NegativePort", [](ServerEntry& e) { e.Port = -1; },
                   "Port=-1;Anonymous=0;SavePassword=0;Security=0;Passive=0;"},
        FormatCase{"PasswordNeverWritten",
                   [](ServerEntry& e) {
                       // SavePassword is on here, and the line still carries just the flag. The
                       // flag says what the user wants; it does not let the password into the
                       // file.
                       e.Password = "secret";
                       e.SavePassword = true;
                   },
                   "Anonymous=0;SavePassword=1;Security=0;Passive=0;"},
        FormatCase{"SemicolonValueEncoded", [](ServerEntry& e) { e.Description = "a;b%c"; },
                   "Description*=a%3Bb%25c;Anonymous=0;SavePassword=0;Security=0;Passive=0;"},
        FormatCase{"LineBreakValueEncoded", [](ServerEntry& e) { e.ModifiedDate = "a\r\nb\rc\n"; },
                   "Anonymous=0;SavePassword=0;ModifiedDate*=a%0D%0Ab%0Dc%0A;Security=0;Passive=0;"},
        FormatCase{"PercentAloneStaysPlain", [](ServerEntry& e) { e.Description = "100%3B*"; },
                   "Description=100%3B*;Anonymous=0;SavePassword=0;Security=0;Passive=0;"},
        FormatCase{"SecurityTlsIfOffered", [](ServerEntry& e) { e.Security = ServerSecurity::TlsIfOffered; },
                   "Anonymous=0;SavePassword=0;Security=1;Passive=0;"},
        FormatCase{"LaterFlagsWrittenOnlyWhenOnAfterEveryOtherKey",
                   [](ServerEntry& e) {
                       // Both flags appear in the writer's order, Listing before Verify, and not
                       // in the order set here. KeepTimes would stand between them but is off, so
                       // it is left out rather than written as 0.
                       e.Verify = true;
                       e.MachineListings = true;
                       e.Name = "n";
                   },
                   "Name=n;Anonymous=0;SavePassword=0;Security=0;Passive=0;Listing=1;Verify=1;"},
        FormatCase{"KeepTimesAlone", [](ServerEntry& e) { e.KeepTimes = true; },
                   "Anonymous=0;SavePassword=0;Security=0;Passive=0;KeepTimes=1;"},
        FormatCase{"ConnectionsAfterEveryOtherKey",
                   [](ServerEntry& e) {
                       // Connections comes after even the optional flags, and a count of 0 is left
                       // out. Reading gives 0 for a missing key, so nothing is lost.
                       e.Connections = 5;
                       e.Verify = true;
                   },
                   "Anonymous=0;SavePassword=0;Security=0;Passive=0;Verify=1;Connections=5;"},
        FormatCase{"ConnectionsZeroNotWritten", [](ServerEntry& e) { e.Connections = 0; },
                   "Anonymous=0;SavePassword=0;Security=0;Passive=0;"},
        FormatCase{"SecurityTlsRequiredAndPassive",
                   [](ServerEntry& e) {
                       // Security is written as its number, 2 for this level. Renumbering the
                       // levels would change the meaning of files already on disk.
                       e.Security = ServerSecurity::TlsRequired;
                       e.Passive = true;
                   },
                   "Anonymous=0;SavePassword=0;Security=2;Passive=1;"},
        FormatCase{"SecurityImplicitTls", [](ServerEntry& e) { e.Security = ServerSecurity::ImplicitTls; },
                   "Anonymous=0;SavePassword=0;Security=3;Passive=0;"}),
    [](const testing::TestParamInfo<FormatCase>& row) { return std::string(row.param.name); });

// ---- round trips ---------------------------------------------------------------------------------------

TEST(ServerLineRoundTrip, EntryReadsBackTheSameWithoutItsPassword) {
    // The loops build 96 entries: two values each for three flags, three security levels and eight
    // values of later.
    for (const bool anonymous : {false, true})
        for (const bool savePassword : {false, true})
            for (const bool passive : {false, true})
                for (const ServerSecurity security :
                     {ServerSecurity::None, ServerSecurity::TlsIfOffered, ServerSecurity::TlsRequired})
                    for (const int later : {0, 1, 2, 3, 4, 5, 6, 7}) {
                        ServerEntry entry = FullEntry();
                        entry.Anonymous = anonymous;
                        entry.SavePassword = savePassword;
                        entry.Passive = passive;
                        entry.Security = security;
                        // The three bits of later switch three flags. With 5, binary 101,
                        // MachineListings and Verify are on and KeepTimes is off, so each
                        // combination occurs once for each outer setting.
                        entry.MachineListings = (later & 1) != 0;
                        entry.KeepTimes = (later & 2) != 0;
                        entry.Verify = (later & 4) != 0;
                        // Reuses the same counter. Its range of 0 to 7 stays below the limit of
                        // 10, so no count is changed on reading, and 0 covers the case where the
                        // key is left out.
                        entry.Connections = later;
                        entry.Password = "secret";
                        // Copied after the password is set and then cleared, so the password is
                        // the one field allowed to differ.
                        ServerEntry expected = entry;
                        expected.Password.clear();
                        EXPECT_EQ(Parsed(FormatServerLine(entry)), expected) << FormatServerLine(entry);
                    }
}

// A new entry is written with its defaults, and reads back with them rather than as an old file's entry.
TEST(ServerLineRoundTrip, NewEntryKeepsPassiveAndTlsIfOffered) {
    const ServerEntry entry = NewServerEntry();
    // Name, Server and the other empty texts are left out, and so is Verify because it is off. The
    // flags that are on must be written, since a line without them would read back as an old
    // file's entry.
    EXPECT_EQ(FormatServerLine(entry),
              "Port=21;User=anonymous;Anonymous=0;SavePassword=1;EMail=anonymous@example.com;Security=1;"
              "Passive=1;Listing=1;KeepTimes=1;Connections=2;");
    // The two are equal because each field left out has the same value in the reader's defaults as
    // in a new entry.
    EXPECT_EQ(Parsed(FormatServerLine(entry)), entry);
}

// A program that predates Security and Passive reads the line as before: the keys it knows come first, in
// their order and with their values, and the new ones follow at the end as text it skips.
TEST(ServerLineRoundTrip, NewKeysFollowEveryOldKey) {
    // This entry has its optional flags off and no connection count, which is why nothing follows
    // Passive in the line.
    ServerEntry entry = FullEntry();
    const std::string line = FormatServerLine(entry);
    const std::string oldLine =
        "Name=Archive;Server=192.0.2.7;Port=2121;User=guest;Account=acct;"
        "Description=Mirror of the archive;InitialDir=/pub;Anonymous=1;SavePassword=0;"
        "ModifiedDate=2024-05-01 12:00;EMail=me@example.com;LocalDir=/home/u/archive;";
    // Comparing with the old text plus a fixed ending proves both that the old keys are untouched
    // and that the new ones come after them.
    EXPECT_EQ(line, oldLine + "Security=2;Passive=1;");

    // Without the last two keys, the security level falls from TlsRequired to None and passive
    // mode goes off. All other fields must match the full entry.
    ServerEntry oldEntry = entry;
    oldEntry.Security = ServerSecurity::None;
    oldEntry.Passive = false;
    EXPECT_EQ(Parsed(oldLine), oldEntry) << "an old file's entry connects as it always did";
}

// An older file's lines read as LIST only with times not kept, and are written back exactly as they stood:
// the later flags are off, and an entry with them off writes what an older program wrote.
TEST(ServerLineRoundTrip, OlderLinesAreWrittenBackUnchanged) {
    // Both lines carry EMail, Security and Passive for a reason. If EMail were missing, reading
    // would fill in the default address and writing would add it; the other two are written even
    // when they are 0. Such a line would come back longer than it was.
    for (const std::string line :
         {"Name=Archive;Server=192.0.2.7;Port=21;User=guest;InitialDir=/pub;Anonymous=0;SavePassword=1;"
          "EMail=anonymous@example.com;Security=0;Passive=0;",
          "Name=Archive;Server=192.0.2.7;Port=2121;User=guest;Account=acct;Description=Mirror of the "
          "archive;InitialDir=/pub;Anonymous=1;SavePassword=0;ModifiedDate=2024-05-01 12:00;"
          "EMail=me@example.com;LocalDir=/home/u/archive;Security=2;Passive=1;"}) {
        SCOPED_TRACE(line);
        const ServerEntry entry = Parsed(line);
        // A flag wrongly read as on would be added to the line by the writer. These checks name
        // the cause before the comparison of the texts fails.
        EXPECT_FALSE(entry.MachineListings);
        EXPECT_FALSE(entry.KeepTimes);
        EXPECT_FALSE(entry.Verify);
        EXPECT_EQ(entry.Connections, 0) << "transfers keep the browsing connection";
        EXPECT_EQ(FormatServerLine(entry), line);
    }
}

TEST(ServerLineRoundTrip, EmptyNameReadsBackEmpty) {
    ServerEntry entry = FullEntry();
    entry.Name.clear();
    // No other key or value in the full entry contains this word, so a plain search is enough to
    // show that the key is gone.
    EXPECT_EQ(FormatServerLine(entry).find("Name"), std::string::npos);
    // This works for the name because its default is empty too. User and EMail have other defaults
    // and do not survive being emptied, as the next test shows.
    EXPECT_EQ(Parsed(FormatServerLine(entry)), entry);
}

// The format leaves empty text and port 0 out, so reading them back gives the defaults of a new entry.
TEST(ServerLineRoundTrip, LeftOutFieldsReadBackAsTheDefaults) {
    // The full entry has port 2121, user guest and an address of its own, so the values checked
    // below can only come from the defaults.
    ServerEntry entry = FullEntry();
    entry.Port = 0;
    entry.User.clear();
    entry.EMail.clear();
    const ServerEntry read = Parsed(FormatServerLine(entry));
    EXPECT_EQ(read.Port, 21);
    EXPECT_EQ(read.User, "anonymous");
    EXPECT_EQ(read.EMail, DefaultAnonymousEMail);
}

// Password has no place here: the writer drops it, so it could not read back. The capacities limit
// how long the test values may be, since a longer one would be cut and no longer match.
const Capacity kTextFieldsWritten[] = {
    {"Name", &ServerEntry::Name, 50},
    {"Server", &ServerEntry::Server, 40},
    {"User", &ServerEntry::User, 40},
    {"Account", &ServerEntry::Account, 40},
    {"Description", &ServerEntry::Description, 200},
    {"LocalDir", &ServerEntry::LocalDir, 255},
    {"InitialDir", &ServerEntry::InitialDir, 255},
    {"ModifiedDate", &ServerEntry::ModifiedDate, 80},
    {"EMail", &ServerEntry::EMail, 60},
};

// Uses the row's field for values that could break the line, while the fields around it keep their
// normal text.
class EscapingRoundTripTest : public testing::TestWithParam<Capacity> {
protected:
    // The value must be neither empty nor longer than the field. An empty user or address would
    // read back as the default, and a longer text would be shortened.
    void ExpectRoundTrip(const std::string& value) {
        ServerEntry entry = FullEntry();
        entry.*GetParam().member = value;
        const std::string line = FormatServerLine(entry);
        // The list keeps one entry per line, so a raw line break would turn one entry into two.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "the line would split";
        // The whole entry is compared, so a value that spills over into a neighbouring field is
        // noticed as well. PrintToString makes control bytes readable in the failure message.
        EXPECT_EQ(Parsed(line), entry) << "value " << testing::PrintToString(value);
    }
};

TEST_P(EscapingRoundTripTest, EveryPrintableByteReadsBack) {
    // Collects the 95 printable ASCII characters, from space to tilde, including the semicolon and
    // the percent sign.
    std::string printable;
    for (int c = 0x20; c <= 0x7E; ++c)
        printable += static_cast<char>(c);
    // Goes through the characters in pieces no longer than the field. Server, with 40 bytes, takes
    // pieces of 40, 40 and 15, while Description holds all 95 at once.
    for (std::size_t start = 0; start < printable.size(); start += GetParam().capacity)
        ExpectRoundTrip(printable.substr(start, GetParam().capacity));
}

TEST_P(EscapingRoundTripTest, EveryByteAloneReadsBack) {
    // The counter is an int because an 8-bit type could never pass 0xFF and the loop would not
    // end. Byte 0 and the lone bytes from 0x80 up, which are not valid UTF-8, have to survive too.
    for (int c = 0; c <= 0xFF; ++c)
        ExpectRoundTrip(std::string(1, static_cast<char>(c)));
}

TEST_P(EscapingRoundTripTest, ValueOfOnlySemicolonsReadsBack) {
    ExpectRoundTrip(";");
    // A full field of semicolons grows to three times its size in the line, 150 bytes for Name. It
    // reads back whole only if the limit is applied after decoding.
    ExpectRoundTrip(std::string(GetParam().capacity, ';'));
}

TEST_P(EscapingRoundTripTest, EscapeLookalikesReadBack) {
    // A value such as %3B has no semicolon, so it is written plainly and must not be decoded. In
    // %3B; the semicolon forces the starred form, where the percent sign is escaped as well,
    // giving %253B%3B; otherwise it would read back as two semicolons.
    for (const char* value :
         {"%", "%%", "%3B", "%3B;", ";%3B", "%0D%0A\r\n", "a*", "=", "=;", "Name=x;Port=1"})
        ExpectRoundTrip(value);
}

// A value with neither ";" nor a line break is written as the format always had it.
TEST_P(EscapingRoundTripTest, PlainValueIsWrittenVerbatim) {
    for (int c = 0x20; c <= 0x7E; ++c) {
        // The semicolon is the one printable character that forces the starred form. The percent
        // sign stays in the loop, because on its own it does not.
        if (c == ';')
            continue;
        ServerEntry entry = FullEntry();
        const std::string value(1, static_cast<char>(c));
        entry.*GetParam().member = value;
        // The equals sign directly after the key rules out the starred form, and the closing
        // semicolon shows that nothing was added to the value.
        EXPECT_NE(FormatServerLine(entry).find(std::string(GetParam().key) + "=" + value + ";"),
                  std::string::npos)
            << value;
    }
}

// Runs the five escaping tests for each of the nine fields in the table, 45 tests in all. A new
// text field that is written to the file needs just a row in the table to be covered.
INSTANTIATE_TEST_SUITE_P(Fields, EscapingRoundTripTest, testing::ValuesIn(kTextFieldsWritten),
                         [](const testing::TestParamInfo<Capacity>& row) {
                             return std::string(row.param.key);
                         });

} // namespace
} // namespace lumo
