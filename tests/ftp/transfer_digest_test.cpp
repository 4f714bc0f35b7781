// Checksums over bytes that arrive in pieces, and the checksum a server's reply names.
#include "ftp/transfer_digest.h"

#include <gtest/gtest.h>
#include <string>

namespace lumo {
namespace {

struct DigestCase {
    ChecksumAlgorithm algorithm;
    std::string expected; // of "The quick brown fox jumps over the lazy dog"
};

class TransferDigestValues : public testing::TestWithParam<DigestCase> {};

// One digest object serves all the cuts, so Start must also clear what the previous round left.
TEST_P(TransferDigestValues, AreTheSameInPiecesAsWhole) {
    const std::string text = "The quick brown fox jumps over the lazy dog";
    TransferDigest digest;
    // The text has 43 bytes. Cuts at 0 and 43 make one piece empty, which must not change the
    // result; a cut at 17 gives pieces of 17 and 26.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{17}, text.size()}) {
        SCOPED_TRACE(cut);
        digest.Start(GetParam().algorithm);
        digest.Add({text.data(), cut});
        digest.Add({text.data() + cut, text.size() - cut});
        EXPECT_EQ(digest.Finish(), GetParam().expected);
    }
    EXPECT_EQ(digest.Finish(), ""); // finished: nothing runs
}

// The expected values are lower-case hex, as Finish must return them.
INSTANTIATE_TEST_SUITE_P(
    Algorithms, TransferDigestValues,
    testing::Values(DigestCase{ChecksumAlgorithm::Sha256,
                               "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592"},
                    DigestCase{ChecksumAlgorithm::Sha1, "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
                    DigestCase{ChecksumAlgorithm::Md5, "9e107d9d372bb6826bd81d3542a419d6"},
                    DigestCase{ChecksumAlgorithm::Crc32, "414fa339"}));

// Add without Start is ignored rather than an error, and Stop drops a running checksum, so Finish
// gives an empty string both times.
TEST(TransferDigest, StoppedOrNeverStartedAddsNothing) {
    TransferDigest digest;
    digest.Add({"x", 1});
    EXPECT_EQ(digest.Finish(), "");
    digest.Start(ChecksumAlgorithm::Md5);
    digest.Stop();
    EXPECT_EQ(digest.Finish(), "");
}

// The checksum is told from the other words by its form. In the first reply "213", "SHA-256" and
// "0-49" are passed over, and the 64 upper-case digits come back in lower case.
TEST(ChecksumFromReply, FindsTheChecksumWhereverTheServerPutsIt) {
    const std::string sha256(64, 'A');
    EXPECT_EQ(ChecksumFromReply("213 SHA-256 0-49 " + sha256 + " file.bin", ChecksumAlgorithm::Sha256),
              std::string(64, 'a'));
    EXPECT_EQ(ChecksumFromReply("250 414FA339", ChecksumAlgorithm::Crc32), "414fa339");
    EXPECT_EQ(ChecksumFromReply("213 9e107d9d372bb6826bd81d3542a419d6 name", ChecksumAlgorithm::Md5),
              "9e107d9d372bb6826bd81d3542a419d6");
    // Seven hex digits are one short of the eight in a CRC-32, so nothing is taken. Replies
    // without a checksum also give an empty string.
    EXPECT_EQ(ChecksumFromReply("250 414fa33", ChecksumAlgorithm::Crc32), "");
    EXPECT_EQ(ChecksumFromReply("550 No such file", ChecksumAlgorithm::Sha1), "");
    EXPECT_EQ(ChecksumFromReply("250", ChecksumAlgorithm::Sha1), "");
}

} // namespace
} // namespace lumo
