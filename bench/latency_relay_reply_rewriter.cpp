/*
 * Take gathers the control stream into lines, PassLine has the tracker class each one, and Rewrite
 * swaps the port in 227 and 229 replies. Output goes to the sink in stream order. Calls share the
 * held line and two modes, one for the rest of an overlong line and one for the encrypted stream,
 * which is never left.
 */
#include "bench/latency_relay_reply_rewriter.h"

#include "bench/latency_relay_passive_reply.h"

#include <algorithm>

namespace lumo::relay {
namespace {

constexpr int kPasvReply = 227;
constexpr int kEpsvReply = 229;
constexpr int kAuthAccepted = 234;

} // namespace

ReplyRewriter::ReplyRewriter(std::optional<std::array<std::uint8_t, 4>> relayIpv4, PassivePortOpener& opener)
    : relayIpv4_(relayIpv4), opener_(opener) {}

void ReplyRewriter::Take(std::string_view bytes, ByteSink& out) {
    while (!bytes.empty()) {
        if (encrypted_) {
            out.Put(bytes);
            return;
        }
        const std::size_t lineEnd = bytes.find('\n');
        const std::size_t upTo = lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
        if (passingLongLine_) {
            out.Put(bytes.substr(0, upTo));
            passingLongLine_ = lineEnd == std::string_view::npos;
            bytes.remove_prefix(upTo);
            continue;
        }
        // At least one byte always fits, as a full buffer is emptied before the next pass.
        const std::size_t taken = std::min(upTo, held_.size() - heldLength_);
        std::copy_n(bytes.data(), taken, held_.data() + heldLength_);
        heldLength_ += taken;
        bytes.remove_prefix(taken);
        const bool complete = held_[heldLength_ - 1] == '\n';
        if (complete || heldLength_ == held_.size()) {
            // The first 2048 bytes of an overlong line still go through PassLine, so the tracker
            // sees its code; the remainder bypasses the tracker, which would take it for a new
            // line.
            passingLongLine_ = !complete;
            PassLine({held_.data(), heldLength_}, out);
            heldLength_ = 0;
        }
    }
}

void ReplyRewriter::Flush(ByteSink& out) {
    if (heldLength_ > 0)
        out.Put({held_.data(), heldLength_});
    heldLength_ = 0;
}

void ReplyRewriter::PassLine(std::string_view line, ByteSink& out) {
    const ReplyTracker::LineRole role = tracker_.Classify(line);
    if (role.code == kPasvReply || role.code == kEpsvReply)
        Rewrite(line, role.code, out);
    else
        out.Put(line);
    // Waits for the last line of the reply. Take checks the flag on each pass, so bytes behind
    // that line in the same read already go out untouched.
    if (role.code == kAuthAccepted && role.last)
        encrypted_ = true;
}

void ReplyRewriter::Rewrite(std::string_view line, int code, ByteSink& out) {
    const bool pasv = code == kPasvReply;
    const std::optional<PassiveField> field = pasv ? FindPasvField(line) : FindEpsvField(line);
    // A port is opened only when its number can be written into the line; otherwise the line goes
    // out as it came.
    const std::optional<std::uint16_t> relayPort =
        field && (relayIpv4_ || !pasv) ? opener_.OpenPassive(field->port) : std::nullopt;
    if (!relayPort) {
        out.Put(line);
        return;
    }
    PassiveFieldText text;
    const std::size_t length =
        pasv ? WritePasvField(*relayIpv4_, *relayPort, text) : WriteEpsvField(*relayPort, text);
    out.Put(line.substr(0, field->begin));
    out.Put({text.data(), length});
    out.Put(line.substr(field->begin + field->length));
}

} // namespace lumo::relay
