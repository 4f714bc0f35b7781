#include "window/listing_progress_log.h"

#include <chrono>

namespace lumo {

ListingProgressLog::ListingProgressLog(Clock now) : now_(std::move(now)) {}

std::int64_t ListingProgressLog::SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool ListingProgressLog::Report(std::int64_t bytes) {
    const std::int64_t now = now_();
    bytes_ = bytes;
    if (!running_) {
        // A short listing is over before a line would be due: it gets only the one at its end.
        running_ = true;
        lastLineAt_ = now;
        return false;
    }
    if (now - lastLineAt_ < kIntervalMs || bytes == logged_)
        return false;
    lastLineAt_ = now;
    logged_ = bytes;
    return true;
}

std::optional<std::int64_t> ListingProgressLog::Finish() {
    const bool due = running_ && bytes_ != logged_;
    const std::int64_t bytes = bytes_;
    running_ = false;
    bytes_ = 0;
    logged_ = -1;
    if (!due)
        return std::nullopt;
    return bytes;
}

} // namespace lumo
