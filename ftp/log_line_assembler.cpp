/*
 * Carries the unfinished tail of one Append over to the next in partial_, until a line feed
 * completes it or Flush hands it out.
 */
#include "ftp/log_line_assembler.h"

namespace lumo {
namespace {

std::string_view WithoutTrailingCr(std::string_view line) {
    while (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

std::vector<std::string> LogLineAssembler::Append(std::string_view received) {
    std::vector<std::string> lines;
    std::size_t end = received.find('\n');
    if (end == std::string_view::npos) {
        partial_.append(received);
        return lines;
    }
    // CRs are stripped only from the joined line, so a CR LF split across pieces still works:
    // "ab\r" and then "\ncd" give "ab" and leave "cd" waiting.
    partial_.append(received.substr(0, end));
    lines.emplace_back(WithoutTrailingCr(partial_));
    partial_.clear();
    for (std::size_t start = end + 1; (end = received.find('\n', start)) != std::string_view::npos;
         start = end + 1) {
        lines.emplace_back(WithoutTrailingCr(received.substr(start, end - start)));
    }
    partial_.assign(received.substr(received.rfind('\n') + 1));
    return lines;
}

std::string LogLineAssembler::Flush() {
    std::string rest(WithoutTrailingCr(partial_));
    partial_.clear();
    return rest;
}

} // namespace lumo
