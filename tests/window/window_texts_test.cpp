// What the window says and reads: the error messages, the progress log lines, the command history rule,
// the server typed by hand, when a listing's progress is logged, the engine's transfer commands, and sizes.
#include "session/progress_log_line.h"
#include "window/command_history.h"
#include "window/ftp_error_message.h"
#include "window/host_and_port.h"
#include "window/listing_date_key.h"
#include "window/listing_progress_log.h"
#include "window/sent_transfer_command.h"
#include "window/size_text.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace lumo {
namespace {

// One row: a code and the whole text it must give. The detail is no field, as every row is run
// with "/tmp/x"; a message that does not show it proves that it was ignored.
struct MessageCase {
    FtpError code;
    const char* message;
};

class ErrorMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessageTest, EachCodeHasItsMessage) {
    EXPECT_EQ(FtpErrorMessage(GetParam().code, "/tmp/x"), GetParam().message);
}

// Some codes share a text: ftpeNetworkDown with ftpeHostUnreachable, ftpeInternal with
// ftpeUnknown, ftpeLocalOpen with ftpeNoRemoteFile. The last three rows append the detail after a
// blank line; "/tmp/x" starts with a slash, so the raising of a first letter, tested further down,
// does not show here. A new code is checked only once it has a row.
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
        MessageCase{FtpError::ftpeTransfer, "An error occurred while transferring data.\n\n/tmp/x"},
        MessageCase{
            FtpError::ftpeCertificate,
            "The certificate of the FTP server was refused, and the connection was closed.\n\n/tmp/x"},
        MessageCase{
            FtpError::ftpeTls,
            "The encrypted connection (TLS) with the FTP server failed. Make sure that the encryption "
            "chosen in the server's properties is one the server offers.\n\n/tmp/x"}));

// The engine's detail (why, the fingerprint, a warning) follows the message as a sentence of its own.
TEST(ErrorMessage, TheTlsErrorsEndWithTheEnginesDetail) {
    // The detail begins in lower case and comes out as a sentence: "it did" becomes "It did", and
    // the rest stays as it was.
    EXPECT_EQ(FtpErrorMessage(FtpError::ftpeCertificate, "it did not verify: self-signed certificate"),
              "The certificate of the FTP server was refused, and the connection was closed.\n\n"
              "It did not verify: self-signed certificate");
    EXPECT_EQ(FtpErrorMessage(FtpError::ftpeCertificate, "WARNING: the server's certificate has changed"),
              "The certificate of the FTP server was refused, and the connection was closed.\n\n"
              "WARNING: the server's certificate has changed");
    // With no detail the blank line goes too, so the message does not end in empty lines.
    EXPECT_EQ(
        FtpErrorMessage(FtpError::ftpeTls, ""),
        "The encrypted connection (TLS) with the FTP server failed. Make sure that the encryption chosen "
        "in the server's properties is one the server offers.");
}

// A transfer error says why in the engine's words, where it has any.
TEST(ErrorMessage, ATransferErrorEndsWithTheEnginesWords) {
    EXPECT_EQ(
        FtpErrorMessage(FtpError::ftpeTransfer,
                        "the checksums differ: SHA-256 of the local file ab12, of the remote file cd34"),
        "An error occurred while transferring data.\n\n"
        "The checksums differ: SHA-256 of the local file ab12, of the remote file cd34");
    // The bare word "Error" says no more than an empty detail does, so both must give the message
    // alone, without a second paragraph.
    for (const char* none : {"", "Error"}) {
        SCOPED_TRACE(none);
        EXPECT_EQ(FtpErrorMessage(FtpError::ftpeTransfer, none),
                  "An error occurred while transferring data.");
    }
}

