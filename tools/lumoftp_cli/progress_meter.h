// The progress of a transfer on standard error: one line rewritten in place with the bytes so far, the
// percent and the time left where the size is known, and the speed; redrawn a few times a second, never per
// block. Scripts get the last line of standard output ("bytes=N ms=M") instead.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace lumo::cli {

struct ProgressFigures {
    std::string name;
    std::int64_t position = 0; // where the file stands: what was there before a resume, and what came since
    std::int64_t total = -1;   // the file's size; -1 when unknown
    std::int64_t bytesPerSecond = 0;
};

// "name  1.5 MiB of 4.0 MiB  37%  12.0 MiB/s  0:00:01 left", or "name  1.5 MiB  12.0 MiB/s" without a size.
std::string ProgressText(const ProgressFigures& figures);

// "512 B", "1.5 KiB", "12.0 MiB", "3.2 GiB".
std::string SizeText(std::int64_t bytes);

class ProgressMeter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kRedrawInterval{250};

    explicit ProgressMeter(std::ostream& err) : err_(err) {}

    // A transfer begins: `base` is what the file holds before it (a resume), `total` its size or -1.
    void Start(const std::string& name, std::int64_t base, std::int64_t total);
    void SetBase(std::int64_t base) { base_ = base; }
    void SetTotal(std::int64_t total) { total_ = total; }
    // The bytes moved so far; drawn when the last drawing is old enough.
    void Update(std::int64_t moved);
    // The transfer has ended: its last figures stay on their line.
    void Finish();
    // Another line is about to be written: the line in place gives way, to be drawn again on the next update.
    void Erase();

private:
    void Draw();

    std::ostream& err_;
    bool running_ = false;
    std::string name_;
    std::int64_t base_ = 0;
    std::int64_t total_ = -1;
    std::int64_t moved_ = 0;
    Clock::time_point started_;
    Clock::time_point drawnAt_;
    std::size_t shownWidth_ = 0; // of the line standing on the terminal, 0 when none
};

} // namespace lumo::cli
