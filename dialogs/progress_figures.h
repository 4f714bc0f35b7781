// The figures of the transfer progress window, as plain arithmetic. Everything is 64-bit: sizes and counts
// past 2 GiB (and their products with seconds or with 100) show right. Divisions truncate toward zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumo {

// Seconds as " H:MM:SS": hours padded with a space to two places, minutes and seconds with zeros.
std::string ClockText(std::int64_t seconds);

// The current file's percentage, 0 when its size is unknown (0 or less).
int PercentDone(std::int64_t bytes, std::int64_t fileSize);

// Seconds left at the average rate so far, for a file of `fileSize` bytes of which `bytesThere` were there
// before (a resume) and `bytes` have moved in `ms`: the rest times the whole seconds elapsed over the bytes
// moved. Never negative (0 once as much has arrived as the size said); none when the size is unknown (-1);
// 0 before the first byte.
std::optional<std::int64_t> SecondsLeft(std::int64_t fileSize, std::int64_t bytesThere, std::int64_t bytes,
                                        std::int64_t ms);

// The rate over `bytes` in `ms`: "12.3 K/sec" from 1 K/sec up, "600 bytes/sec" below, "???" when less than a
// tenth of a K per second or less than one second has passed.
std::string RateText(std::int64_t bytes, std::int64_t ms);

// The moving picture's position, 0 to 20: one step per report, up while sending, down while receiving.
int NextFrame(int frame, bool sending);
int FrameX(int frame, int width);
int FrameY(int frame, int height);

} // namespace lumo
