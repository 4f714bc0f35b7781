// The control conversation as the driver sees it: lines sent and received, echoed to a log when there is one,
// and the last command and the server's last reply line kept to explain a refusal.
#pragma once

#include "ftp/log_line_assembler.h"

#include <iosfwd>
#include <string>
#include <string_view>

namespace lumo::cli {

class Conversation {
public:
    // `log` may be null: nothing is written then.
    explicit Conversation(std::ostream* log) : log_(log) {}

    // A command line as the engine reports it (a password already masked), with its CR LF.
    void Sent(std::string_view line);
    // Control text as received: it may hold several lines or end inside one.
    void Received(std::string_view text);
    // The session has ended: a reply line the server left unfinished is logged as it stands.
    void SessionEnded();
    // A note of the driver's own, such as the connection being made.
    void Note(std::string_view text);

    // Whether the conversation is written anywhere.
    bool Logging() const { return log_ != nullptr; }
    const std::string& LastReply() const { return lastReply_; }
    // The verb of the last command line sent ("RETR"), to name what the server refused.
    const std::string& LastCommand() const { return lastCommand_; }
    // The last line of a reply that began with a blank: MLST's facts.
    const std::string& LastFactLine() const { return lastFactLine_; }

private:
    void WriteLine(char direction, std::string_view line);
    void WriteReply(std::string line);

    std::ostream* log_;
    LogLineAssembler lines_;
    std::string lastReply_;
    std::string lastCommand_;
    std::string lastFactLine_;
};

} // namespace lumo::cli
