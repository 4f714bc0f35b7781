#include "tools/lumoftp_cli/conversation.h"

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
    WriteLine('>', WithoutLineEnd(line));
}

void Conversation::Received(std::string_view text) {
    partial_.append(text);
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
        lastReply_.assign(WithoutLineEnd(std::string_view(partial_).substr(start, end - start)));
        WriteLine('<', lastReply_);
    }
    partial_.erase(0, start);
}

void Conversation::Note(std::string_view text) {
    WriteLine('*', text);
}

void Conversation::WriteLine(char direction, std::string_view line) {
    if (log_)
        *log_ << direction << ' ' << line << std::endl;
}

} // namespace lumo::cli
