/*
 * Checks the values a new server entry starts with and how text is shortened to a field's
 * capacity. Capacity counts bytes, but a cut never splits a valid UTF-8 character. Each row of the
 * table becomes one test with its own name.
 */
#include "stores/app_settings.h"
#include "stores/server_entry.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

TEST(NewServerEntry, HasTheDefaultsOfANewServer) {
    const ServerEntry entry = NewServerEntry();
    // Fields not set below keep their initial values, so the comparison also catches a default
    // added for any other field.
    ServerEntry expected;
    expected.Port = 21;
    expected.Anonymous = false;
    expected.SavePassword = true;
    expected.User = "anonymous";
    expected.EMail = std::string(DefaultAnonymousEMail);
    expected.Security = ServerSecurity::TlsIfOffered;
    expected.Passive = true;
    expected.MachineListings = true;
    expected.KeepTimes = true;
    expected.Verify = false;
    expected.Connections = 2;
    EXPECT_EQ(entry, expected);
    EXPECT_LE(DefaultAnonymousEMail.size(), kEMailCapacity);
}

struct FitCase {
    const char* name;
    std::string value;
    std::size_t capacity;
    std::string expected;
};

class FitToCapacityTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitToCapacityTest, CutsToTheCapacity) {
    EXPECT_EQ(FitToCapacity(GetParam().value, GetParam().capacity), GetParam().expected);
}

// The lengths put a character right at the limit of 50. After 48 bytes a two-byte character ends
// at 50 and stays; after 49 it would end at 51 and is dropped whole. Bytes that form no valid
// character are cut at exactly 50.
const std::string Sixty(60, 'n');
const std::string Fifty(50, 'n');
const std::string FortyNine(49, 'n');
const std::string FortyEight(48, 'n');

INSTANTIATE_TEST_SUITE_P(
    Values, FitToCapacityTest,
    testing::Values(
        FitCase{"ShortValueUnchanged", "Archive", 50, "Archive"}, FitCase{"EmptyValue", "", 50, ""},
        FitCase{"ExactlyFull", Fifty, 50, Fifty}, FitCase{"SixtyCutToFifty", Sixty, 50, Fifty},
        FitCase{"TwoByteCharacterFits", FortyEight + "\xC3\xA9" + "x", 50, FortyEight + "\xC3\xA9"},
        FitCase{"TwoByteCharacterAcrossTheCutIsDropped", FortyNine + "\xC3\xA9", 50, FortyNine},
        FitCase{"ThreeByteCharacterAcrossTheCutIsDropped", FortyEight + "\xE2\x82\xAC", 50, FortyEight},
        FitCase{"FourByteCharacterAcrossTheCutIsDropped", FortyNine + "\xF0\x9F\x8D\x8E", 50, FortyNine},
        FitCase{"StrayContinuationBytesCutWhereTheyFall", FortyNine + "\x80\x80\x80", 50, FortyNine + "\x80"},
        FitCase{"LatinOneBytesCutWhereTheyFall", std::string(60, '\xE9'), 50, std::string(50, '\xE9')}),
    [](const testing::TestParamInfo<FitCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace lumo
