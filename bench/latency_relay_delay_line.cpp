/*
 * Holds bytes for the link's delay. They enter through FreeSpan and Commit, or through Append,
 * leave through DueSpan and Delivered, and give their room back in ReleaseAcknowledged. The stream
 * offsets and chunk counts only grow and are reduced to ring positions on access, so full and
 * empty rings stay distinct. A caller fills FreeSpan before Commit and sends from DueSpan before
 * Delivered.
 */
#include "bench/latency_relay_delay_line.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace lumo::relay {
namespace {

// Reads this close together share a chunk (stamped with the later time: no byte goes out early), which
// keeps a stream of small reads from taking a slot each.
constexpr Duration kShareChunkWithin = std::chrono::microseconds(50);
// DueSpan looks this many chunks ahead for its piece; the rest comes with the next call.
constexpr std::uint64_t kDueLookAhead = 64;

} // namespace

DelayLine::DelayLine(const LinkModel& link)
    : delay_(link.delay), window_(link.windowBytes),
      bytes_(std::make_unique_for_overwrite<char[]>(link.windowBytes)),
      chunks_(std::make_unique<Chunk[]>(kChunkSlots)) {}

std::size_t DelayLine::Room() const {
    if (chunksTaken_ - chunksReleased_ == kChunkSlots)
        return 0;
    // Delivered bytes still count against the window until their release time has passed.
    return window_ - static_cast<std::size_t>(taken_ - released_);
}

std::span<char> DelayLine::FreeSpan() {
    return {bytes_.get() + RingPos(taken_), FreeInOnePiece()};
}

std::size_t DelayLine::FreeInOnePiece() const {
    // With a window of 16, taken_ at 14 and released_ at 10, Room is 12 but only 2 bytes lie
    // before the ring's end.
    return std::min(Room(), window_ - RingPos(taken_));
}

void DelayLine::Commit(std::size_t count, TimePoint readAt) {
    assert(count <= Room());
    if (count == 0)
        return;
    taken_ += count;
    // Only an undelivered chunk may grow: a delivered one already has its releaseAt.
    if (chunksTaken_ > chunksDelivered_) {
        Chunk& last = ChunkAt(chunksTaken_ - 1);
        if (readAt - last.readAt <= kShareChunkWithin) {
            last.end = taken_;
            last.readAt = readAt;
            return;
        }
    }
    Chunk& chunk = ChunkAt(chunksTaken_++);
    chunk.end = taken_;
    chunk.readAt = readAt;
}

void DelayLine::Append(std::string_view bytes, TimePoint readAt) {
    assert(bytes.size() <= Room());
    while (!bytes.empty()) {
        const std::span<char> free = FreeSpan();
        const std::size_t count = std::min(free.size(), bytes.size());
        std::memcpy(free.data(), bytes.data(), count);
        Commit(count, readAt);
        bytes.remove_prefix(count);
    }
}

std::span<const char> DelayLine::DueSpan(TimePoint now) const {
    if (chunksDelivered_ == chunksTaken_ || ChunkAt(chunksDelivered_).readAt + delay_ > now)
        return {};
    std::uint64_t dueEnd = ChunkAt(chunksDelivered_).end;
    const std::uint64_t lookUntil = std::min(chunksTaken_, chunksDelivered_ + kDueLookAhead);
    for (std::uint64_t i = chunksDelivered_ + 1; i < lookUntil && ChunkAt(i).readAt + delay_ <= now; ++i)
        dueEnd = ChunkAt(i).end;
    const std::size_t pos = RingPos(delivered_);
    // The piece stops at the ring's end: with a window of 16, delivered_ at 14 and dueEnd at 20,
    // this call gives 2 bytes and, after Delivered(2), the next gives 4.
    return {bytes_.get() + pos, std::min(static_cast<std::size_t>(dueEnd - delivered_), window_ - pos)};
}

void DelayLine::Delivered(std::size_t count, TimePoint now) {
    delivered_ += count;
    // A chunk sent in part stays first and gets no release time until its last byte is out. With
    // chunks ending at 100 and 250, delivering 120 bytes marks only the first.
    for (; chunksDelivered_ < chunksTaken_ && ChunkAt(chunksDelivered_).end <= delivered_; ++chunksDelivered_)
        ChunkAt(chunksDelivered_).releaseAt = now + delay_;
}

void DelayLine::ReleaseAcknowledged(TimePoint now) {
    for (; chunksReleased_ < chunksDelivered_ && ChunkAt(chunksReleased_).releaseAt <= now; ++chunksReleased_)
        released_ = ChunkAt(chunksReleased_).end;
}

std::optional<TimePoint> DelayLine::NextDue() const {
    if (chunksDelivered_ == chunksTaken_)
        return std::nullopt;
    return ChunkAt(chunksDelivered_).readAt + delay_;
}

std::optional<TimePoint> DelayLine::NextRelease() const {
    if (chunksReleased_ == chunksDelivered_)
        return std::nullopt;
    return ChunkAt(chunksReleased_).releaseAt;
}

} // namespace lumo::relay
