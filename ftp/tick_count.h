// Milliseconds from a steady clock, for transfer times and reply time-outs.
#pragma once

#include <chrono>
#include <cstdint>

namespace lumo {

inline std::int64_t TickCountMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace lumo
