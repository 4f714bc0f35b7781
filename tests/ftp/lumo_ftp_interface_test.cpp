// TLumoFtp's published interface (ftp/lumo_ftp.h, ftp/ftp_types.h) without a server: initial values,
// enumerations, and how requests are refused when there is no connection or the library cannot start.
#include "ftp/lumo_ftp.h"
#include "net/socket_library.h"
#include "tests/support/ftp_event_recorder.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

using test::FtpEventRecorder;

// Reads a new object before any setter or request has run. Other tests build on these values, for
// example on Success starting as false.
TEST(LumoFtpInterface, PublishedPropertiesStartAsDocumented) {
    TLumoFtp ftp;
    EXPECT_EQ(ftp.FtpServer(), "");
    EXPECT_EQ(ftp.FtpPort(), 21);
    EXPECT_EQ(ftp.UserName(), "");
    EXPECT_EQ(ftp.UserPassword(), "");
    EXPECT_EQ(ftp.UserAccount(), "");
    EXPECT_EQ(ftp.LocalFile(), "");
    EXPECT_EQ(ftp.RemoteFile(), "");
    EXPECT_EQ(ftp.Ftp_URL(), "");
    EXPECT_EQ(ftp.TransferMode(), TTransferType::BinaryTransfer);
    EXPECT_EQ(ftp.InitialDirectory(), "");
    // Creating the component does not start the socket library; that is left to Login or to an
    // explicit SetWinsockStarted(true).
    EXPECT_FALSE(ftp.WinsockStarted());
    EXPECT_EQ(ftp.Version(), "TFtp 1.4.2");
    EXPECT_FALSE(ftp.Success());
    EXPECT_EQ(ftp.ServerType(), TFTPServerType::ftpstDefault);
    EXPECT_EQ(ftp.TimeOutConnect(), 0);
    EXPECT_EQ(ftp.TimeOutArp(), 0);
    EXPECT_EQ(ftp.TimeOutReply(), 60);
    EXPECT_FALSE(ftp.Passive()) << "active mode unless a caller asks for passive";
    EXPECT_EQ(ftp.KeepAliveInterval(), 0) << "no keep-alive unless a caller asks for it";
    EXPECT_EQ(ftp.Security(), FtpSecurity::None) << "plain FTP unless a caller asks for TLS";
    EXPECT_EQ(ftp.TrustedFingerprint(), "");
    EXPECT_EQ(ftp.CaFile(), "") << "the system's authorities";
    // A handler that is not set converts to false, as do the three checked at the end.
    EXPECT_FALSE(ftp.OnFtpCertificate);
    EXPECT_FALSE(ftp.DataProtected());
    EXPECT_FALSE(ftp.FtpConnected());
    EXPECT_FALSE(ftp.Busy());
    EXPECT_EQ(ftp.BytesTransferred(), 0);
    EXPECT_EQ(ftp.LastFtpError(), FtpError::ftpeNone);
    EXPECT_TRUE(ftp.ListingLines().empty());
    EXPECT_FALSE(ftp.OnFtpInfo);
    EXPECT_FALSE(ftp.OnFtpReady);
    EXPECT_FALSE(ftp.OnFtpQuit);
}

