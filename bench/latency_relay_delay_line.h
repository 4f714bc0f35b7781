// The bytes of one direction on their way across the link: a ring of the window's size and a ring of
// chunks, each chunk the bytes of one read with the time they were taken in. A chunk is due one delay after
// it was taken in; once delivered, its room comes back one delay later still, when its acknowledgement
// would reach the sender. Both rings are made once; nothing is allocated per chunk.
#pragma once

#include "bench/latency_relay_clock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace lumo::relay {

class DelayLine {
public:
    static constexpr std::size_t kChunkSlots = 4096;

    explicit DelayLine(const LinkModel& link);

    // How many more bytes may be taken in now (none while every chunk slot is taken).
    std::size_t Room() const;
    // The room that lies in one piece at the tail of the ring, to read into.
    std::span<char> FreeSpan();
    std::size_t FreeInOnePiece() const;
    // The first `count` bytes of FreeSpan() were taken in at `readAt`.
    void Commit(std::size_t count, TimePoint readAt);
    // Copies `bytes` in as taken in at `readAt`; they must fit in Room().
    void Append(std::string_view bytes, TimePoint readAt);

    // The bytes due at `now` that lie in one piece from the first undelivered one (none before their time).
    std::span<const char> DueSpan(TimePoint now) const;
    // The first `count` bytes of DueSpan() went out at `now`.
    void Delivered(std::size_t count, TimePoint now);
    // Gives back the room of what was delivered one delay or more before `now`.
    void ReleaseAcknowledged(TimePoint now);

    bool HoldsUndelivered() const { return delivered_ < taken_; }
    // When the first undelivered byte is (or was) due, and when the next room comes back.
    std::optional<TimePoint> NextDue() const;
    std::optional<TimePoint> NextRelease() const;

private:
    struct Chunk {
        std::uint64_t end = 0; // offset past its last byte
        TimePoint readAt;
        TimePoint releaseAt; // once delivered
    };

    Chunk& ChunkAt(std::uint64_t index) { return chunks_[index % kChunkSlots]; }
    const Chunk& ChunkAt(std::uint64_t index) const { return chunks_[index % kChunkSlots]; }
    std::size_t RingPos(std::uint64_t offset) const { return static_cast<std::size_t>(offset % window_); }

    Duration delay_;
    std::size_t window_;
    std::unique_ptr<char[]> bytes_;
    std::unique_ptr<Chunk[]> chunks_;
    // Offsets in the stream: released <= delivered <= taken, taken - released <= window.
    std::uint64_t taken_ = 0;
    std::uint64_t delivered_ = 0;
    std::uint64_t released_ = 0;
    // Chunk counts on the same pattern.
    std::uint64_t chunksTaken_ = 0;
    std::uint64_t chunksDelivered_ = 0;
    std::uint64_t chunksReleased_ = 0;
};

} // namespace lumo::relay
