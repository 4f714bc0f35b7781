/*
 * Turns the known facts of a failed operation into one line of text for the user. DescribeFailure
 * passes them to Words, which chooses the wording by error code and leaves the cases that depend
 * on stage, reply or file name to the helpers, and then appends the error number. DescribeRefusal
 * and DescribeSessionEnd take no error code and work from the command and reply alone; OtherReply
 * uses the first of them for a 4xx or 5xx reply.
 */
#include "tools/lumoftp_cli/failure_text.h"

#include "ftp/ftp_error_text.h"

namespace lumo::cli {
namespace {

std::string Seconds(std::int32_t count) {
    return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

std::string Endpoint(const FailureFacts& facts) {
    return facts.host + " port " + std::to_string(facts.port);
}

// The two device paths are the process's own streams, so the message names the stream: a failed
// write to /dev/stdout reads "cannot write standard output". Only the exact path matches.
std::string LocalName(const std::string& path) {
    if (path == "/dev/stdin")
        return "standard input";
    if (path == "/dev/stdout")
        return "standard output";
    return path;
}

// Without a file name the reason alone is the message, or fixed words when that is empty too. With
// "open", "a.txt" and "Permission denied" the result is "cannot open a.txt: Permission denied".
std::string LocalFailure(std::string_view verb, const FailureFacts& facts) {
    if (facts.localFile.empty())
        return facts.localReason.empty() ? "no local file name given" : facts.localReason;
    std::string text = "cannot " + std::string(verb) + " " + LocalName(facts.localFile);
    if (!facts.localReason.empty())
        text += ": " + facts.localReason;
    return text;
}

// Lookup and Connect return before additionalText is looked at, so the engine's words count only
// in the Session stage.
std::string TimeOut(const FailureFacts& facts) {
    switch (facts.stage) {
    case SessionStage::Lookup:
        return "the lookup of " + facts.host + " did not finish within " + Seconds(facts.timeOutSeconds);
    case SessionStage::Connect:
        return "connecting to " + Endpoint(facts) + " did not finish within " + Seconds(facts.timeOutSeconds);
    case SessionStage::Session:
        break;
    }
    if (EngineGaveWords(facts))
        return facts.additionalText;
    return "no reply from " + Endpoint(facts) + " within " + Seconds(facts.timeOutSeconds);
}

std::string OtherReply(const FailureFacts& facts) {
    // The empty test must come first, as lastReply[0] is read after it. A leading 4 or 5 marks an
    // FTP refusal, but the engine's own words, if any, still take precedence below.
    const bool refusal = !facts.lastReply.empty() && (facts.lastReply[0] == '4' || facts.lastReply[0] == '5');
    if (EngineGaveWords(facts))
        return facts.additionalText;
    if (refusal)
        return DescribeRefusal(facts.lastCommand, facts.lastReply);
    if (facts.lastCommand.empty())
        return "unexpected reply from the server: " + facts.lastReply;
    return "unexpected reply to " + facts.lastCommand + ": " + facts.lastReply;
}

// A socket error on the control connection, by how far the session had come.
std::string SocketFailure(const FailureFacts& facts) {
    const std::string words(FtpErrorText(facts.error));
    if (facts.stage == SessionStage::Session)
        return "the connection to " + Endpoint(facts) + " failed: " + words;
    return "cannot connect to " + Endpoint(facts) + ": " + words;
}

// A code without a case here is worded as a socket error by the default branch, so a new FtpError
// of another kind needs its own case.
std::string Words(const FailureFacts& facts) {
    switch (facts.error) {
    case FtpError::ftpeAccessDenied:
        // This is tested first because the login was not sent then, and lastReply would be no
        // answer to it.
        if (!facts.unsendable.empty())
            return "login not attempted: the " + facts.unsendable +
                   " holds a line break, which cannot be sent";
        return "login refused: " + facts.lastReply;
    case FtpError::ftpeServerDown:
        return "the server is not ready: " + facts.lastReply;
    case FtpError::ftpeNone:
    case FtpError::ftpeUnexpectedReply:
        return OtherReply(facts);
    case FtpError::ftpeTimeout:
        return TimeOut(facts);
    case FtpError::ftpeAddressResolution:
        return "cannot find the host " + facts.host;
    case FtpError::ftpeNoServer:
        return "no server given";
    case FtpError::ftpeLocalOpen:
        return LocalFailure("open", facts);
    case FtpError::ftpeLocalWrite:
        return LocalFailure("write", facts);
    case FtpError::ftpeLocalRead:
        return LocalFailure("read", facts);
    case FtpError::ftpeNoRemoteFile:
        return "no remote file name given";
    case FtpError::ftpeTransfer:
        // The engine says what went wrong when it knows more than that the connection failed.
        if (EngineGaveWords(facts))
            return "the transfer failed: " + facts.additionalText;
        return "the data connection failed";
    case FtpError::ftpeCertificate:
        return "the server's certificate was refused: " + facts.additionalText;
    case FtpError::ftpeTls:
        return "TLS failed: " + facts.additionalText;
    default:
        return SocketFailure(facts);
    }
}

} // namespace

// The bare word "Error" counts as no words. Without that test a silent server would be reported as
// "Error" instead of by host, port and seconds.
bool EngineGaveWords(const FailureFacts& facts) {
    return !facts.additionalText.empty() && facts.additionalText != "Error";
}

std::string DescribeFailure(const FailureFacts& facts) {
    return Words(facts) + " (error " + std::to_string(static_cast<int>(facts.error)) + ")";
}

std::string DescribeRefusal(std::string_view command, std::string_view reply) {
    return "the server refused " + std::string(command) + ": " + std::string(reply);
}

// Either text may be empty. "RETR" without a reply gives "the server closed the connection during
// RETR"; a reply without a command follows a colon instead of standing in parentheses.
std::string DescribeSessionEnd(std::string_view command, std::string_view lastReply) {
    std::string text = "the server closed the connection";
    if (command.empty())
        return lastReply.empty() ? text : text + ": " + std::string(lastReply);
    text += " during " + std::string(command);
    return lastReply.empty() ? text : text + " (its last reply: " + std::string(lastReply) + ")";
}

} // namespace lumo::cli
