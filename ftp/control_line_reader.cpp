#include "ftp/control_line_reader.h"

#include <algorithm>

namespace lumo {

bool ControlLineReader::NextLine(std::string& line) {
    // The tail before scanned_ holds no line end: only a CR at its very end may start one.
    const std::size_t from = std::max(start_, scanned_ > 0 ? scanned_ - 1 : 0);
    const std::size_t end = buffer_.find("\r\n", from);
    if (end == std::string::npos) {
        // Keep only the unfinished tail so the buffer never holds consumed text.
        buffer_.erase(0, start_);
        start_ = 0;
        scanned_ = buffer_.size();
        return false;
    }
    line.assign(buffer_, start_, end - start_);
    start_ = end + 2;
    scanned_ = start_;
    return true;
}

void ControlLineReader::Clear() {
    buffer_.clear();
    start_ = 0;
    scanned_ = 0;
}

bool MultiLineReplyFilter::IsFinalLine(std::string_view line) {
    if (line.empty())
        return false;
    if (multiLine_ && (line.size() < 4 || line.substr(0, 3) != multiLineCode_ || line[3] != ' '))
        return false;
    if (line.size() >= 4 && line[3] == '-') {
        // A new opening line inside a multi-line reply is skipped like any other inner line.
        if (!multiLine_) {
            multiLine_ = true;
            multiLineCode_.assign(line.substr(0, 3));
        }
        return false;
    }
    multiLine_ = false;
    return true;
}

void MultiLineReplyFilter::Reset() {
    multiLine_ = false;
    multiLineCode_.clear();
}

} // namespace lumo
