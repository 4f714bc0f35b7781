// Machine-readable listings against the scripted server: MLSD where FEAT lists MLST and the caller asks for
// it, its facts (links, odd and missing facts, names with spaces and semicolons, bytes of any encoding, the
// directory itself and its parent), LIST where MLSD is refused, for the rest of the session, and LIST as
// always where the caller does not ask.
#include "ftp/machine_listing.h"
#include "tests/ftp/transfer_fake_server.h"

#include <gmock/gmock.h>

namespace lumo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kMlstFeature = " MLST type*;size*;modify*;perm*;unix.mode;\r\n";

class MachineListings : public TransferFakeServerSession {
protected:
    FakeFtpServer& MlsdStart() {
        return LoginOffering(kMlstFeature)
            .Expect("PWD")
            .Reply("257 \"/pub\" is current\r\n")
            .Expect("TYPE A")
            .Reply("200 Type set\r\n")
            .AcceptPort();
    }
    void LogInAndList() {
        ftp.SetMachineListings(true);
        LogIn();
        ftp.ListDirectory();
        ASSERT_TRUE(log.WaitFor("done OnListingDone success=1")) << Dump();
    }
};

TEST_F(MachineListings, ListWithMlsdAndSortByTheTypeFact) {
    const std::vector<std::string> lines = {
        "type=cdir;modify=20261221075213; /pub",
        "type=pdir;modify=20261221075213; /",
        "type=file;size=4097;modify=20261221075213;perm=r;unix.mode=0644; notes.txt",
        "type=dir;modify=19970314120000;perm=el; my dir",
        "type=OS.unix=slink:/usr/bin;modify=20261221075213; bin",
        "type=file;size=1; two  spaces; and=semicolons",
        "type=file; caf\xe9 \xc3\xa9t\xc3\xa9",
        "size=3;x.odd=what; no type",
        "type=OS.unix=chr-13/29; tty",
        "malformed-without-a-space",
    };
    std::string data;
    for (const std::string& line : lines)
        data += line + "\r\n";
    MlsdStart()
        .Expect("MLSD")
        .Reply("150 Here it comes\r\n")
        .ConnectData()
        .SendData(data)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ASSERT_NO_FATAL_FAILURE(LogInAndList());
    EXPECT_TRUE(ftp.ListingMachineReadable());
    EXPECT_EQ(ftp.ListingLines(), lines);
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt", "two  spaces; and=semicolons",
                                                "caf\xe9 \xc3\xa9t\xc3\xa9", "no type"));
    EXPECT_THAT(ftp.ListingDirectories(), ElementsAre("my dir", "bin -> /usr/bin"));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A server that lists MLST but refuses MLSD: the listing goes again with LIST on a new data connection, and
// every later listing of the session lists with LIST at once.
TEST_F(MachineListings, RefusedMlsdListsWithListForTheRestOfTheSession) {
    MlsdStart()
        .Expect("MLSD")
        .Reply("500 Unknown command\r\n")
        .AcceptPort()
        .Expect("LIST")
        .Reply("150 Here it comes\r\n")
        .ConnectData()
        .SendData(kFileLine)
        .CloseData()
        .Reply("226 Done\r\n")
        .Expect("PWD")
        .Reply("257 \"/pub\"\r\n")
        .Expect("TYPE A")
        .Reply("200 Type set\r\n")
        .AcceptPort()
        .Expect("LIST")
        .Reply("150 Here it comes\r\n")
        .ConnectData()
        .SendData(kDirLine)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ASSERT_NO_FATAL_FAILURE(LogInAndList());
    EXPECT_FALSE(ftp.ListingMachineReadable());
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
    EXPECT_TRUE(log.Has("info ftpiNote The server refused MLSD (500 Unknown command); listings use LIST for "
                        "the rest of the session"))
        << Dump();
    ftp.ListDirectory();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=1", 5000, 2)) << Dump();
    EXPECT_THAT(ftp.ListingDirectories(), ElementsAre("my dir"));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// The caller that does not ask for machine-readable listings (every entry of an older server list) gets the
// commands and events of LIST exactly, whatever the server offers.
TEST_F(MachineListings, WithoutBeingAskedTheListingIsList) {
    LoginOffering(kMlstFeature + " MFMT\r\n HASH SHA-256*\r\n")
        .Expect("PWD")
        .Reply("257 \"/pub\" is current\r\n")
        .Expect("TYPE A")
        .Reply("200 Type set\r\n")
        .AcceptPort()
        .Expect("LIST")
        .Reply("150 Here it comes\r\n")
        .ConnectData()
        .SendData(kFileLine + kDirLine)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    LogIn();
    ftp.ListDirectory();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=1")) << Dump();
    EXPECT_FALSE(ftp.ListingMachineReadable());
    EXPECT_TRUE(ftp.Features().MachineListings());
    EXPECT_THAT(TranscriptFrom(AfterLogin()),
                ElementsAre("info ftpiListingReady Listing ready", "info ftpiTransferDone Transfer done",
                            "ready", "done OnListingDone success=1"));
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// Without MLST in FEAT (vsftpd's case) the listing is LIST, even when asked for machine-readable ones.
TEST_F(MachineListings, ServerWithoutMlstIsListedWithList) {
    ListingStart().ConnectData().SendData(kFileLine).CloseData().Reply("226 Done\r\n").WaitForClientClose();
    ftp.SetMachineListings(true);
    ASSERT_TRUE(TransferFakeServerSession::LogInAndList()) << Dump();
    EXPECT_FALSE(ftp.ListingMachineReadable());
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

} // namespace
} // namespace lumo::test
