/*
 * Writes queues as lines of tab-separated fields and reads them back. A first line identifies the
 * format, a server line opens a queue, and the transfer lines after it belong to that queue until
 * the next server line. Free text is escaped so that a tab or line break in a path cannot split a
 * field or a line. The writing and reading functions must agree on the number and order of fields,
 * and reading is all or nothing: one bad line rejects the text.
 */
#include "stores/queue_file_format.h"

#include "base/decimal.h"
#include "base/hex.h"

#include <array>
#include <utility>

namespace lumo {

namespace {

// Compared whole when reading, so changing it makes every existing file count as damaged.
constexpr std::string_view kFirstLine = "lumoftp queue 1";
constexpr std::string_view kServerMark = "server";
constexpr std::string_view kTransferMark = "transfer";
constexpr char kSeparator = '\t';
constexpr char kEscapeMark = '%';

// These words are stored in users' files and serve both directions; renaming one makes older lines
// unreadable.
constexpr std::array<std::pair<QueueState, std::string_view>, 4> kStateNames{{
    {QueueState::Queued, "queued"},
    {QueueState::Done, "done"},
    {QueueState::Skipped, "skipped"},
    {QueueState::Failed, "failed"},
}};

std::string_view StateName(QueueState state) {
    for (const auto& [value, name] : kStateNames)
        if (value == state)
            return name;
    return "queued"; // in transit: it starts again
}

std::optional<QueueState> StateNamed(std::string_view text) {
    for (const auto& [value, name] : kStateNames)
        if (name == text)
            return value;
    return std::nullopt;
}

// Escapes only what the format itself uses: a tab becomes "%09" and "%" becomes "%25". Without the
// latter, a file really named "a%41" would come back as "aA".
void AppendEscaped(std::string& out, std::string_view value) {
    for (const char c : value) {
        if (c == kSeparator || c == '\r' || c == '\n' || c == kEscapeMark) {
            out += kEscapeMark;
            AppendHexByte(out, static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
}

// Undoes AppendEscaped, and takes an escape for any byte, not just the four written. Nothing is
// returned for a "%" without two hex digits after it.
std::optional<std::string> Unescaped(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != kEscapeMark) {
            out += value[i];
            continue;
        }
        // Both digits must lie inside the value: "%2" has size 2, so at i = 0 the test 2 >= 2
        // refuses it, while "%25" passes.
        if (i + 2 >= value.size())
            return std::nullopt;
        const auto high = HexDigitValue(value[i + 1]);
        const auto low = HexDigitValue(value[i + 2]);
        if (!high || !low)
            return std::nullopt;
        out += static_cast<char>(*high * 16 + *low);
        // Skips the two digits; the loop's own step skips the "%".
        i += 2;
    }
    return out;
}

// Empty fields are kept, so "a", tab, tab, "b" gives three fields and positions stay fixed. There
// is always at least one field, even for an empty line, which lets the caller use front(). The
// views point into the line's text and must not outlive it.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find(kSeparator, start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

void AppendServer(std::string& out, const QueueServer& server) {
    out += kServerMark;
    out += kSeparator;
    AppendEscaped(out, server.host);
    out += kSeparator;
    out += std::to_string(server.port);
    out += kSeparator;
    AppendEscaped(out, server.user);
    out += '\n';
}

// Writes nine fields counting the mark, in the order TransferOf reads them by index. The reason is
// written even when empty, or the count would be wrong.
void AppendTransfer(std::string& out, const QueuedTransfer& transfer) {
    out += kTransferMark;
    out += kSeparator;
    out += transfer.direction == QueueDirection::Upload ? "up" : "down";
    out += kSeparator;
    out += transfer.folder ? "folder" : "file";
    out += kSeparator;
    AppendEscaped(out, transfer.localPath);
    out += kSeparator;
    AppendEscaped(out, transfer.remotePath);
    out += kSeparator;
    out += std::to_string(transfer.size);
    out += kSeparator;
    out += std::to_string(transfer.done);
    out += kSeparator;
    out += StateName(transfer.state);
    out += kSeparator;
    AppendEscaped(out, transfer.reason);
    out += '\n';
}

// The count includes the mark: server, host, port, user. An empty host or user is accepted.
std::optional<QueueServer> ServerOf(const std::vector<std::string_view>& fields) {
    if (fields.size() != 4)
        return std::nullopt;
    auto host = Unescaped(fields[1]);
    const auto port = ParseUnsignedDecimal<std::uint16_t>(fields[2]);
    auto user = Unescaped(fields[3]);
    if (!host || !port || !user)
        return std::nullopt;
    return QueueServer{std::move(*host), *port, std::move(*user)};
}

std::optional<QueuedTransfer> TransferOf(const std::vector<std::string_view>& fields) {
    if (fields.size() != 9)
        return std::nullopt;
    QueuedTransfer transfer;
    if (fields[1] != "up" && fields[1] != "down")
        return std::nullopt;
    transfer.direction = fields[1] == "up" ? QueueDirection::Upload : QueueDirection::Download;
    if (fields[2] != "folder" && fields[2] != "file")
        return std::nullopt;
    transfer.folder = fields[2] == "folder";
    auto local = Unescaped(fields[3]);
    auto remote = Unescaped(fields[4]);
    // Read as signed because -1 is an accepted size, with anything lower refused below; the bytes
    // done may not be negative.
    const auto size = ParseDecimal<std::int64_t>(fields[5]);
    const auto done = ParseUnsignedDecimal<std::int64_t>(fields[6]);
    const auto state = StateNamed(fields[7]);
    auto reason = Unescaped(fields[8]);
    // An empty path on either side makes the line unreadable, while an empty reason is fine.
    if (!local || !remote || !size || *size < -1 || !done || !state || !reason || local->empty() ||
        remote->empty())
        return std::nullopt;
    transfer.localPath = std::move(*local);
    transfer.remotePath = std::move(*remote);
    transfer.size = *size;
    transfer.done = *done;
    transfer.state = *state;
    transfer.reason = std::move(*reason);
    return transfer;
}

} // namespace

// Ends every line, the last included, with a line break; ParseQueueFile relies on that to notice a
// file cut short. A queue without transfers still gets its server line.
std::string FormatQueueFile(const std::vector<ServerQueue>& queues) {
    std::string out(kFirstLine);
    out += '\n';
    for (const ServerQueue& queue : queues) {
        AppendServer(out, queue.server);
        for (const QueuedTransfer& transfer : queue.transfers)
            AppendTransfer(out, transfer);
    }
    return out;
}

// Empty text holds no queues and is no damage, though it lacks the first line. On damage `error`
// is written through unchecked, so it must not be null.
std::optional<std::vector<ServerQueue>> ParseQueueFile(std::string_view text, std::string* error) {
    std::vector<ServerQueue> queues;
    if (text.empty())
        return queues;
    std::size_t lineNumber = 0;
    // Takes lineNumber by reference, so the message names the line reached at the time of the
    // call. The number must therefore go up before a line is judged.
    auto damaged = [&](const char* what) {
        *error = "line " + std::to_string(lineNumber) + ": " + what;
        return std::nullopt;
    };
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // A last line without its line break was cut off. It could still have nine fields, as when
        // the reason "timed out" ends after "timed", so it is refused before its fields are looked
        // at.
        if (end == std::string_view::npos) {
            ++lineNumber;
            return damaged("the file ends inside a line");
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (lineNumber == 1) {
            if (line != kFirstLine)
                return damaged("not a transfer queue of this program");
            continue;
        }
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.front() == kServerMark) {
            auto server = ServerOf(fields);
            if (!server)
                return damaged("a server line that does not read");
            // Starts a new queue even if the same server came earlier; queues are not merged.
            queues.push_back({std::move(*server), {}});
        } else if (fields.front() == kTransferMark) {
            // Without a server line there is no queue for back() to return.
            if (queues.empty())
                return damaged("a transfer before any server");
            auto transfer = TransferOf(fields);
            if (!transfer)
                return damaged("a transfer line that does not read");
            queues.back().transfers.push_back(std::move(*transfer));
        } else {
            // An empty line ends up here too, as its single field is empty.
            return damaged("a line of no known kind");
        }
    }
    return queues;
}

} // namespace lumo
