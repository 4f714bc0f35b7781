// The driver's one-line messages for a failed operation: what happened in words, the server's reply that
// said so, the system's reason for a local error, the host, port and time of a time-out, and the engine's
// error number at the end for scripts ("login refused: 530 Login incorrect. (error 27)").
#pragma once

#include "ftp/ftp_types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::cli {

// How far a session had come when it failed.
enum class SessionStage { Lookup, Connect, Session };

// What the driver knows when the engine reports an error.
struct FailureFacts {
    FtpError error = FtpError::ftpeNone;
    std::string additionalText; // OnFtpError's
    SessionStage stage = SessionStage::Session;
    std::string host;
    std::uint16_t port = 0;
    std::int32_t timeOutSeconds = 0; // the stage's own time-out
    std::string lastCommand;         // the verb of the last command sent
    std::string lastReply;           // the server's last reply line
    std::string localFile;           // the engine's LocalFile
    std::string localReason;         // the engine's LocalErrorReason
    std::string unsendable;          // what of the login holds a line break ("password"), if anything
};

std::string DescribeFailure(const FailureFacts& facts);

// Whether the engine said more than its error's number: a reply that did not end, a line that was too long.
bool EngineGaveWords(const FailureFacts& facts);

// A command the server refused without an error: "the server refused RETR: 550 No such file."
std::string DescribeRefusal(std::string_view command, std::string_view reply);

// The server closed the control connection while an operation waited on it: the last command sent, if any,
// and the server's last reply.
std::string DescribeSessionEnd(std::string_view command, std::string_view lastReply);

} // namespace lumo::cli
