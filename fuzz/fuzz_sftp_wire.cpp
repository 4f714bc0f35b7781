// The SFTP protocol's bytes as the engine reads them from a server: the input is the stream of packets the
// channel brings, framed by their lengths, and each packet's fields are read with the protocol's readers in
// the order the engine reads the reply of its type (a VERSION's extensions, a STATUS, a HANDLE or DATA
// string, a NAME's entries with their attributes, ATTRS, an EXTENDED_REPLY's statvfs numbers).
//
// What must hold:
// - A packet cut at any point, read from a copy of exactly the bytes kept, reads the same fields as far as
//   the cut allows and fails from there on: never another value, never a byte past the end. A status cut in
//   its message keeps its code and either the whole message or none.
// - Once a read fails, every later read of that packet fails too.
// - A string is the bytes its length introduces, inside the packet.
// - An entry made of a NAME's fields keeps the name and the long name byte for byte and the attributes as
//   they were sent; a size it claims is the size sent and never negative.
// - The fields written back with the packet writer read back the same and end where the packet ends; where
//   the packet held nothing more (and no attribute extensions, which are not kept), they are its bytes.
// - A packet's bytes taken as a host key (an RSA or DSA key names its size in its numbers) and cut anywhere
//   tell the full key's size in bits or none.
// - The length at the front of the stream reads the same from its first four bytes on.
#include "fuzz/fuzz_check.h"
#include "sftp/host_key_text.h"
#include "sftp/sftp_wire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::fuzz {
namespace {

using sftp::Attributes;
using sftp::PacketReader;
using sftp::PacketWriter;
using sftp::Status;

// The engine refuses larger packets; longer ones are not worth the fuzzer's time either.
constexpr std::uint32_t kMaxPacket = 1024 * 1024;
// Packets up to this length are cut at every byte; longer ones at this many points spread over them, and
// around the strings of the first kStringsCutAround fields.
constexpr std::size_t kEveryCutUpTo = 32;
constexpr std::size_t kStringsCutAround = 16;
constexpr auto kLargestByteCount = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
// A statvfs@openssh.com reply: eleven 64-bit numbers.
constexpr int kStatvfsNumbers = 11;

std::uint32_t BigEndian32(const char* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

bool SameAttributes(const Attributes& a, const Attributes& b) {
    return a.flags == b.flags && a.size == b.size && a.uid == b.uid && a.gid == b.gid &&
           a.permissions == b.permissions && a.atime == b.atime && a.mtime == b.mtime;
}

// One read of a packet and what it gave.
struct Field {
    enum class Kind { U8, U32, U64, String, Attributes, Status };
    Kind kind = Kind::U8;
    bool ok = false;
    std::uint64_t number = 0;
    std::string_view bytes; // in the packet read
    Attributes attributes;
    Status status;
};

bool SameField(const Field& a, const Field& b) {
    return a.kind == b.kind && a.ok == b.ok && a.number == b.number && a.bytes == b.bytes &&
           SameAttributes(a.attributes, b.attributes) && a.status.code == b.status.code &&
           a.status.message == b.status.message;
}

// Reads one packet through a PacketReader and keeps every field read in `fields`, checking each string's
// place.
class FieldReader {
public:
    FieldReader(std::string_view packet, std::vector<Field>& fields)
        : packet_(packet), reader_(packet), fields_(fields) {
        fields_.clear();
    }

    std::optional<std::uint8_t> U8() {
        const std::optional<std::uint8_t> value = reader_.U8();
        Keep(Field::Kind::U8, value.has_value()).number = value.value_or(0);
        return value;
    }
    std::optional<std::uint32_t> U32() {
        const std::optional<std::uint32_t> value = reader_.U32();
        Keep(Field::Kind::U32, value.has_value()).number = value.value_or(0);
        return value;
    }
    std::optional<std::uint64_t> U64() {
        const std::optional<std::uint64_t> value = reader_.U64();
        Keep(Field::Kind::U64, value.has_value()).number = value.value_or(0);
        return value;
    }
    std::optional<std::string_view> String() {
        const std::optional<std::string_view> value = reader_.String();
        if (value) {
            const char* begin = packet_.data();
            const char* end = begin + packet_.size();
            Require(value->data() >= begin + 4 && value->data() <= end &&
                        value->size() <= static_cast<std::size_t>(end - value->data()),
                    "a string lies inside its packet");
            Require(BigEndian32(value->data() - 4) == value->size(),
                    "a string is the bytes its length introduces");
        }
        Keep(Field::Kind::String, value.has_value()).bytes = value.value_or(std::string_view());
        return value;
    }
    std::optional<Attributes> ReadAttributes() {
        const std::optional<Attributes> value = sftp::ReadAttributes(reader_);
        Keep(Field::Kind::Attributes, value.has_value()).attributes = value.value_or(Attributes());
        return value;
    }
    std::optional<Status> ReadStatus() {
        std::optional<Status> value = sftp::ReadStatus(reader_);
        Keep(Field::Kind::Status, value.has_value()).status = value.value_or(Status());
        return value;
    }
    bool AtEnd() const { return reader_.AtEnd(); }
    std::size_t Count() const { return fields_.size(); }

private:
    Field& Keep(Field::Kind kind, bool ok) {
        Field& field = fields_.emplace_back();
        field.kind = kind;
        field.ok = ok;
        return field;
    }

    std::string_view packet_;
    PacketReader reader_;
    std::vector<Field>& fields_;
};

// A packet's fields as the engine reads its reply, then four reads past it; and whether the reader stood at
// the packet's end after the reply. Read again and again into the same one, which keeps its room.
struct ReadReply {
    std::vector<Field> fields;
    std::size_t replyFields = 0;
    bool atEnd = false;

    std::span<const Field> Reply() const { return {fields.data(), replyFields}; }
};

// The engine's reading of each reply; the language tag after a status's message is read as well.
void ReadAsTheEngineDoes(std::string_view packet, ReadReply& read) {
    FieldReader reader(packet, read.fields);
    const std::optional<std::uint8_t> type = reader.U8();
    if (type == sftp::kFxpVersion) {
        reader.U32();
        while (!reader.AtEnd() && reader.String() && reader.String()) {
        }
    } else if (type) {
        reader.U32(); // the request's id
        switch (*type) {
        case sftp::kFxpStatus:
            if (reader.ReadStatus())
                reader.String();
            break;
        case sftp::kFxpHandle:
        case sftp::kFxpData:
            reader.String();
            break;
        case sftp::kFxpName:
            if (const std::optional<std::uint32_t> count = reader.U32()) {
                for (std::uint32_t i = 0; i < *count; ++i) {
                    if (!reader.String() || !reader.String() || !reader.ReadAttributes())
                        break;
                }
            }
            break;
        case sftp::kFxpAttrs:
            reader.ReadAttributes();
            break;
        case sftp::kFxpExtendedReply:
            for (int i = 0; i < kStatvfsNumbers && reader.U64(); ++i) {
            }
            break;
        default:
            break;
        }
    }
    read.replyFields = reader.Count();
    read.atEnd = reader.AtEnd();
    // Past what the reply holds, one read of each kind: after a failure they fail as well.
    reader.U8();
    reader.U32();
    reader.U64();
    reader.String();
}

void WriteAttributes(PacketWriter& writer, const Attributes& attributes) {
    writer.U32(attributes.flags);
    if (attributes.flags & sftp::kAttrSize)
        writer.U64(attributes.size);
    if (attributes.flags & sftp::kAttrOwner) {
        writer.U32(attributes.uid);
        writer.U32(attributes.gid);
    }
    if (attributes.flags & sftp::kAttrPermissions)
        writer.U32(attributes.permissions);
    if (attributes.flags & sftp::kAttrTimes) {
        writer.U32(attributes.atime);
        writer.U32(attributes.mtime);
    }
    if (attributes.flags & sftp::kAttrExtended)
        writer.U32(0);
}

// The packet, its length in front, that the fields read make; the type is the first field.
std::string WriteBack(std::span<const Field> fields) {
    std::string out;
    PacketWriter writer(out);
    writer.Begin(static_cast<sftp::PacketType>(fields.front().number));
    for (auto field = fields.begin() + 1; field != fields.end(); ++field) {
        switch (field->kind) {
        case Field::Kind::U8:
            writer.U8(static_cast<std::uint8_t>(field->number));
            break;
        case Field::Kind::U32:
            writer.U32(static_cast<std::uint32_t>(field->number));
            break;
        case Field::Kind::U64:
            writer.U64(field->number);
            break;
        case Field::Kind::String:
            writer.String(field->bytes);
            break;
        case Field::Kind::Attributes:
            WriteAttributes(writer, field->attributes);
            break;
        case Field::Kind::Status:
            writer.U32(field->status.code);
            writer.String(field->status.message);
            break;
        }
    }
    writer.End();
    return out;
}

void CheckFailuresLast(const ReadReply& read) {
    const auto failed = std::ranges::find_if(read.fields, [](const Field& field) { return !field.ok; });
    Require(std::all_of(failed, read.fields.end(), [](const Field& field) { return !field.ok; }),
            "once a read fails, every later read of the packet fails");
}

void CheckEntries(std::span<const Field> fields) {
    if (fields.size() < 3 || fields[0].number != sftp::kFxpName)
        return;
    for (std::size_t at = 3; at + 2 < fields.size() && fields[at + 2].ok; at += 3) {
        Require(fields[at + 2].kind == Field::Kind::Attributes, "a NAME's entries are read in threes");
        const std::string_view name = fields[at].bytes;
        const std::string_view longName = fields[at + 1].bytes;
        const Attributes& attributes = fields[at + 2].attributes;
        const SftpEntry entry = sftp::EntryFrom(name, longName, attributes);
        Require(entry.name == name && entry.longName == longName,
                "an entry keeps its name and long name byte for byte");
        Require(!entry.hasSize ||
                    (entry.size >= 0 && static_cast<std::uint64_t>(entry.size) == attributes.size),
                "a size an entry claims is the size sent, never negative");
        const bool sizeSent = (attributes.flags & sftp::kAttrSize) != 0;
        Require(entry.hasSize == (sizeSent && attributes.size <= kLargestByteCount),
                "an entry has a size where one was sent that a byte count can hold");
        Require(entry.hasMode == ((attributes.flags & sftp::kAttrPermissions) != 0) &&
                    (!entry.hasMode || entry.mode == attributes.permissions),
                "an entry's mode is the one sent");
        Require(entry.hasOwner == ((attributes.flags & sftp::kAttrOwner) != 0) &&
                    (!entry.hasOwner || (entry.uid == attributes.uid && entry.gid == attributes.gid)),
                "an entry's owner is the one sent");
        Require(entry.hasTimes == ((attributes.flags & sftp::kAttrTimes) != 0) &&
                    (!entry.hasTimes ||
                     (entry.modified == attributes.mtime && entry.accessed == attributes.atime)),
                "an entry's times are the ones sent");
        Require(!entry.hasMode || entry.kind == sftp::KindOfMode(attributes.permissions),
                "an entry with a mode is of the kind its mode says");
    }
}

// Writer and reader agree: the fields written read back the same, to the end; a packet read whole with
// nothing left and no extensions dropped is the very bytes written.
void CheckWriteBack(std::string_view packet, const ReadReply& read) {
    const std::span<const Field> fields = read.Reply();
    if (!std::ranges::all_of(fields, [](const Field& field) { return field.ok; }))
        return;
    const std::string written = WriteBack(fields);
    Require(sftp::PacketLength(written) == written.size() - 4, "a written packet's length is its size");
    ReadReply again;
    ReadAsTheEngineDoes(std::string_view(written).substr(4), again);
    Require(again.atEnd && std::ranges::equal(fields, again.Reply(), SameField),
            "the fields written read back the same, up to the packet's end");
    const bool extensionsDropped = std::ranges::any_of(fields, [](const Field& field) {
        return field.kind == Field::Kind::Attributes && (field.attributes.flags & sftp::kAttrExtended);
    });
    if (read.atEnd && !extensionsDropped)
        Require(std::string_view(written).substr(4) == packet,
                "a packet read whole writes back as its bytes");
}

// A cut's fields against the whole packet's: the same, or failed from some point on.
void CheckCut(const ReadReply& whole, const ReadReply& cut, std::size_t& fieldsBefore) {
    CheckFailuresLast(cut);
    const std::size_t common = std::min(whole.fields.size(), cut.fields.size());
    std::size_t ok = 0;
    for (std::size_t i = 0; i < common; ++i) {
        const Field& full = whole.fields[i];
        const Field& part = cut.fields[i];
        if (!part.ok)
            break;
        Require(part.kind == full.kind, "a cut packet is read field by field as the whole one");
        ++ok;
        if (part.kind == Field::Kind::Status && part.status.message != full.status.message) {
            Require(part.status.code == full.status.code && part.status.message.empty(),
                    "a status cut in its message keeps its code and loses the message whole");
            continue;
        }
        Require(SameField(part, full), "a cut packet reads the same fields as far as it goes");
    }
    Require(ok >= fieldsBefore, "a longer cut reads no fewer fields");
    fieldsBefore = ok;
}

// The bytes kept of a cut, in memory of exactly their size.
struct CutCopy {
    explicit CutCopy(std::string_view packet, std::size_t length)
        : bytes(std::make_unique<char[]>(length)), view(bytes.get(), length) {
        std::memcpy(bytes.get(), packet.data(), length);
    }
    std::unique_ptr<char[]> bytes;
    std::string_view view;
};

// Where a packet is cut: everywhere when it is short, else at points spread over it and where its strings'
// lengths and bytes begin and end, in increasing order.
std::vector<std::size_t> CutsOf(std::string_view packet, const ReadReply& whole) {
    std::vector<std::size_t> cuts;
    if (packet.size() <= kEveryCutUpTo) {
        for (std::size_t length = 0; length < packet.size(); ++length)
            cuts.push_back(length);
        return cuts;
    }
    for (std::size_t point = 0; point < kEveryCutUpTo; ++point)
        cuts.push_back(packet.size() * point / kEveryCutUpTo);
    std::size_t strings = 0;
    for (const Field& field : whole.fields) {
        if (field.kind != Field::Kind::String || !field.ok || ++strings > kStringsCutAround)
            continue;
        const auto start = static_cast<std::size_t>(field.bytes.data() - packet.data());
        for (const std::size_t length : {start - 2, start, start + field.bytes.size() - 1})
            cuts.push_back(length);
    }
    cuts.push_back(packet.size() - 1);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::erase_if(cuts, [&](std::size_t length) { return length >= packet.size(); });
    return cuts;
}

// The key type a key's bytes name first, as the key exchange gives it beside them.
std::optional<std::string> KeyType(std::string_view blob) {
    PacketReader reader(blob);
    const std::optional<std::string_view> type = reader.String();
    return type ? std::optional<std::string>(*type) : std::nullopt;
}

void CheckPacket(std::string_view packet) {
    ReadReply whole;
    ReadAsTheEngineDoes(packet, whole);
    CheckFailuresLast(whole);
    CheckEntries(whole.Reply());
    CheckWriteBack(packet, whole);
    const std::optional<std::string> keyType = KeyType(packet);
    const int keyBits = keyType ? HostKeyBits({*keyType, std::string(packet)}) : 0;
    std::size_t fieldsBefore = 0;
    ReadReply part;
    for (const std::size_t length : CutsOf(packet, whole)) {
        const CutCopy cut(packet, length);
        ReadAsTheEngineDoes(cut.view, part);
        CheckCut(whole, part, fieldsBefore);
        if (keyType) {
            const int cutBits = HostKeyBits({*keyType, std::string(cut.view)});
            Require(cutBits == keyBits || cutBits == 0,
                    "a key cut anywhere tells its full size in bits or none");
        }
    }
}

void CheckLengthPrefix(std::string_view stream) {
    const std::optional<std::uint32_t> length = sftp::PacketLength(stream);
    Require(length.has_value() == (stream.size() >= 4), "a length is read once its four bytes are in");
    for (std::size_t kept = 0; kept <= std::min<std::size_t>(stream.size(), 8); ++kept) {
        const CutCopy cut(stream, kept);
        const std::optional<std::uint32_t> early = sftp::PacketLength(cut.view);
        Require(kept < 4 ? !early : early == length, "a length reads the same from its first four bytes on");
    }
}

} // namespace
} // namespace lumo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view stream(reinterpret_cast<const char*>(data), size);
    while (!stream.empty()) {
        lumo::fuzz::CheckLengthPrefix(stream);
        const std::optional<std::uint32_t> length = lumo::sftp::PacketLength(stream);
        // The engine refuses an empty or oversized packet and waits for the rest of a partial one.
        if (!length || *length == 0 || *length > lumo::fuzz::kMaxPacket || stream.size() - 4 < *length)
            break;
        lumo::fuzz::CheckPacket(stream.substr(4, *length));
        stream.remove_prefix(4 + static_cast<std::size_t>(*length));
    }
    return 0;
}