// The numbers are visible outside the code: the server list stores FtpSecurity, and the recorder
// prints errors and questions by number. New values therefore go at the end, since one inserted in
// the middle would shift all those after it.
TEST(LumoFtpInterface, EnumerationsKeepTheirNumbers) {
    EXPECT_EQ(static_cast<int>(FtpInfo::ftpiListingLine), 14);
    EXPECT_EQ(static_cast<int>(FtpInfo::ftpiReserved), 8);
    EXPECT_EQ(static_cast<int>(FtpInfo::ftpiNote), 15); // after the first fifteen
    EXPECT_EQ(static_cast<int>(FtpError::ftpeTransfer), 28);
    EXPECT_EQ(static_cast<int>(FtpError::ftpeCertificate), 29); // after the first twenty-nine
    EXPECT_EQ(static_cast<int>(FtpError::ftpeTls), 30);
    // As the server list stores them.
    EXPECT_EQ(static_cast<int>(FtpSecurity::TlsIfOffered), 1);
    EXPECT_EQ(static_cast<int>(FtpSecurity::TlsRequired), 2);
    // The reserved entries keep their places so that later values, such as ftpeTransfer at 28,
    // don't move.
    EXPECT_EQ(static_cast<int>(FtpError::ftpeReserved20), 20);
    EXPECT_EQ(static_cast<int>(FtpError::ftpeReserved25), 25);
    EXPECT_EQ(static_cast<int>(FtpError::ftpeNoServer), 19);
    EXPECT_EQ(static_cast<int>(TFtpInfoNeeded::ftpnAccount), 3);
    EXPECT_EQ(static_cast<int>(TTransferType::AsciiTransfer), 1);
    EXPECT_EQ(static_cast<int>(TFTPServerType::ftpstVMVPS), 15);
    EXPECT_EQ(static_cast<int>(TFTPServerType::ftpstVmsMultinet), 6);
    EXPECT_EQ(static_cast<int>(TFTPServerType::ftpstWindowsNT), 16); // after the first sixteen
}

TEST(LumoFtpInterface, VersionIgnoresWritesAndUrlIsJustStored) {
    TLumoFtp ftp;
    // The setter can be called but has no effect.
    ftp.SetVersion("9.9");
    EXPECT_EQ(ftp.Version(), "TFtp 1.4.2");
    // The URL is not taken apart on assignment, so the server name stays empty.
    ftp.SetFtp_URL("ftp://example.org/pub");
    EXPECT_EQ(ftp.Ftp_URL(), "ftp://example.org/pub");
    EXPECT_EQ(ftp.FtpServer(), "");
}

// The property works as a switch: writing true starts the library, and writing false releases it
// again, which LibLoaded confirms.
TEST(LumoFtpInterface, WritingWinsockStartedStartsAndReleases) {
    TLumoFtp ftp;
    ftp.SetWinsockStarted(true);
    EXPECT_TRUE(ftp.WinsockStarted());
    ftp.SetWinsockStarted(false);
    EXPECT_FALSE(ftp.WinsockStarted());
    EXPECT_FALSE(ftp.LibLoaded());
}

// Each request without a connection reports ftpiDisconnected and nothing else.
struct RequestCase {
    std::string name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*request)(TLumoFtp&);
    // The value Success must have after the refusal. Six requests set it to true before they look
    // for a connection, while ListDirectory and Quit leave it at its initial false.
    bool setsSuccess;
};

class RequestWithoutAConnection : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestWithoutAConnection, IsRefused) {
    TLumoFtp ftp;
    FtpEventRecorder log(ftp);
    GetParam().request(ftp);
    EXPECT_EQ(ftp.Success(), GetParam().setsSuccess);
    EXPECT_FALSE(ftp.Busy());
    // Lets events that are still on their way arrive, so that the one-entry transcript also proves
    // that no ready, done or quit follows.
    log.Settle();
    EXPECT_EQ(log.Transcript(), std::vector<std::string>{"info ftpiDisconnected"});
    EXPECT_TRUE(log.Sent().empty());
}

// StoreFile is not in the table because it adds ready and a done event to the refusal; it has a
// test of its own below.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestWithoutAConnection,
    ::testing::Values(RequestCase{"RetrieveFile", [](TLumoFtp& f) { f.RetrieveFile(false); }, true},
                      RequestCase{"RenameFile", [](TLumoFtp& f) { f.RenameFile("a", "b"); }, true},
                      RequestCase{"RemoveDirectory", [](TLumoFtp& f) { f.RemoveDirectory("d"); }, true},
                      RequestCase{"MakeDirectory", [](TLumoFtp& f) { f.MakeDirectory("d"); }, true},
                      RequestCase{"DeleteFile", [](TLumoFtp& f) { f.DeleteFile("f"); }, true},
                      RequestCase{"ChangeDirectory", [](TLumoFtp& f) { f.ChangeDirectory("d"); }, true},
                      RequestCase{"ListDirectory", [](TLumoFtp& f) { f.ListDirectory(); }, false},
                      RequestCase{"Quit", [](TLumoFtp& f) { f.Quit(); }, false}),
    [](const auto& row) { return row.param.name; });

