// The control connection's reply reader fed a byte stream cut into reads at arbitrary points, as the engine
// feeds it: append a read, take every complete line through the multi-line filter, dispatch each final line,
// and give up once the unfinished tail is over the cap.
//
// Input: byte 0 holds the number of read lengths (modulo 17), followed by that many 16-bit little-endian
// lengths, used in turn until the stream is read; no lengths means the stream arrives in one read. Then a
// repeat count byte and the body: the stream is the body followed by that many copies of it, so that small
// inputs reach the line cap. A long stream comes in at most about kMaxReads reads, to keep it quick.
#include "ftp/control_line_reader.h"
#include "ftp/reply_text.h"
#include "ftp/server_type_names.h"
#include "fuzz/fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::fuzz {
namespace {

constexpr std::size_t kMaxReadLengths = 17;
constexpr std::size_t kMaxPwdDirectory = 999;
constexpr std::string_view kPasswordMask = "********";

// Room for a line just under the cap followed by one that crosses it.
constexpr std::size_t kMaxStream = 2 * ControlLineReader::kMaxControlLine + 4;
constexpr std::size_t kMaxReads = 4096;

struct ReadPlan {
    std::vector<std::size_t> lengths;
    std::string stream;
};

class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    std::size_t Word() {
        const std::size_t low = Byte();
        return low | Byte() << 8;
    }
    std::string_view Rest() const {
        return std::string_view(reinterpret_cast<const char*>(data_ + position_), size_ - position_);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

ReadPlan ReadPlanFrom(const std::uint8_t* data, std::size_t size) {
    InputReader input(data, size);
    ReadPlan plan;
    const std::size_t count = input.Byte() % kMaxReadLengths;
    for (std::size_t i = 0; i < count; ++i)
        plan.lengths.push_back(input.Word());
    const std::size_t copies = input.Byte();
    const std::string_view body = input.Rest();
    plan.stream.assign(body);
    for (std::size_t i = 0; i < copies && plan.stream.size() + body.size() <= kMaxStream; ++i)
        plan.stream.append(body);
    const std::size_t shortestRead = std::max<std::size_t>(1, plan.stream.size() / kMaxReads);
    for (std::size_t& length : plan.lengths)
        length = std::max(length, shortestRead);
    return plan;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A plain decimal number from 0 to 2^63-1, leading zeros allowed.
std::optional<std::int64_t> PlainDecimal(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c))
            return std::nullopt;
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string_view WithoutTrailingSpaces(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

void CheckSystReply(std::string_view reply) {
    const TFTPServerType type = ServerTypeFromSystReply(reply);
    Require(!ServerTypeName(type).empty(), "SYST gives a server type of the enumeration");
    if (reply.front() == '5')
        Require(type == TFTPServerType::ftpstDefault, "a refused SYST leaves the default type");
}

void CheckPwdReply(std::string_view reply) {
    const std::string directory = DirectoryFromPwdReply(reply);
    Require(directory.size() <= kMaxPwdDirectory, "a PWD directory is at most 999 characters");
    if (directory.empty())
        return;
    const std::string quoted = '"' + directory + '"';
    Require(reply.substr(reply.find('"'), quoted.size()) == quoted,
            "the directory is between the first two quotes");
}

void CheckTransferSize(std::string_view reply) {
    const std::optional<std::string_view> text = TransferSizeText(reply);
    if (!text)
        return;
    Require(reply.substr(reply.find('(') + 1).starts_with(*text) && text->find(' ') == std::string_view::npos,
            "the size text runs from the first ( to the next blank");
    Require(TransferSizeValue(*text) == PlainDecimal(*text).value_or(0),
            "a transfer size is a plain decimal number up to 2^63-1, or unknown (0)");
}

void CheckSizeReply(std::string_view reply) {
    const std::optional<std::int64_t> size = SizeFromSizeReply(reply);
    if (size)
        Require(reply.starts_with("213 ") && *size >= 0,
                "a SIZE answer is a 213 reply with a size of 0 or more");
    if (!reply.starts_with("213 "))
        return;
    if (const auto plain = PlainDecimal(WithoutTrailingSpaces(reply.substr(4))))
        Require(size == plain, "a 213 reply with a plain number gives that number");
}

void CheckLogLine(std::string_view line) {
    const std::string shown = LineForLog(line);
    Require(LineForLog(shown) == shown, "a line masked for the log stays as it is when masked again");
    if (shown != line)
        Require(shown.find(kPasswordMask) != std::string::npos,
                "a changed log line carries the password mask");
}

void CheckReply(std::string_view reply) {
    // The engine reads the reply's class from its first character.
    Require(!reply.empty(), "a dispatched reply is never empty");
    Require(reply.size() < 4 || reply[3] != '-',
            "a dispatched reply is never the opening line of a multi-line one");
    CheckSystReply(reply);
    CheckPwdReply(reply);
    CheckTransferSize(reply);
    CheckSizeReply(reply);
    CheckLogLine(reply);
}

struct Dispatched {
    std::vector<std::string> replies;
    bool overflowed = false;
};

Dispatched Feed(std::string_view stream, const std::vector<std::size_t>& lengths, bool checkReplies) {
    ControlLineReader reader;
    MultiLineReplyFilter filter;
    Dispatched dispatched;
    // Where the next line must start in the stream: lines and tail together are exactly the bytes read.
    std::size_t lineStart = 0;
    std::string line;
    std::string openingCode;
    std::size_t position = 0;
    std::size_t read = 0;
    while (position < stream.size()) {
        Require(reader.Pending().size() <= ControlLineReader::kMaxControlLine,
                "a tail over the cap ends the session before the next read");
        const std::size_t left = stream.size() - position;
        const std::size_t length = lengths.empty() ? left : std::min(left, lengths[read++ % lengths.size()]);
        reader.Append(stream.substr(position, length));
        position += length;
        while (reader.NextLine(line)) {
            Require(line.find("\r\n") == std::string::npos, "a line ends at its first CR LF");
            Require(stream.substr(lineStart, line.size()) == line &&
                        stream.substr(lineStart + line.size(), 2) == "\r\n",
                    "each line is the next run of bytes read, up to its CR LF");
            lineStart += line.size() + 2;
            const bool inMultiLine = filter.InMultiLine();
            if (!filter.IsFinalLine(line)) {
                if (!inMultiLine) {
                    Require(line.empty() || filter.InMultiLine(),
                            "outside a multi-line reply only an empty or an opening line is skipped");
                    openingCode = line.substr(0, 3);
                }
                continue;
            }
            if (inMultiLine)
                Require(line.starts_with(openingCode + ' '),
                        "a multi-line reply ends with its code and a blank");
            Require(!filter.InMultiLine(), "a final line ends the multi-line reply");
            if (checkReplies)
                CheckReply(line);
            dispatched.replies.push_back(line);
        }
        Require(reader.Pending().find("\r\n") == std::string_view::npos, "every complete line is taken");
        Require(reader.Pending().size() <= ControlLineReader::kMaxControlLine + length,
                "the tail exceeds the cap by no more than one read");
        if (reader.Overflowed()) {
            dispatched.overflowed = true;
            break;
        }
    }
    Require(reader.Pending() == stream.substr(lineStart, position - lineStart),
            "the tail is the bytes read after the last line");
    return dispatched;
}

void CheckSplitInvariance(const ReadPlan& plan) {
    const Dispatched whole = Feed(plan.stream, {}, true);
    if (plan.lengths.empty())
        return;
    const Dispatched split = Feed(plan.stream, plan.lengths, false);
    // Cut into reads, an over-long line can cross the cap before its CR LF arrives; until then the replies
    // must be the same, and without an overflow they must be all the same.
    Require(split.replies.size() <= whole.replies.size() &&
                std::equal(split.replies.begin(), split.replies.end(), whole.replies.begin()),
            "replies read in pieces are the replies read at once");
    if (!split.overflowed)
        Require(!whole.overflowed && split.replies.size() == whole.replies.size(),
                "a stream that fits in pieces fits at once and gives every reply");
    if (whole.overflowed)
        Require(split.overflowed, "a tail over the cap at once is over the cap in pieces");
}

} // namespace
} // namespace lumo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumo::fuzz::CheckSplitInvariance(lumo::fuzz::ReadPlanFrom(data, size));
    return 0;
}
