// The driver's messages for failures: what happened in words, the server's reply or the system's reason,
// and the error's number at the end.
#include "tools/lumoftp_cli/failure_text.h"

#include <gtest/gtest.h>
#include <string>

namespace lumo::cli {
namespace {

using enum FtpError;

// A baseline with every commonly quoted fact filled in, from which each case changes just what it
// is about. The leftovers do work too: a disk-full message must not quote the 530 reply that is
// still set here.
FailureFacts Facts(FtpError error, SessionStage stage = SessionStage::Session) {
    FailureFacts facts;
    facts.error = error;
    // Stands for a text that says nothing: no expected message quotes it. With it, ftpeTransfer
    // falls back to "the data connection failed", whereas the short download's own text is
    // printed.
    facts.additionalText = "Error";
    facts.stage = stage;
    facts.host = "127.0.0.1";
    facts.port = 2121;
    facts.timeOutSeconds = 30;
    facts.lastCommand = "PASS";
    facts.lastReply = "530 Login incorrect.";
    facts.localFile = "/x/y";
    return facts;
}

// One set of facts and the whole message expected for it, compared character by character, with
// the error number included.
struct MessageCase {
    // Used as the end of the test's name, so it is limited to letters, digits and underscores and
    // must not occur twice.
    const char* name;
    FailureFacts facts;
    std::string message;
};

class FailureTextTest : public testing::TestWithParam<MessageCase> {};

TEST_P(FailureTextTest, SaysWhatHappened) {
    EXPECT_EQ(DescribeFailure(GetParam().facts), GetParam().message);
}

// Built in a function because most cases need a few fields changed before they can go into the
// table. Cases that need no change call Facts directly in the returned list.
std::vector<MessageCase> MessageCases() {
    FailureFacts lineBreak = Facts(ftpeAccessDenied);
    // Error and reply stay the same as in the wrong_password case, yet the message must become
    // "login not attempted" and leave out the 530 reply: a password that cannot be sent was never
    // answered by the server.
    lineBreak.unsendable = "password";
    FailureFacts full = Facts(ftpeLocalWrite);
    full.localReason = "No space left on device";
    FailureFacts missing = Facts(ftpeLocalOpen);
    missing.localReason = "No such file or directory";
    FailureFacts shrunk = Facts(ftpeLocalRead);
    shrunk.localReason = "it became shorter while it was sent";
    FailureFacts toStdout = Facts(ftpeLocalWrite);
    // This path is shown to the user as "standard output"; any other non-empty path in these cases
    // is printed as it is.
    toStdout.localFile = "/dev/stdout";
    toStdout.localReason = "Broken pipe";
    FailureFacts noName = Facts(ftpeLocalOpen);
    // With no name to put after "cannot open", the reason has to stand as the whole message.
    noName.localFile = "";
    noName.localReason = "no local file name given";
    // This case and oddReply share one error and differ in the reply: 550 is worded as the server
    // refusing the command, 331 as an unexpected reply to it.
    FailureFacts listRefused = Facts(ftpeUnexpectedReply);
    listRefused.lastCommand = "LIST";
    listRefused.lastReply = "550 No such directory.";
    FailureFacts oddReply = Facts(ftpeUnexpectedReply);
    oddReply.lastCommand = "TYPE";
    oddReply.lastReply = "331 What?";
    FailureFacts notReady = Facts(ftpeServerDown);
    notReady.lastReply = "421 Too many users";
    FailureFacts shortDownload = Facts(ftpeTransfer);
    shortDownload.additionalText = "received 8192 bytes where the server announced 16384";
    // The stage chooses the wording of a timeout. Lookup names the host alone, Connect adds the
    // port, and Session speaks of a missing reply; all three end in error 8.
    FailureFacts lookupTimeOut = Facts(ftpeTimeout, SessionStage::Lookup);
    lookupTimeOut.host = "localhost";
    lookupTimeOut.timeOutSeconds = 20;
    FailureFacts replyTimeOut = Facts(ftpeTimeout);
    // One second checks the singular: "within 1 second", where the other timeouts say "seconds".
    replyTimeOut.timeOutSeconds = 1;
    FailureFacts endlessReply = Facts(ftpeTimeout);
    // A text of its own replaces the usual "no reply from ..." sentence, so the 30 seconds from
    // the baseline must not appear.
    endlessReply.additionalText = "the server's reply did not end within 240 seconds";
    FailureFacts longLine = Facts(ftpeUnexpectedReply);
    longLine.additionalText = "the server sent a reply line longer than 65536 bytes";
    // No command and no reply are left, so the message can rest on the additional text alone.
    longLine.lastCommand = "";
    longLine.lastReply = "";
    FailureFacts oddGreeting = Facts(ftpeUnexpectedReply);
    // Without a command there is nothing to name after "unexpected reply to", and the message says
    // "from the server" instead.
    oddGreeting.lastCommand = "";
    oddGreeting.lastReply = "120 Soon";
    FailureFacts refused = Facts(ftpeConnectionRefused, SessionStage::Connect);
    refused.additionalText = "Connection Refused";
    FailureFacts certificate = Facts(ftpeCertificate);
    certificate.additionalText =
        "it did not verify: self-signed certificate (...). SHA-256 fingerprint AB:CD";
    FailureFacts tls = Facts(ftpeTls);
    tls.additionalText = "the TLS handshake failed: wrong version number";
    // The numbers are written out rather than taken from the enum, so a renumbered error shows up
    // here. Equal errors share one: the cannot-write cases both end in 22, the unexpected replies
    // in 13.
    return {
        {"certificate", certificate,
         "the server's certificate was refused: it did not verify: self-signed certificate (...). SHA-256 "
         "fingerprint AB:CD (error 29)"},
        {"tls", tls, "TLS failed: the TLS handshake failed: wrong version number (error 30)"},
        {"wrong_password", Facts(ftpeAccessDenied), "login refused: 530 Login incorrect. (error 27)"},
        {"line_break_in_password", lineBreak,
         "login not attempted: the password holds a line break, which cannot be sent (error 27)"},
        {"disk_full", full, "cannot write /x/y: No space left on device (error 22)"},
        {"missing_file", missing, "cannot open /x/y: No such file or directory (error 21)"},
        {"file_shrank", shrunk, "cannot read /x/y: it became shorter while it was sent (error 23)"},
        {"standard_output", toStdout, "cannot write standard output: Broken pipe (error 22)"},
        {"no_local_name", noName, "no local file name given (error 21)"},
        {"refused_listing", listRefused, "the server refused LIST: 550 No such directory. (error 13)"},
        {"odd_reply", oddReply, "unexpected reply to TYPE: 331 What? (error 13)"},
        {"greeting_refused", notReady, "the server is not ready: 421 Too many users (error 26)"},
        {"short_download", shortDownload,
         "the transfer failed: received 8192 bytes where the server announced 16384 (error 28)"},
        {"data_connection", Facts(ftpeTransfer), "the data connection failed (error 28)"},
        {"lookup_time_out", lookupTimeOut,
         "the lookup of localhost did not finish within 20 seconds (error 8)"},
        {"connect_time_out", Facts(ftpeTimeout, SessionStage::Connect),
         "connecting to 127.0.0.1 port 2121 did not finish within 30 seconds (error 8)"},
        {"reply_time_out", replyTimeOut, "no reply from 127.0.0.1 port 2121 within 1 second (error 8)"},
        {"reply_without_end", endlessReply, "the server's reply did not end within 240 seconds (error 8)"},
        {"reply_line_too_long", longLine, "the server sent a reply line longer than 65536 bytes (error 13)"},
        {"reply_before_any_command", oddGreeting, "unexpected reply from the server: 120 Soon (error 13)"},
        {"connection_refused", refused,
         "cannot connect to 127.0.0.1 port 2121: Connection Refused (error 12)"},
        {"connection_reset", Facts(ftpeConnectionReset),
         "the connection to 127.0.0.1 port 2121 failed: Connection reset by remote side (error 7)"},
        {"host_not_found", Facts(ftpeAddressResolution, SessionStage::Lookup),
         "cannot find the host 127.0.0.1 (error 16)"},
        {"no_remote_name", Facts(ftpeNoRemoteFile), "no remote file name given (error 24)"},
    };
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureTextTest, testing::ValuesIn(MessageCases()),
                         [](const testing::TestParamInfo<MessageCase>& row) {
                             return std::string(row.param.name);
                         });

// Neither function takes an error value, so these messages carry no number at the end, unlike
// those of DescribeFailure.
TEST(FailureTextRefusalTest, NamesTheCommandAndQuotesTheServer) {
    EXPECT_EQ(DescribeRefusal("RETR", "550 Failed to open file."),
              "the server refused RETR: 550 Failed to open file.");
    // With no command running, the last reply is taken as the server's reason and follows the
    // colon directly.
    EXPECT_EQ(DescribeSessionEnd("", "421 Timeout."), "the server closed the connection: 421 Timeout.");
    EXPECT_EQ(DescribeSessionEnd("", ""), "the server closed the connection");
    // During a command the last reply may merely have announced the transfer, as 150 does, so it
    // is set in brackets as the last thing heard and not given as the cause.
    EXPECT_EQ(DescribeSessionEnd("RETR", "150 Opening BINARY mode data connection."),
              "the server closed the connection during RETR (its last reply: 150 Opening BINARY mode data "
              "connection.)");
}

} // namespace
} // namespace lumo::cli
