/*
 * Formats the figures of a transfer as one line of text and keeps that line current on a stream.
 * Start resets the counts and draws at once, Update stores the new count and redraws only when
 * kRedrawInterval has passed, and Finish draws the last figures and ends the line. The drawing and
 * erasing code shares shownWidth_, the length of the line now standing, to know how much to blank
 * out.
 */
#include "tools/lumoftp_cli/progress_meter.h"

#include "stores/server_entry.h"
#include "tools/lumoftp_cli/terminal_text.h"

#include <cstdio>
#include <ostream>

namespace lumo::cli {
namespace {

// Names longer than this are cut, so that the line fits a narrow terminal and is rewritten, not wrapped.
constexpr std::size_t kNameWidth = 32;

// Hours are not wrapped into days: 3725 seconds give "1:02:05", 360000 give "100:00:00".
std::string TimeText(std::int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

} // namespace

std::string SizeText(std::int64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 5 MiB enter as 5120 KiB and leave after one step as 5.0 MiB; past the last unit the number
    // itself grows.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string ProgressText(const ProgressFigures& figures) {
    std::string line =
        FitToCapacity(EscapedForTerminal(figures.name), kNameWidth) + "  " + SizeText(figures.position);
    // A position past the total drops the size, the percent and the time left, and a total of 0
    // never reaches the division.
    const bool sized = figures.total > 0 && figures.position <= figures.total;
    if (sized)
        line += " of " + SizeText(figures.total) + "  " +
                std::to_string(figures.position * 100 / figures.total) + "%";
    line += "  " + SizeText(figures.bytesPerSecond) + "/s";
    if (sized && figures.bytesPerSecond > 0)
        line += "  " + TimeText((figures.total - figures.position) / figures.bytesPerSecond) + " left";
    return line;
}

void ProgressMeter::Start(const std::string& name, std::int64_t base, std::int64_t total) {
    running_ = true;
    name_ = name;
    base_ = base;
    total_ = total;
    moved_ = 0;
    started_ = Clock::now();
    drawnAt_ = started_;
    Draw();
}

void ProgressMeter::Update(std::int64_t moved) {
    moved_ = moved;
    if (!running_)
        return;
    if (const Clock::time_point now = Clock::now(); now - drawnAt_ >= kRedrawInterval) {
        drawnAt_ = now;
        Draw();
    }
}

void ProgressMeter::Finish() {
    if (!running_)
        return;
    Draw();
    err_ << '\n' << std::flush;
    // The finished line is no longer ours to blank: at width 0 a later Erase leaves it alone.
    shownWidth_ = 0;
    running_ = false;
}

void ProgressMeter::Erase() {
    if (shownWidth_ == 0)
        return;
    err_ << '\r' << std::string(shownWidth_, ' ') << '\r' << std::flush;
    shownWidth_ = 0;
}

void ProgressMeter::Draw() {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    ProgressFigures figures;
    figures.name = name_;
    figures.position = base_ + moved_;
    figures.total = total_;
    // base_ is left out, so a resume does not inflate the speed: 3000000 bytes moved in 1500 ms
    // give 2000000 per second.
    figures.bytesPerSecond = elapsed > 0 ? moved_ * 1000 / elapsed : 0;
    const std::string line = ProgressText(figures);
    // Blanks over what a longer line before left standing.
    const std::size_t padding = shownWidth_ > line.size() ? shownWidth_ - line.size() : 0;
    err_ << '\r' << line << std::string(padding, ' ') << std::flush;
    shownWidth_ = line.size();
}

} // namespace lumo::cli
