/*
 * Classes lines one at a time, in stream order, with the open reply's code as the only state; a
 * skipped line could leave a reply open.
 */
#include "bench/latency_relay_reply_tracker.h"

#include "base/ascii.h"

namespace lumo::relay {
namespace {

// The code a line begins with, 0 when it begins with no three digits.
int LeadingCode(std::string_view line) {
    if (line.size() < 3 || !IsAsciiDigit(line[0]) || !IsAsciiDigit(line[1]) || !IsAsciiDigit(line[2]))
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool ContinuesAfterCode(std::string_view line) {
    return line.size() > 3 && line[3] == '-';
}

} // namespace

ReplyTracker::LineRole ReplyTracker::Classify(std::string_view line) {
    return openCode_ == 0 ? Opening(line) : Within(line);
}

ReplyTracker::LineRole ReplyTracker::Opening(std::string_view line) {
    const int code = LeadingCode(line);
    if (code != 0 && ContinuesAfterCode(line)) {
        openCode_ = code;
        return {code, false};
    }
    // A line without a code gets 0 and opens nothing.
    return {code, true};
}

ReplyTracker::LineRole ReplyTracker::Within(std::string_view line) {
    const int code = openCode_;
    // With 227 open, "230 ok" and "227-more" still belong to it; "227 done" closes it.
    if (LeadingCode(line) == code && !ContinuesAfterCode(line)) {
        openCode_ = 0;
        return {code, true};
    }
    return {code, false};
}

} // namespace lumo::relay
