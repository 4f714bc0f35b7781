// Checksums against the scripted server: after a binary download or upload the server is asked for the
// file's checksum (HASH, choosing the algorithm with OPTS HASH where its current one is another, or the
// older XSHA256, XSHA1, XMD5, XCRC), which must match the one computed while the bytes moved. A mismatch
// fails the transfer with both values; a server that offers none is a note.
#include "ftp/transfer_digest.h"
#include "tests/ftp/transfer_fake_server.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>

namespace lumo::test {
namespace {

using ::testing::IsEmpty;

// Of "hello".
const std::string kSha256 = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
const std::string kSha1 = "aaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d";
const std::string kMd5 = "5d41402abc4b2a76b9719d911017c592";
const std::string kCrc = "3610a686";

// One server's behaviour after the transfer's final reply. The features are whole lines, each with
// its leading space and CR LF; an empty string means a login that offers none. The success flag is
// that of the transfer: a checksum the server refuses or lacks leaves it true.
struct ChecksumCase {
    std::string id;
    std::string features;
    std::vector<std::pair<std::string, std::string>> exchange; // command, reply
    bool success;
    std::string logged; // a line of the transcript
};

// Runs each row once as a download and once as an upload, both of the five bytes "hello".
class Checksums : public TransferFakeServerSession, public ::testing::WithParamInterface<ChecksumCase> {
protected:
    // Switched on before the transfer starts, because the local checksum is computed while the
    // bytes move.
    void SetUp() override { ftp.SetVerifyChecksums(true); }
    // Adds the checksum commands to the server's script, so it is called after the transfer's own
    // steps have been queued and before the client logs in.
    void PlayExchange() {
        for (const auto& [command, reply] : GetParam().exchange)
            server.Expect(command).Reply(reply + "\r\n");
        // Closes the script with a command the test sends itself. A checksum command too many
        // would arrive where NOOP is expected.
        server.Expect("NOOP").Reply("200 ok\r\n");
    }
    // Waits for the completion, then looks for the expected line. The completion must come after
    // the checksum exchange, since its result decides the success flag. The ASSERT here leaves
    // just this function, hence the ASSERT_NO_FATAL_FAILURE around the calls.
    void Finish(const char* completion) {
        ASSERT_TRUE(
            log.WaitFor(std::string("done ") + completion + " success=" + (GetParam().success ? "1" : "0")))
            << Dump();
        EXPECT_TRUE(log.Has(GetParam().logged)) << Dump();
        // Sent after the completion, when the client should be free for the next command; its
        // arrival also lets the script run to its end.
        ftp.SendCommand("NOOP");
        EXPECT_TRUE(server.WaitDone(5000));
        EXPECT_THAT(server.Failures(), IsEmpty());
    }
};

TEST_P(Checksums, AfterADownload) {
    if (GetParam().features.empty())
        server.AcceptLogin();
    else
        LoginOffering(GetParam().features);
    DownloadPort(TTransferType::BinaryTransfer, "213 5\r\n");
    server.Expect("RETR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .SendDataInPieces("hello", {2}, 5)
        .CloseData()
        .Reply("226 Done\r\n");
    PlayExchange();
    LogIn();
    Download("down.bin");
    ASSERT_NO_FATAL_FAILURE(Finish("OnFileReceived"));
    // Checked for the Mismatch row too: a transfer failed by its checksum still leaves the
    // received bytes in the file.
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("down.bin")), "hello"));
}

TEST_P(Checksums, AfterAnUpload) {
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), "hello"));
    if (GetParam().features.empty())
        server.AcceptLogin();
    else
        LoginOffering(GetParam().features);
    // A fresh upload goes straight to STOR without asking for the SIZE, unlike the resumed one
    // further down.
    server.Expect("TYPE I")
        .Reply("200 ok\r\n")
        .AcceptPort()
        .Expect("STOR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .ReceiveDataUntilClose()
        .Reply("226 Stored\r\n");
    PlayExchange();
    LogIn();
    Upload("up.bin");
    ASSERT_NO_FATAL_FAILURE(Finish("OnFileStored"));
}

