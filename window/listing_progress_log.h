// When the log says how much of a listing has arrived: the engine reports after every piece, which for a
// large directory is hundreds of thousands of times. A line is due at most every half second while the
// listing runs, and once at its end with the whole count (unless that very count was just logged).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace lumo {

class ListingProgressLog {
public:
    using Clock = std::function<std::int64_t()>; // milliseconds, never going back

    static constexpr std::int64_t kIntervalMs = 500;

    explicit ListingProgressLog(Clock now = SteadyMilliseconds);

    // A report of `bytes` so far; true when a line is due for it.
    bool Report(std::int64_t bytes);
    // The listing has ended: the count to log for it, if any. The next report starts a new listing.
    std::optional<std::int64_t> Finish();

    static std::int64_t SteadyMilliseconds();

private:
    Clock now_;
    bool running_ = false;
    std::int64_t lastLineAt_ = 0;
    std::int64_t bytes_ = 0;
    std::int64_t logged_ = -1;
};

} // namespace lumo