TEST(LumoFtpInterface, ChangeDirectoryRecordsTheDirectoryOnlyWhenItGoesOut) {
    TLumoFtp ftp;
    // With a connection the directory is recorded as soon as the request is made. Here CWD is
    // never sent, so the property must keep its old value.
    ftp.ChangeDirectory("/pub");
    EXPECT_EQ(ftp.InitialDirectory(), "");
}

// Storing without a connection announces its end, and says that nothing was stored.
TEST(LumoFtpInterface, StoreFileWithoutAConnectionEndsWithSuccessFalse) {
    TLumoFtp ftp;
    FtpEventRecorder log(ftp);
    ftp.StoreFile(false);
    // The end is announced by a later event, so the test has to wait for it before it compares the
    // transcript.
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=0", 2000));
    EXPECT_EQ(log.Transcript(),
              (std::vector<std::string>{"info ftpiDisconnected", "ready", "done OnFileStored success=0"}));
    // Being without a connection counts as information, not as an error, so LastFtpError stays
    // untouched.
    EXPECT_EQ(ftp.LastFtpError(), FtpError::ftpeNone);
}

TEST(LumoFtpInterface, LoginWithoutAServerAsksThenFails) {
    TLumoFtp ftp;
    FtpEventRecorder log(ftp);
    EXPECT_FALSE(ftp.Login());
    // "need 0" is the question for the server name. Nobody answers it, so Login fails with
    // ftpeNoServer. Both entries are there when Login returns, without a wait.
    EXPECT_EQ(log.Transcript(), (std::vector<std::string>{"need 0", "error 19 Error"}));
    EXPECT_EQ(ftp.LastFtpError(), FtpError::ftpeNoServer);
    EXPECT_FALSE(ftp.Success());
}

// Stands in for the startup call of the socket library and reports that the network is not ready.
int RefusingStartup() {
    return wsa::kSYSNOTREADY;
}

TEST(LumoFtpInterface, LoginWhenTheSocketLibraryCannotStart) {
    // The replacement is global, so it has to be in place before Login starts the library.
    SetSocketStartupForTesting(RefusingStartup);
    TLumoFtp ftp;
    FtpEventRecorder log(ftp);
    ftp.SetFtpServer("127.0.0.1");
    EXPECT_FALSE(ftp.Login());
    // Put back before the checks, so that later tests start the library normally whatever the
    // outcome here.
    SetSocketStartupForTesting(nullptr);
    EXPECT_EQ(log.Transcript(), std::vector<std::string>{"error 1 Error"});
    EXPECT_EQ(ftp.LastFtpError(), FtpError::ftpeWinsockNotInitialized);
    EXPECT_FALSE(ftp.WinsockStarted());
}

TEST(LumoFtpInterface, RawCommandWithoutASocketShutsDownWithTwoQuits) {
    TLumoFtp ftp;
    FtpEventRecorder log(ftp);
    // Unlike the requests in the table above, a raw command without a connection is not refused
    // with ftpiDisconnected. It is reported as error 4 and shuts the component down.
    ftp.SendCommand("NOOP");
    ASSERT_TRUE(log.WaitFor("quit", 2000, 2));
    EXPECT_EQ(log.Transcript(),
              (std::vector<std::string>{"error 4 Unexpected internal error in component", "quit", "quit"}));
    ftp.SendCommand("NOOP"); // shut down: nothing more is sent or reported
    log.Settle();
    // The one entry is the first NOOP, which is logged as sent even though there was no socket.
    // The second adds nothing.
    EXPECT_EQ(log.Sent().size(), 1u);
    EXPECT_EQ(log.Transcript().size(), 3u);
}

} // namespace
} // namespace lumo