// Past the connection attempt, a time-out is the server's silence, in the engine's words where it has them.
TEST(ErrorMessage, AReplyTimeOutSaysWhatTimedOut) {
    EXPECT_EQ(ReplyTimeOutMessage("", 60),
              "The FTP server did not answer in time, and the connection was closed.\n\n"
              "No reply came within 60 seconds");
    // "Error" counts as no words here as well, and a limit of 1 takes the singular "second".
    EXPECT_EQ(ReplyTimeOutMessage("Error", 1),
              "The FTP server did not answer in time, and the connection was closed.\n\n"
              "No reply came within 1 second");
    // Real words replace the sentence about the seconds, so the 60 passed here appears nowhere in
    // the result.
    EXPECT_EQ(ReplyTimeOutMessage("the server's reply did not end after 100000 lines", 60),
              "The FTP server did not answer in time, and the connection was closed.\n\n"
              "The server's reply did not end after 100000 lines");
}

TEST(ErrorMessage, ALocalFileErrorGivesTheSystemsReason) {
    EXPECT_EQ(FtpErrorMessage(FtpError::ftpeLocalOpen, "/ro/a.txt", "Permission denied"),
              "Error opening /ro/a.txt: Permission denied");
    EXPECT_EQ(FtpErrorMessage(FtpError::ftpeLocalWrite, "/full/a.bin", "No space left on device"),
              "Error writing to /full/a.bin: No space left on device");
    EXPECT_EQ(FtpErrorMessage(FtpError::ftpeLocalRead, "/gone/a.bin", "Input/output error"),
              "Error reading from /gone/a.bin: Input/output error");
    // ftpeNoRemoteFile shares its text with ftpeLocalOpen but drops the reason, so handling the
    // two as one case would fail here.
    EXPECT_EQ(FtpErrorMessage(FtpError::ftpeNoRemoteFile, "a.bin", "ignored"), "Error opening a.bin")
        << "no local file, no local reason";
}

TEST(ErrorMessage, NoMessageNamesAnotherProgramTheMailOrWinsock) {
    // Walks the numeric values from 0 through ftpeTls, so the function must accept each value in
    // between, and a code numbered above ftpeTls is left out until this bound moves.
    for (int code = 0; code <= static_cast<int>(FtpError::ftpeTls); ++code) {
        const std::string message = FtpErrorMessage(static_cast<FtpError>(code), "f");
        for (const char* word : {"mail", "winsock", "Lantern", "occured"})
            EXPECT_EQ(message.find(word), std::string::npos) << code << ": " << message;
    }
}

// One report and the line it must give, empty where there is nothing to log. The byte count is no
// field: the test passes 1024 for every row.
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

// The leading blanks are part of the expected text: two for ftpiConnected, one for ftpiConnecting,
// though both read "Connected to". Sent commands lose their CR LF. ftpiProgress gives a line only
// while a listing is received, and ftpiLoggedIn ignores its text.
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

