/*
 * Splits control traffic into lines, remembers the latest command verb, reply line and facts line,
 * and writes each line to the log behind a mark for its direction. Replies pass through the line
 * assembler first, so text that ends inside a line waits there for its rest or for SessionEnded.
 */
#include "tools/lumoftp_cli/conversation.h"

#include "tools/lumoftp_cli/terminal_text.h"

#include <ostream>

namespace lumo::cli {
namespace {

std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

} // namespace

void Conversation::Sent(std::string_view line) {
    const std::string_view command = WithoutLineEnd(line);
    // "RETR a.txt" gives "RETR"; a command without a blank is kept whole.
    lastCommand_ = command.substr(0, command.find(' '));
    // Facts from an earlier MLST must not be taken for this command's.
    lastFactLine_.clear();
    WriteLine('>', command);
}

void Conversation::Received(std::string_view text) {
    for (std::string& line : lines_.Append(text))
        WriteReply(std::move(line));
}

void Conversation::SessionEnded() {
    if (std::string rest = lines_.Flush(); !rest.empty())
        WriteReply(std::move(rest));
}

void Conversation::WriteReply(std::string line) {
    if (line.starts_with(' '))
        lastFactLine_ = line;
    lastReply_ = std::move(line);
    WriteLine('<', lastReply_);
}

void Conversation::Note(std::string_view text) {
    WriteLine('*', text);
}

void Conversation::WriteLine(char direction, std::string_view line) {
    if (log_)
        *log_ << direction << ' ' << EscapedForTerminal(line) << std::endl;
}

} // namespace lumo::cli
