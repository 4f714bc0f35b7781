// Which reply a line of a server's control stream belongs to (RFC 959, 4.2): "227 text" is a reply of one
// line; "227-text" opens a reply of several lines, which ends with the first line that begins "227 ".
// The lines between may begin with anything, other codes included.
#pragma once

#include <string_view>

namespace lumo::relay {

class ReplyTracker {
public:
    struct LineRole {
        int code = 0;     // of the reply the line belongs to; 0 for a line outside any reply
        bool last = true; // the reply ends with it
    };

    // The next line, with or without its line end.
    LineRole Classify(std::string_view line);

private:
    LineRole Opening(std::string_view line);
    LineRole Within(std::string_view line);

    int openCode_ = 0; // the reply of several lines under way, 0 when none
};

} // namespace lumo::relay