// The calls build on one list, so their order matters: TakeCommand appends to the history it is
// given and returns the index where the text now stands. Its second argument is the selected
// index, -1 for none.
TEST(CommandHistory, ANewTextIsAppendedOnceAndTheSelectedOneIsSentAgain) {
    QStringList history;
    // An empty text with nothing selected appends nothing and leaves the index at -1, so the first
    // real command below lands at 0.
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

// One typed text and its split. A refused text has an error, an empty host and port 0, so it
// yields no half-usable server.
struct ServerCase {
    const char* typed;
    const char* host;
    std::uint16_t port;
    const char* error;
};

class HostAndPortTest : public testing::TestWithParam<ServerCase> {};

TEST_P(HostAndPortTest, TheTextNamesTheServerAndMaybeItsPort) {
    const ServerCase& c = GetParam();
    const HostAndPort split = SplitHostAndPort(c.typed, 21);
    EXPECT_EQ(split.host, c.host);
    EXPECT_EQ(split.port, c.port);
    EXPECT_EQ(split.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, HostAndPortTest,
    testing::Values(ServerCase{"ftp.example.org", "ftp.example.org", 21, ""},
                    ServerCase{"  ftp.example.org  ", "ftp.example.org", 21, ""},
                    ServerCase{"ftp.example.org:2121", "ftp.example.org", 2121, ""},
                    ServerCase{"192.0.2.7:21", "192.0.2.7", 21, ""}, ServerCase{"::1", "::1", 21, ""},
                    ServerCase{"2001:db8::7", "2001:db8::7", 21, ""}, ServerCase{"[::1]", "::1", 21, ""},
                    ServerCase{"[::1]:2121", "::1", 2121, ""},
                    ServerCase{"[fe80::1%lo]:990", "fe80::1%lo", 990, ""},
                    ServerCase{"ftp://ftp.example.org:2121/pub/", "ftp.example.org", 2121, ""},
                    ServerCase{"FTP://[::1]:2121", "::1", 2121, ""}, ServerCase{"", "", 21, ""},
                    ServerCase{"host:", "", 0, "The port in \"host:\" is not a number from 1 to 65535."},
                    ServerCase{"host:0", "", 0, "The port in \"host:0\" is not a number from 1 to 65535."},
                    ServerCase{"host:65536", "", 0,
                               "The port in \"host:65536\" is not a number from 1 to 65535."},
                    ServerCase{"host:-1", "", 0, "The port in \"host:-1\" is not a number from 1 to 65535."},
                    ServerCase{"[::1", "", 0, "\"[::1\" opens a \"[\" that no \"]\" closes."},
                    ServerCase{"[::1]x", "", 0, "After \"]\" only a port may follow, as in [::1]:2121."}));

// A clock the test moves.
struct TestClock {
    // In milliseconds, as kIntervalMs is added to it. The first report at this time must still be
    // refused, so the interval cannot be counted from zero.
    std::int64_t now = 1000;
    // The returned function keeps a pointer to this object, so the clock must stay in place and
    // outlive the log that reads it. The tests declare the clock first, which destroys it last.
    ListingProgressLog::Clock Reader() {
        return [this] { return now; };
    }
};

TEST(ListingProgressLog, AShortListingGetsOneLineAtItsEnd) {
    TestClock clock;
    ListingProgressLog log(clock.Reader());
    // A listing of many lines in one piece: a report per line, all at once.
    for (int line = 0; line < 300; ++line)
        EXPECT_FALSE(log.Report(4096));
    EXPECT_EQ(log.Finish(), 4096);
    EXPECT_EQ(log.Finish(), std::nullopt) << "once per listing";
}

TEST(ListingProgressLog, ALongListingGetsALineAtMostEveryHalfSecond) {
    TestClock clock;
    ListingProgressLog log(clock.Reader());
    int lines = 0;
    std::int64_t bytes = 0;
    // 200,000 reports over ten seconds.
    for (int report = 0; report < 200000; ++report) {
        // The clock advances 1 ms on every twentieth report: 200,000 / 20 is 10,000 ms.
        clock.now += report % 20 == 0 ? 1 : 0;
        bytes += 50;
        lines += log.Report(bytes) ? 1 : 0;
    }
    // Ten seconds hold twenty half-second intervals, so 20 is the ceiling; the floor of 15 shows
    // that lines do keep coming.
    EXPECT_GE(lines, 15);
    EXPECT_LE(lines, 20);
    // The reports after the last logged line have not been shown, so Finish hands out the final
    // total, 200,000 times 50 or 10,000,000.
    EXPECT_EQ(log.Finish(), bytes);
    // The next listing starts afresh.
    EXPECT_FALSE(log.Report(10));
    EXPECT_EQ(log.Finish(), 10);
}

TEST(ListingProgressLog, AListingThatEndsRightAfterItsLastLineIsNotLoggedTwice) {
    TestClock clock;
    ListingProgressLog log(clock.Reader());
    EXPECT_FALSE(log.Report(100));
    // Exactly the interval and no more, so the limit itself must count as reached.
    clock.now += ListingProgressLog::kIntervalMs;
    EXPECT_TRUE(log.Report(200));
    // The 200 has just been logged and nothing came after it, so nothing is left to say.
    EXPECT_EQ(log.Finish(), std::nullopt);
}

TEST(ListingDateKey, TheStylesOfTheListingsSortAsTheirTimes) {
    // A fixed month stands for today. UNIX dates with a time carry no year, so with the real date
    // the expected order would change with the day of the run.
    const CalendarMonth march2024{2024, 3};
    const auto key = [&](const char* text) { return ListingDateKey(text, march2024); };
    // UNIX: a time means within the half year before today, so December is last year's.
    EXPECT_LT(key("Dec 24 23:59"), key("Jan  5 12:00"));
    EXPECT_LT(key("Jan  5 12:00"), key("Jan  5 12:01"));
    // A date with a year and no time counts as midnight, and the month's name is read as MAR as
    // well as Mar.
    EXPECT_EQ(key("Mar  5  2019"), key("5-MAR-2019 00:00:00"));
    EXPECT_LT(key("Mar  5  2019"), key("Mar  5 00:00"));
    // 03-05-19 is month, day, year. The hour 12 stays 12 with PM and becomes 0 with AM, as the
    // next line shows.
    EXPECT_EQ(key("03-05-19 12:34PM"), key("2019-03-05 12:34"));
    EXPECT_EQ(key("03-05-19 12:34AM"), key("2019-03-05 00:34"));
    // 99 is read as 1999 and 00 as 2000; put in one century, the last minute of 99 would sort
    // after the first of 00.
    EXPECT_LT(key("12-31-99 11:59PM"), key("01-01-00 12:00AM")) << "two-digit years around 2000";
    for (const char* text : {"", "yesterday", "Foo 5 12:00", "Mar 40 2019", "13-05-19 12:00", "Mar 5 25:00"})
        EXPECT_EQ(key(text), std::nullopt) << text;
}

TEST(SentTransferCommand, RetrStorAndRestAreTold) {
    EXPECT_EQ(ReadSentTransferCommand("RETR /pub/a.txt\r\n").kind, SentTransferCommand::Kind::Retrieve);
    EXPECT_EQ(ReadSentTransferCommand("STOR b.txt\r\n").kind, SentTransferCommand::Kind::Store);
    const SentTransferCommand rest = ReadSentTransferCommand("REST 3221225472\r\n");
    EXPECT_EQ(rest.kind, SentTransferCommand::Kind::Restart);
    // The offset is 3 GiB, above 2,147,483,647, so a signed 32-bit value cannot hold it.
    EXPECT_EQ(rest.offset, 3221225472LL);
    // REST without a valid number is no restart, and a verb must match as a whole word: RETRx is
    // not RETR.
    for (const char* other : {"REST x\r\n", "REST\r\n", "LIST\r\n", "RETRx a\r\n", "SIZE a\r\n", ""})
        EXPECT_EQ(ReadSentTransferCommand(other).kind, SentTransferCommand::Kind::Other) << other;
}

TEST(SizeText, SizesReadInBinaryUnitsWithTheExactCountBeside) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ReadableSize(0), "0 bytes");
    EXPECT_EQ(ReadableSize(1), "1 byte");
    EXPECT_EQ(ReadableSize(1023), "1023 bytes");
    EXPECT_EQ(ReadableSize(1024), "1.0 KiB");
    EXPECT_EQ(ReadableSize(1536), "1.5 KiB");
    // One byte short of 1 MiB is 1023.999 KiB, which one decimal would round to "1024.0 KiB"; the
    // unit must move up instead.
    EXPECT_EQ(ReadableSize(1048575), "1.0 MiB");
    EXPECT_EQ(ReadableSize(4LL * 1024 * 1024), "4.0 MiB");
    EXPECT_EQ(ReadableSize(3LL * 1024 * 1024 * 1024), "3.0 GiB");
    EXPECT_EQ(ExactSize(4194304), "4,194,304 bytes");
    QLocale::setDefault(QLocale::German);
    EXPECT_EQ(ReadableSize(1536), "1,5 KiB");
    EXPECT_EQ(ExactSize(4194304), "4.194.304 bytes");
    // The default locale belongs to the whole process, so the German one must not stay for later
    // tests.
    QLocale::setDefault(QLocale::system());
}

} // namespace
} // namespace lumo
