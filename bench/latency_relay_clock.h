// The relay's sense of time: one monotonic clock, and the link it plays (a delay each way and a window).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>

namespace lumo::relay {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

// The sooner of two times that may each be missing.
inline std::optional<TimePoint> EarlierOf(std::optional<TimePoint> a, std::optional<TimePoint> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

struct LinkModel {
    // One way: a byte taken in at t goes out at t + delay at the earliest.
    Duration delay{};
    // At most this many bytes of one direction between being taken in and their acknowledgement, which
    // reaches the sender one delay after they went out.
    std::size_t windowBytes = 0;
};

} // namespace lumo::relay