// The star marks the algorithm the server has selected. With SHA-256 starred HASH is sent at once;
// with SHA-1 starred OPTS comes first, and if that is refused no HASH follows. In the XSha1 row
// three commands are offered and the client takes XSHA1. Hex digits match in either case. The
// range 0-4 gives the first and last of the five bytes. Mismatch is the one row in which the
// transfer fails; the refusals and the server without checksums end in a note.
INSTANTIATE_TEST_SUITE_P(
    Servers, Checksums,
    ::testing::Values(
        ChecksumCase{"HashCurrentSha256",
                     " HASH SHA-256*;SHA-1;MD5\r\n",
                     {{"HASH remote.bin", "213 SHA-256 0-4 " + kSha256 + " remote.bin"}},
                     true,
                     "info ftpiNote Verified: SHA-256 " + kSha256 + " for remote.bin"},
        ChecksumCase{"HashChosenWithOpts",
                     " HASH SHA-1*;SHA-256;MD5\r\n",
                     {{"OPTS HASH SHA-256", "200 SHA-256"},
                      {"HASH remote.bin", "213 SHA-256 0-4 " + kSha256 + " remote.bin"}},
                     true,
                     "info ftpiNote Verified: SHA-256 " + kSha256 + " for remote.bin"},
        ChecksumCase{"OptsHashRefused",
                     " HASH SHA-1*;SHA-256\r\n",
                     {{"OPTS HASH SHA-256", "501 No"}},
                     true,
                     "info ftpiNote Not verified: the server answered OPTS HASH with: 501 No"},
        ChecksumCase{"XSha1",
                     " XSHA1\r\n XMD5\r\n XCRC\r\n",
                     {{"XSHA1 remote.bin", "250 " + kSha1}},
                     true,
                     "info ftpiNote Verified: SHA-1 " + kSha1 + " for remote.bin"},
        ChecksumCase{"XMd5UpperCase",
                     " XMD5\r\n",
                     {{"XMD5 remote.bin", "250 5D41402ABC4B2A76B9719D911017C592"}},
                     true,
                     "info ftpiNote Verified: MD5 " + kMd5 + " for remote.bin"},
        ChecksumCase{"XCrc",
                     " XCRC\r\n",
                     {{"XCRC remote.bin", "250 " + kCrc}},
                     true,
                     "info ftpiNote Verified: CRC32 " + kCrc + " for remote.bin"},
        ChecksumCase{"Mismatch",
                     " XSHA256\r\n",
                     {{"XSHA256 remote.bin", "250 " + std::string(64, 'f')}},
                     false,
                     "error 28 the checksums differ: SHA-256 of the local file " + kSha256 +
                         ", of the remote file " + std::string(64, 'f')},
        ChecksumCase{"ChecksumRefused",
                     " XSHA256\r\n",
                     {{"XSHA256 remote.bin", "550 No such file"}},
                     true,
                     "info ftpiNote Not verified: the server answered XSHA256 with: 550 No such file"},
        ChecksumCase{
            "NoneOffered",
            "",
            {},
            true,
            "info ftpiNote Not verified: the server offers no checksum (HASH, XSHA256, XSHA1, XMD5 or "
            "XCRC) for remote.bin"}),
    [](const auto& row) { return row.param.id; });

// A resumed transfer checks the whole file: the bytes it held before are read once for the checksum.
class ResumedChecksums : public TransferFakeServerSession {};

// The script ends with the checksum of all 12000 bytes, though the server sends just the later
// part. A client that hashed the received bytes alone would get another value, and the transfer
// would fail.
TEST_F(ResumedChecksums, DownloadChecksTheWholeFile) {
    ftp.SetVerifyChecksums(true);
    const std::string whole = PatternBytes(12000, 3);
    // The expected value is computed in one go over the whole pattern. It comes from the same
    // class the client's header provides, so the fixed values for "hello" above are what tie the
    // algorithms to known results.
    TransferDigest digest;
    digest.Start(ChecksumAlgorithm::Md5);
    digest.Add({whole.data(), whole.size()});
    const std::string md5 = digest.Finish();
    // The local file holds the first 8000 bytes, fewer than the 12000 the server gives as SIZE, so
    // there is something left to fetch.
    ASSERT_TRUE(WriteWholeFile(Local("part.bin"), whole.substr(0, 8000)));
    // The client asks again for the last kResumeOverlap bytes it already holds, so REST names an
    // offset below 8000 and the server sends from there.
    const std::int64_t offset = 8000 - TLumoFtp::kResumeOverlap;
    LoginOffering(" XMD5\r\n")
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply("213 12000\r\n")
        .AcceptPort()
        .Expect("REST " + std::to_string(offset))
        .Reply("350 Restarting\r\n")
        .Expect("RETR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .SendData(whole.substr(static_cast<std::size_t>(offset)))
        .CloseData()
        .Reply("226 Done\r\n")
        .Expect("XMD5 remote.bin")
        .Reply("250 " + md5 + "\r\n")
        .WaitForClientClose();
    LogIn();
    Download("part.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    // The overlap must not end up in the file twice.
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("part.bin")), whole));
    EXPECT_TRUE(log.Has("info ftpiNote Verified: MD5 " + md5 + " for remote.bin")) << Dump();
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// The other direction: the server holds the first 7000 bytes and the local file all 12000. Here
// REST names the remote size itself, without going back by an overlap.
TEST_F(ResumedChecksums, UploadChecksTheWholeFile) {
    ftp.SetVerifyChecksums(true);
    const std::string whole = PatternBytes(12000, 4);
    TransferDigest digest;
    digest.Start(ChecksumAlgorithm::Sha1);
    digest.Add({whole.data(), whole.size()});
    const std::string sha1 = digest.Finish();
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), whole));
    LoginOffering(" XSHA1\r\n")
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply("213 7000\r\n")
        .AcceptPort()
        .Expect("REST 7000")
        .Reply("350 Restarting\r\n")
        .Expect("STOR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .ReceiveDataUntilClose()
        .Reply("226 Stored\r\n")
        .Expect("XSHA1 remote.bin")
        .Reply("250 " + sha1 + "\r\n")
        .WaitForClientClose();
    LogIn();
    Upload("up.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    // Just the missing 5000 bytes travel, yet the checksum below is that of all 12000, so the
    // first 7000 have to come from the local file.
    EXPECT_TRUE(SameBytes(server.DataReceived(), whole.substr(7000)));
    EXPECT_TRUE(log.Has("info ftpiNote Verified: SHA-1 " + sha1 + " for remote.bin")) << Dump();
    EXPECT_THAT(server.Failures(), IsEmpty());
}

} // namespace
} // namespace lumo::test
