// The exit status of each kind of failure, from what the engine reported and how far the session had come.
#include "tools/lumoftp_cli/exit_status.h"

#include <gtest/gtest.h>
#include <string>

namespace lumo::cli {
namespace {

// One row of the table below: the facts handed to the classifier and the exit status they must
// give. Rows are built by position, so the order of the fields matters.
struct StatusCase {
    // Becomes the end of the test's name, so it must be unique within the table and hold only
    // letters, digits and underscores.
    std::string id;
    FtpError error;
    SessionStage stage;
    // Passed beside the facts, not inside them. It alone turns a silent or reset session from
    // kExitConnect into kExitTransfer: compare SilentOutsideATransfer with SilentDuringATransfer.
    bool duringTransfer;
    // Splits one engine error into several statuses: with ftpeUnexpectedReply, "550 No such file"
    // gives kExitRemoteFile while "200 what?" gives kExitFailed. Empty where the row has no reply
    // to offer.
    std::string lastReply;
    std::string additionalText;
    int status;
};

class ExitStatusTest : public testing::TestWithParam<StatusCase> {};

// Fills just the facts a row names and leaves the others, such as host and port, at their
// defaults, so a status that came to depend on one of those would need a new column here.
TEST_P(ExitStatusTest, FollowsTheKindOfFailure) {
    const StatusCase& c = GetParam();
    FailureFacts facts;
    facts.error = c.error;
    facts.stage = c.stage;
    facts.lastReply = c.lastReply;
    facts.additionalText = c.additionalText;
    EXPECT_EQ(ExitStatusOfFailure(facts, c.duringTransfer), c.status);
}

using enum SessionStage;

// These run as Failures/ExitStatusTest, a suite of its own, which is why the plain TESTs further
// down can use the name ExitStatusTest without a clash. The bare stage names in the rows come from
// the using enum above.
INSTANTIATE_TEST_SUITE_P(
    Failures, ExitStatusTest,
    testing::Values(
        StatusCase{"WrongPassword", FtpError::ftpeAccessDenied, Session, false, "530 Login incorrect.",
                   "Error", kExitLogin},
        StatusCase{"HostNotFound", FtpError::ftpeAddressResolution, Lookup, false, "", "Error", kExitConnect},
        StatusCase{"LookupTimedOut", FtpError::ftpeTimeout, Lookup, false, "", "Error", kExitConnect},
        StatusCase{"Refused", FtpError::ftpeConnectionRefused, Connect, false, "", "Error", kExitConnect},
        StatusCase{"ConnectTimedOut", FtpError::ftpeTimeout, Connect, false, "", "Error", kExitConnect},
        StatusCase{"Unreachable", FtpError::ftpeNetworkUnreachable, Connect, false, "", "Error",
                   kExitConnect},
        StatusCase{"NotReady", FtpError::ftpeServerDown, Session, false, "421 Too many users", "Error",
                   kExitConnect},
        StatusCase{"SilentOutsideATransfer", FtpError::ftpeTimeout, Session, false, "", "Error",
                   kExitConnect},
        StatusCase{"SilentDuringATransfer", FtpError::ftpeTimeout, Session, true, "", "Error", kExitTransfer},
        StatusCase{"ResetDuringATransfer", FtpError::ftpeConnectionReset, Session, true, "", "Error",
                   kExitTransfer},
        StatusCase{"ResetOutsideATransfer", FtpError::ftpeConnectionReset, Session, false, "", "Error",
                   kExitConnect},
        StatusCase{"DataConnection", FtpError::ftpeTransfer, Session, true, "", "Error", kExitTransfer},
        StatusCase{"Certificate", FtpError::ftpeCertificate, Session, false, "", "refused", kExitTls},
        StatusCase{"Tls", FtpError::ftpeTls, Session, false, "", "handshake failed", kExitTls},
        StatusCase{"LocalWrite", FtpError::ftpeLocalWrite, Session, true, "", "", kExitLocalFile},
        StatusCase{"LocalOpen", FtpError::ftpeLocalOpen, Session, true, "", "", kExitLocalFile},
        StatusCase{"LocalRead", FtpError::ftpeLocalRead, Session, true, "", "", kExitLocalFile},
        StatusCase{"MissingFileOnAPreparation", FtpError::ftpeUnexpectedReply, Session, true,
                   "550 No such file", "Error", kExitRemoteFile},
        StatusCase{"LineTooLong", FtpError::ftpeUnexpectedReply, Session, false, "220 hi",
                   "the server sent a reply line longer than 65536 bytes", kExitFailed},
        StatusCase{"ReplyOfNoUse", FtpError::ftpeUnexpectedReply, Session, false, "200 what?", "Error",
                   kExitFailed},
        StatusCase{"NoServer", FtpError::ftpeNoServer, Connect, false, "", "Error", kExitUsage}),
    [](const auto& caseInfo) { return caseInfo.param.id; });

// Here the reply text is the one input, unlike in the table above. The same code can therefore
// mean something else: 530 as a refusal is a matter of the remote file, while ftpeAccessDenied
// with a 530 reply is a failed login.
TEST(ExitStatusTest, RefusalsByTheirReply) {
    // The first digit is not enough to choose: 450 counts as the remote file, 451 and 452 as the
    // transfer, and 421 as the connection. In the same way 553 and 552 part ways although both
    // begin with 55.
    const std::pair<const char*, int> cases[] = {
        {"550 Failed to open file.", kExitRemoteFile},
        {"550 No such file or directory.", kExitRemoteFile},
        {"553 Could not create file.", kExitRemoteFile},
        {"450 File busy", kExitRemoteFile},
        {"530 Permission denied", kExitRemoteFile},
        {"425 Can't open data connection.", kExitTransfer},
        {"426 Connection closed; transfer aborted.", kExitTransfer},
        {"451 Local error", kExitTransfer},
        {"452 Insufficient storage", kExitTransfer},
        {"552 Exceeded storage allocation", kExitTransfer},
        {"421 Service not available, closing", kExitConnect},
        {"500 Unknown command.", kExitFailed},
        {"502 Command not implemented.", kExitFailed},
    };
    for (const auto& [reply, status] : cases)
        EXPECT_EQ(ExitStatusOfRefusal(reply), status) << reply;
}

// The step matters as much as the error. A full disk during a download is the local one, so
// kExitLocalFile; during an upload it is the server's, so kExitTransfer. A lost connection gives
// kExitConnect at a command but kExitTransfer at a download.
TEST(ExitStatusTest, SftpFailuresByTheirKind) {
    struct SftpCase {
        SftpError error;
        SftpStep step;
        int status;
    };
    const SftpCase cases[] = {
        {SftpError::HostLookup, SftpStep::Login, kExitConnect},
        {SftpError::ConnectionRefused, SftpStep::Login, kExitConnect},
        {SftpError::Timeout, SftpStep::Login, kExitConnect},
        {SftpError::ConnectionLost, SftpStep::Command, kExitConnect},
        {SftpError::ConnectionLost, SftpStep::Download, kExitTransfer},
        {SftpError::Timeout, SftpStep::Listing, kExitTransfer},
        {SftpError::HostKeyRefused, SftpStep::Login, kExitTls},
        {SftpError::HostKeyChanged, SftpStep::Login, kExitTls},
        {SftpError::HostKeyRevoked, SftpStep::Login, kExitTls},
        {SftpError::AuthenticationFailed, SftpStep::Login, kExitLogin},
        {SftpError::NoSuchFile, SftpStep::Download, kExitRemoteFile},
        {SftpError::PermissionDenied, SftpStep::Upload, kExitRemoteFile},
        {SftpError::NotADirectory, SftpStep::Command, kExitRemoteFile},
        {SftpError::DiskFull, SftpStep::Download, kExitLocalFile},
        {SftpError::DiskFull, SftpStep::Upload, kExitTransfer},
        {SftpError::LocalOpen, SftpStep::Upload, kExitLocalFile},
        {SftpError::LocalWrite, SftpStep::Download, kExitLocalFile},
        {SftpError::ResumeMismatch, SftpStep::Download, kExitTransfer},
        {SftpError::ResumeLonger, SftpStep::Upload, kExitTransfer},
        {SftpError::Protocol, SftpStep::Login, kExitFailed},
        {SftpError::Unsupported, SftpStep::Login, kExitFailed},
    };
    // A failed row does not stop the loop. The two numbers in the message are the enum values of
    // the error and the step, which together tell the row.
    for (const SftpCase& row : cases)
        EXPECT_EQ(ExitStatusOfSftpError(row.error, row.step), row.status)
            << static_cast<int>(row.error) << " at " << static_cast<int>(row.step);
}

// Every status is explained in the table --help prints, each under its own number.
TEST(ExitStatusTest, TableNamesEveryStatus) {
    const std::string table(ExitStatusTable());
    // Walks all integers between the two constants, so the statuses must have no gaps, and one
    // added beyond kExitSomeFailed is not checked until this bound moves. The newline and the
    // blanks around the number keep 1 from being found inside 11; they also require a line break
    // before the table's first row.
    for (int status = kExitSuccess; status <= kExitSomeFailed; ++status)
        EXPECT_NE(table.find("\n  " + std::to_string(status) + "  "), std::string::npos) << status;
}

} // namespace
} // namespace lumo::cli
