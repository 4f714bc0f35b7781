// Whole lines of received control text for a log: the engine reports the text as it arrives, several lines
// or half of one at a time. Append returns the lines completed so far, without CR or LF; Flush returns the
// unfinished rest and forgets it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class LogLineAssembler {
public:
    std::vector<std::string> Append(std::string_view received) {
        std::vector<std::string> lines;
        for (char c : received) {
            if (c == '\n') {
                lines.push_back(std::move(rest_));
                rest_.clear();
            } else if (c != '\r') {
                rest_.push_back(c);
            }
        }
        return lines;
    }

    std::string Flush() {
        std::string rest = std::move(rest_);
        rest_.clear();
        return rest;
    }

private:
    std::string rest_;
};

} // namespace lumo
