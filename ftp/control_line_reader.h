// Turns the control connection's byte stream into replies.
//
// ControlLineReader cuts complete lines at CR LF (a lone CR or LF stays part of
// the line) and keeps the unfinished tail for the next read. A tail that grows
// past kMaxControlLine without a line end means a broken or hostile server.
//
// MultiLineReplyFilter passes on only the line that ends a reply: "DDD-" opens
// a multi-line reply and everything up to the line "DDD " is skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

class ControlLineReader {
public:
    static constexpr std::size_t kMaxControlLine = 64 * 1024;

    void Append(std::string_view text) { buffer_.append(text); }
    // Moves the next complete line (without CR LF) into line.
    bool NextLine(std::string& line);
    // True once the unfinished tail is longer than any line may be.
    bool Overflowed() const { return buffer_.size() - start_ > kMaxControlLine; }
    std::string_view Pending() const { return std::string_view(buffer_).substr(start_); }
    void Clear();

private:
    std::string buffer_;
    std::size_t start_ = 0;
    std::size_t scanned_ = 0; // the tail up to here was searched for a line end in vain
};

class MultiLineReplyFilter {
public:
    // The reply to dispatch, or false when the line is skipped.
    bool IsFinalLine(std::string_view line);
    void Reset();
    bool InMultiLine() const { return multiLine_; }

private:
    bool multiLine_ = false;
    std::string multiLineCode_;
};

} // namespace lumo
