/*
 * Turns byte counts and milliseconds into the texts, percentage and picture position of the
 * progress window. Nothing is kept between calls; the caller holds the frame and passes it back to
 * NextFrame.
 */
#include "dialogs/progress_figures.h"

#include <cstdint>
#include <cstdio>

namespace lumo {

namespace {

constexpr int kLastFrame = 20;

} // namespace

std::string ClockText(std::int64_t seconds) {
    const long long hours = seconds / 3600;
    const long long minutes = (seconds % 3600) / 60;
    const long long rest = (seconds % 3600) % 60;
    char text[64];
    std::snprintf(text, sizeof text, "%2lld:%2.2lld:%2.2lld", hours, minutes, rest);
    return text;
}

int PercentDone(std::int64_t bytes, std::int64_t fileSize) {
    return fileSize <= 0 ? 0 : static_cast<int>(bytes * 100 / fileSize);
}

std::optional<std::int64_t> SecondsLeft(std::int64_t fileSize, std::int64_t bytesThere, std::int64_t bytes,
                                        std::int64_t ms) {
    if (fileSize < 0)
        return std::nullopt;
    const std::int64_t rest = fileSize - bytesThere - bytes;
    if (bytes <= 0 || rest <= 0)
        return 0;
    // Whole seconds only: 400 bytes left, 200 moved and 4500 ms give 400 * 4 / 200 = 8.
    const std::int64_t seconds = ms / 1000;
    // rest * seconds could pass 63 bits only for sizes beyond any disk; the division comes first then.
    return rest <= INT64_MAX / (seconds + 1) ? rest * seconds / bytes : rest / bytes * seconds;
}

std::string RateText(std::int64_t bytes, std::int64_t ms) {
    const std::int64_t seconds = ms / 1000;
    const std::int64_t tenthsOfK = seconds == 0 ? 0 : (bytes * 10 / 1024) / seconds;
    // This also catches zero seconds, so the division by seconds below never meets it.
    if (tenthsOfK == 0)
        return "???";
    if (tenthsOfK < 10)
        return std::to_string(bytes / seconds) + " bytes/sec";
    return std::to_string(tenthsOfK / 10) + "." + std::to_string(tenthsOfK % 10) + " K/sec";
}

int NextFrame(int frame, bool sending) {
    if (sending)
        return frame + 1 >= kLastFrame ? 0 : frame + 1;
    return frame - 1 < 0 ? kLastFrame : frame - 1;
}

// The division comes first, for even steps: a width of 248 gives 12 per frame, 240 at frame 20.
int FrameX(int frame, int width) {
    return width / kLastFrame * frame;
}

int FrameY(int frame, int height) {
    // At height 45, frames 0 to 3 sit at 11, 0, 11 and 22; frame 4 starts over.
    if (frame % 2 == 0)
        return height / 4;
    if ((frame - 1) % 4 == 0)
        return 0;
    return 2 * height / 4;
}

} // namespace lumo
