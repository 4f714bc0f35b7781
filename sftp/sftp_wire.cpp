/*
 * Turns SFTP fields into big-endian bytes and back. A writer appends to the caller's buffer in the
 * order Begin, fields, End; a reader eats a view from the front, and a field cut short empties it,
 * so later reads fail too. ReadAttributes and ReadStatus work through such a reader, and EntryFrom
 * makes a listing's entry from what was read.
 */
#include "sftp/sftp_wire.h"

#include <limits>
#include <sys/stat.h>

namespace lumo::sftp {

namespace {

void PutU32At(std::string& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<char>(value >> 24);
    out[at + 1] = static_cast<char>(value >> 16);
    out[at + 2] = static_cast<char>(value >> 8);
    out[at + 3] = static_cast<char>(value);
}

// Needs four bytes, which the callers check. The step through unsigned char matters where char is
// signed: 0xFF would widen to 0xFFFFFFFF and swamp the higher bytes.
std::uint32_t GetU32(std::string_view bytes) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3]));
}

} // namespace

void PacketWriter::Begin(PacketType type) {
    // Earlier packets may lie before this one, so End needs the start. A second Begin before End
    // would lose it.
    start_ = out_.size();
    out_.append(4, '\0');
    U8(type);
}

void PacketWriter::U32(std::uint32_t value) {
    const std::size_t at = out_.size();
    out_.append(4, '\0');
    PutU32At(out_, at, value);
}

void PacketWriter::U64(std::uint64_t value) {
    U32(static_cast<std::uint32_t>(value >> 32));
    U32(static_cast<std::uint32_t>(value));
}

void PacketWriter::String(std::string_view bytes) {
    U32(static_cast<std::uint32_t>(bytes.size()));
    out_.append(bytes);
}

// The pointer holds only until the buffer grows again, so fill the room before adding a field.
// Unfilled room must go back before End, which counts all of it.
char* PacketWriter::Reserve(std::size_t length) {
    const std::size_t at = out_.size();
    out_.resize(at + length);
    return out_.data() + at;
}

void PacketWriter::End() {
    // The length leaves out its own four bytes: a type byte and one U32 begun at 100 end at 109,
    // and 109 - 100 - 4 gives 5.
    PutU32At(out_, start_, static_cast<std::uint32_t>(out_.size() - start_ - 4));
}

std::optional<std::uint8_t> PacketReader::U8() {
    if (rest_.empty())
        return Short();
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
}

std::optional<std::uint32_t> PacketReader::U32() {
    if (rest_.size() < 4)
        return Short();
    const std::uint32_t value = GetU32(rest_);
    rest_.remove_prefix(4);
    return value;
}

std::optional<std::uint64_t> PacketReader::U64() {
    // If the high half is short the reader is already empty and the low half fails too, so one
    // test after both will do.
    const std::optional<std::uint32_t> high = U32();
    const std::optional<std::uint32_t> low = U32();
    if (!high || !low)
        return std::nullopt;
    return static_cast<std::uint64_t>(*high) << 32 | *low;
}

std::optional<std::string_view> PacketReader::String() {
    const std::optional<std::uint32_t> length = U32();
    if (!length || *length > rest_.size())
        return Short();
    // A view into the packet, not a copy: it lasts only as long as the packet's buffer.
    const std::string_view bytes = rest_.substr(0, *length);
    rest_.remove_prefix(*length);
    return bytes;
}

std::optional<Attributes> ReadAttributes(PacketReader& reader) {
    Attributes attributes;
    const std::optional<std::uint32_t> flags = reader.U32();
    if (!flags)
        return std::nullopt;
    attributes.flags = *flags;
    // A field is there only when its flag is set, and the fields come in this fixed order, so the
    // blocks cannot be swapped.
    if (*flags & kAttrSize) {
        const std::optional<std::uint64_t> size = reader.U64();
        if (!size)
            return std::nullopt;
        attributes.size = *size;
    }
    if (*flags & kAttrOwner) {
        const std::optional<std::uint32_t> uid = reader.U32();
        const std::optional<std::uint32_t> gid = reader.U32();
        if (!uid || !gid)
            return std::nullopt;
        attributes.uid = *uid;
        attributes.gid = *gid;
    }
    if (*flags & kAttrPermissions) {
        const std::optional<std::uint32_t> permissions = reader.U32();
        if (!permissions)
            return std::nullopt;
        attributes.permissions = *permissions;
    }
    if (*flags & kAttrTimes) {
        const std::optional<std::uint32_t> atime = reader.U32();
        const std::optional<std::uint32_t> mtime = reader.U32();
        if (!atime || !mtime)
            return std::nullopt;
        attributes.atime = *atime;
        attributes.mtime = *mtime;
    }
    if (*flags & kAttrExtended) {
        const std::optional<std::uint32_t> count = reader.U32();
        if (!count)
            return std::nullopt;
        // Extensions are read only to step over them, leaving the reader at what follows. An
        // overstated count stops at the first missing string.
        for (std::uint32_t i = 0; i < *count; ++i) {
            if (!reader.String() || !reader.String())
                return std::nullopt;
        }
    }
    return attributes;
}

SftpEntry::Kind KindOfMode(std::uint32_t mode) {
    // Only the file type bits count: 0100644 leaves 0100000, a regular file, and 0120777 leaves
    // 0120000, a link.
    switch (mode & S_IFMT) {
    case S_IFREG:
        return SftpEntry::Kind::File;
    case S_IFDIR:
        return SftpEntry::Kind::Directory;
    case S_IFLNK:
        return SftpEntry::Kind::Link;
    default:
        return SftpEntry::Kind::Other;
    }
}

SftpEntry EntryFrom(std::string_view name, std::string_view longName, const Attributes& attributes) {
    SftpEntry entry;
    entry.name = name;
    entry.longName = longName;
    // A size past what a byte count holds (2^64 - 1 would read as -1) is no size.
    entry.hasSize = (attributes.flags & kAttrSize) &&
                    attributes.size <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    entry.size = entry.hasSize ? static_cast<std::int64_t>(attributes.size) : 0;
    entry.hasTimes = attributes.flags & kAttrTimes;
    entry.modified = attributes.mtime;
    entry.accessed = attributes.atime;
    entry.hasMode = attributes.flags & kAttrPermissions;
    entry.mode = attributes.permissions;
    entry.hasOwner = attributes.flags & kAttrOwner;
    entry.uid = attributes.uid;
    entry.gid = attributes.gid;
    // Without a mode the long name's first letter tells the kind, as "ls -l" writes it.
    if (entry.hasMode)
        entry.kind = KindOfMode(attributes.permissions);
    else if (longName.starts_with('d'))
        entry.kind = SftpEntry::Kind::Directory;
    else if (longName.starts_with('l'))
        entry.kind = SftpEntry::Kind::Link;
    else if (longName.starts_with('-'))
        entry.kind = SftpEntry::Kind::File;
    return entry;
}

std::optional<Status> ReadStatus(PacketReader& reader) {
    const std::optional<std::uint32_t> code = reader.U32();
    if (!code)
        return std::nullopt;
    Status status;
    status.code = *code;
    // Version 3 servers add a message and a language tag; a bare code is read too.
    if (const std::optional<std::string_view> message = reader.String())
        status.message = *message;
    return status;
}

// The number counts what follows the four length bytes, so the whole packet is in once `bytes`
// holds that number plus 4.
std::optional<std::uint32_t> PacketLength(std::string_view bytes) {
    if (bytes.size() < 4)
        return std::nullopt;
    return GetU32(bytes);
}

} // namespace lumo::sftp
