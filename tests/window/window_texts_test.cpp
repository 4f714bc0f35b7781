// What the window says: the error messages, the progress log lines and the command history rule.
#include "window/command_history.h"
#include "window/ftp_error_message.h"
#include "window/progress_log_line.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

struct MessageCase {
    FtpError code;
    const char* message;
};

class ErrorMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessageTest, EachCodeHasItsMessage) {
    EXPECT_EQ(FtpErrorMessage(GetParam().code, "/tmp/x"), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorMessageTest,
    testing::Values(
        MessageCase{FtpError::ftpeNone, ""}, MessageCase{FtpError::ftpeReserved20, ""},
        MessageCase{FtpError::ftpeReserved25, ""},
        MessageCase{
            FtpError::ftpeWinsockNotInitialized,
            "The socket library could not be initialized. Make sure that networking is available on your "
            "system."},
        MessageCase{FtpError::ftpeNetworkDown,
                    "The network is down. Make sure that you have established a connection to the network."},
        MessageCase{FtpError::ftpeHostUnreachable,
                    "The network is down. Make sure that you have established a connection to the network."},
        MessageCase{
            FtpError::ftpeAddressResolution,
            "FTP - Orchard could not find your FTP server. Check that you are connected to your service "
            "provider and that your setup information is correct."},
        MessageCase{FtpError::ftpeInternal, "An unexpected error occurred"},
        MessageCase{FtpError::ftpeUnknown, "An unexpected error occurred"},
        MessageCase{FtpError::ftpeConnectionReset,
                    "The connection was unexpectedly closed by the remote server"},
        MessageCase{FtpError::ftpeTimeout, "The connection attempt to the server timed out."},
        MessageCase{FtpError::ftpeOutOfSockets,
                    "The system is out of sockets. Close a network program before trying again."},
        MessageCase{
            FtpError::ftpeConnectionRefused,
            "The FTP server refused the connection. Make sure that you have entered the correct value in "
            "setup for your FTP server."},
        MessageCase{
            FtpError::ftpeUnexpectedReply,
            "An unexpected response was received from the FTP server. Make sure that you have entered "
            "the correct value in setup for your FTP port."},
        MessageCase{FtpError::ftpeCancelled, "The transaction was canceled."},
        MessageCase{FtpError::ftpeNoServer, "No server specified"},
        MessageCase{FtpError::ftpeLocalOpen, "Error opening /tmp/x"},
        MessageCase{FtpError::ftpeNoRemoteFile, "Error opening /tmp/x"},
        MessageCase{FtpError::ftpeLocalWrite, "Error writing to /tmp/x"},
        MessageCase{FtpError::ftpeLocalRead, "Error reading from /tmp/x"},
        MessageCase{FtpError::ftpeServerDown, "The FTP server is down."},
        MessageCase{FtpError::ftpeAccessDenied, "Access denied. Check your user ID and password."},
        MessageCase{FtpError::ftpeTransfer, "An error occurred while transferring data."},
        MessageCase{
            FtpError::ftpeCertificate,
            "The certificate of the FTP server was refused, and the connection was closed.\n\n/tmp/x"},
        MessageCase{
            FtpError::ftpeTls,
            "The encrypted connection (TLS) with the FTP server failed. Make sure that the encryption "
            "chosen in the server's properties is one the server offers.\n\n/tmp/x"}));

// The engine's detail (why, the fingerprint, a warning) follows the message as a sentence of its own.
TEST(ErrorMessage, TheTlsErrorsEndWithTheEnginesDetail) {
    EXPECT_EQ(FtpErrorMessage(FtpError::ftpeCertificate, "it did not verify: self-signed certificate"),
              "The certificate of the FTP server was refused, and the connection was closed.\n\n"
              "It did not verify: self-signed certificate");
    EXPECT_EQ(FtpErrorMessage(FtpError::ftpeCertificate, "WARNING: the server's certificate has changed"),
              "The certificate of the FTP server was refused, and the connection was closed.\n\n"
              "WARNING: the server's certificate has changed");
    EXPECT_EQ(
        FtpErrorMessage(FtpError::ftpeTls, ""),
        "The encrypted connection (TLS) with the FTP server failed. Make sure that the encryption chosen "
        "in the server's properties is one the server offers.");
}

TEST(ErrorMessage, NoMessageNamesAnotherProgramTheMailOrWinsock) {
    for (int code = 0; code <= static_cast<int>(FtpError::ftpeTls); ++code) {
        const std::string message = FtpErrorMessage(static_cast<FtpError>(code), "f");
        for (const char* word : {"mail", "winsock", "Lantern", "occured"})
            EXPECT_EQ(message.find(word), std::string::npos) << code << ": " << message;
    }
}

struct LogCase {
    FtpInfo info;
    const char* addinfo;
    bool receivingListing;
    const char* line;
};

class ProgressLogLineTest : public testing::TestWithParam<LogCase> {};

TEST_P(ProgressLogLineTest, EachReportHasItsLine) {
    const std::string addinfo = GetParam().addinfo;
    EXPECT_EQ(ProgressLogLine({GetParam().info, addinfo, GetParam().receivingListing, 1024}),
              GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ProgressLogLineTest,
    testing::Values(
        LogCase{FtpInfo::ftpiConnected, "127.0.0.1", false, "  Connected to 127.0.0.1"},
        LogCase{FtpInfo::ftpiDisconnected, "Disconnected", false, "  Disconnected"},
        LogCase{FtpInfo::ftpiResolving, "localhost", false, " Resolving localhost"},
        LogCase{FtpInfo::ftpiConnecting, "127.0.0.1", false, " Connected to 127.0.0.1"},
        LogCase{FtpInfo::ftpiSent, "PASS ****\r\n", false, "PASS ****"},
        LogCase{FtpInfo::ftpiSent, "NOOP\r\n", false, "NOOP"},
        LogCase{FtpInfo::ftpiProgress, "line", true, "  Receiving listing: 1024 bytes"},
        LogCase{FtpInfo::ftpiProgress, "", false, ""},
        LogCase{FtpInfo::ftpiLoggedIn, "whatever", false, "Logged in"},
        LogCase{FtpInfo::ftpiTransferSize, "1234", false, ""}, LogCase{FtpInfo::ftpiBusy, "", false, ""},
        LogCase{FtpInfo::ftpiListingLine, "drwx", true, ""},
        // A server's refusal comes with no text (its reply is logged), the engine's own with its reason.
        LogCase{FtpInfo::ftpiCommandFailed, "", false, ""},
        LogCase{FtpInfo::ftpiCommandFailed, "Command not sent: an argument holds a line break", false,
                "Command not sent: an argument holds a line break"}));

TEST(CommandHistory, ANewTextIsAppendedOnceAndTheSelectedOneIsSentAgain) {
    QStringList history;
    EXPECT_EQ(TakeCommand(history, -1, "").historyIndex, -1);
    CommandToSend first = TakeCommand(history, -1, "NOOP");
    EXPECT_TRUE(first.appended);
    EXPECT_EQ(first.historyIndex, 0);
    CommandToSend again = TakeCommand(history, 0, "NOOP");
    EXPECT_FALSE(again.appended);
    EXPECT_EQ(again.historyIndex, 0);
    CommandToSend other = TakeCommand(history, 0, "SYST");
    EXPECT_TRUE(other.appended);
    EXPECT_EQ(other.historyIndex, 1);
    // Equal to an item that is not selected: appended again, as the comparison is with the selection.
    EXPECT_TRUE(TakeCommand(history, 1, "NOOP").appended);
    EXPECT_TRUE(TakeCommand(history, 2, "noop").appended); // exact comparison
    EXPECT_EQ(history, QStringList({"NOOP", "SYST", "NOOP", "noop"}));
}

} // namespace
} // namespace lumo
