// What a reply to FEAT offers, and which checksum is asked for: HASH with SHA-256, SHA-1 or MD5 first,
// then the older commands, and none where nothing is offered.
#include "ftp/server_features.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumo {
namespace {

// Plays a reply to FEAT into a ServerFeatures one line at a time, through Note, with the opening
// and closing 211 lines around the features as a server sends them. The tests then question the
// finished object, so every line has been noted before the first question. ChooseChecksum returns
// whether there is a command to ask with and fills in its argument.
ServerFeatures FromLines(const std::vector<std::string>& lines) {
    ServerFeatures features;
    features.Note("211-Features:");
    for (const std::string& line : lines)
        features.Note(line);
    features.Note("211 End");
    return features;
}

TEST(ServerFeatures, PyftpdlibsList) {
    const ServerFeatures features =
        FromLines({" EPRT", " EPSV", " MDTM", " MFMT", " MLST type*;perm*;size*;modify*;unique*;unix.mode;",
                   " REST STREAM", " SIZE", " TVFS", " UTF8"});
    EXPECT_TRUE(features.Utf8());
    EXPECT_TRUE(features.MachineListings());
    EXPECT_TRUE(features.Mfmt());
    ChecksumCommand command;
    EXPECT_FALSE(features.ChooseChecksum(command));
}

// Names match as whole words: "MLSTX" and "MFMTX" do not switch on MLST or MFMT.
TEST(ServerFeatures, NothingWithoutTheLines) {
    const ServerFeatures features = FromLines({" EPSV", " PASV", " SIZE", "MLSTX", " MFMTX"});
    EXPECT_FALSE(features.Utf8());
    EXPECT_FALSE(features.MachineListings());
    EXPECT_FALSE(features.Mfmt());
}

struct ChecksumCase {
    std::string id;
    std::vector<std::string> lines;
    ChecksumAlgorithm algorithm;
    // True for HASH, false for the older command named after the algorithm, such as XCRC.
    bool hashCommand;
};

class ChecksumChoice : public testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumChoice, PrefersHashAndTheStrongestAlgorithm) {
    const ChecksumCase& c = GetParam();
    ChecksumCommand command;
    // Without a choice, the command's fields would say nothing, so the test stops here.
    ASSERT_TRUE(FromLines(c.lines).ChooseChecksum(command));
    EXPECT_EQ(command.algorithm, c.algorithm);
    EXPECT_EQ(command.hashCommand, c.hashCommand);
}

// HASH outranks the older commands even with a weaker algorithm: beside XSHA256, "HASH MD5" still
// gives MD5. Neither the order of the lines nor the star decides: SHA-256 is chosen although SHA-1
// is starred.
INSTANTIATE_TEST_SUITE_P(
    Offers, ChecksumChoice,
    testing::Values(
        ChecksumCase{"HashAll", {" HASH SHA-1*;SHA-256;MD5;CRC32"}, ChecksumAlgorithm::Sha256, true},
        ChecksumCase{"HashBeforeX", {" XSHA256", " HASH MD5"}, ChecksumAlgorithm::Md5, true},
        ChecksumCase{"HashLowerCase", {" hash sha-1;crc32"}, ChecksumAlgorithm::Sha1, true},
        ChecksumCase{"XCommands", {" XCRC", " XMD5", " XSHA1"}, ChecksumAlgorithm::Sha1, false},
        ChecksumCase{"XSha256", {" XSHA256", " XCRC"}, ChecksumAlgorithm::Sha256, false},
        ChecksumCase{"XCrcOnly", {"XCRC"}, ChecksumAlgorithm::Crc32, false},
        ChecksumCase{"HashCrcLast", {" HASH CRC32*"}, ChecksumAlgorithm::Crc32, true}),
    [](const testing::TestParamInfo<ChecksumCase>& row) { return row.param.id; });

// The star, not the first place in the list, marks the current algorithm. It can differ from the
// one ChooseChecksum prefers.
TEST(ServerFeatures, TheCurrentHashAlgorithmIsTheStarredOne) {
    const ServerFeatures features = FromLines({" HASH SHA-256;SHA-1*;MD5"});
    EXPECT_TRUE(features.HashCurrentIs(ChecksumAlgorithm::Sha1));
    EXPECT_FALSE(features.HashCurrentIs(ChecksumAlgorithm::Sha256));
    EXPECT_EQ(ChecksumAlgorithmName(ChecksumAlgorithm::Sha256), "SHA-256");
    EXPECT_EQ(ChecksumXCommand(ChecksumAlgorithm::Crc32), "XCRC");
}

} // namespace
} // namespace lumo
