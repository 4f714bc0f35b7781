// Received control text, as the engine reports it (ftpiReceived: several lines, or part of one), cut into
// whole lines for a log. A line ends at LF; the line end and any CR before it are dropped. Text after the
// last LF waits for the next piece, so a line cut across two reads shows once, whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class LogLineAssembler {
public:
    // The whole lines completed by this piece of received control text, without CR/LF.
    std::vector<std::string> Append(std::string_view received);
    // The unfinished rest, without CR, and empties it: for the end of a session.
    std::string Flush();

private:
    std::string partial_;
};

} // namespace lumo
