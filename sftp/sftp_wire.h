// The SFTP protocol, version 3 (draft-ietf-secsh-filexfer-02, which OpenSSH and most servers speak), as
// bytes: the packet types, the attribute flags and status codes, a writer that builds requests in a buffer
// the caller keeps, and a reader over a packet received. Plain C++: no SSH and no Qt here.
//
// Every packet is a 32-bit length, then a type byte and the fields; numbers are big-endian, strings a 32-bit
// length and the bytes.
#pragma once

#include "sftp/sftp_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::sftp {

inline constexpr std::uint32_t kVersion = 3;

enum PacketType : std::uint8_t {
    kFxpInit = 1,
    kFxpVersion = 2,
    kFxpOpen = 3,
    kFxpClose = 4,
    kFxpRead = 5,
    kFxpWrite = 6,
    kFxpLstat = 7,
    kFxpFstat = 8,
    kFxpSetstat = 9,
    kFxpFsetstat = 10,
    kFxpOpendir = 11,
    kFxpReaddir = 12,
    kFxpRemove = 13,
    kFxpMkdir = 14,
    kFxpRmdir = 15,
    kFxpRealpath = 16,
    kFxpStat = 17,
    kFxpRename = 18,
    kFxpReadlink = 19,
    kFxpStatus = 101,
    kFxpHandle = 102,
    kFxpData = 103,
    kFxpName = 104,
    kFxpAttrs = 105,
    kFxpExtended = 200,
    kFxpExtendedReply = 201,
};

enum AttributeFlags : std::uint32_t {
    kAttrSize = 0x00000001,
    kAttrOwner = 0x00000002,
    kAttrPermissions = 0x00000004,
    kAttrTimes = 0x00000008,
    kAttrExtended = 0x80000000,
};

enum OpenFlags : std::uint32_t {
    kOpenRead = 0x01,
    kOpenWrite = 0x02,
    kOpenAppend = 0x04,
    kOpenCreate = 0x08,
    kOpenTruncate = 0x10,
    kOpenExclusive = 0x20,
};

enum StatusCode : std::uint32_t {
    kFxOk = 0,
    kFxEof = 1,
    kFxNoSuchFile = 2,
    kFxPermissionDenied = 3,
    kFxFailure = 4,
    kFxBadMessage = 5,
    kFxNoConnection = 6,
    kFxConnectionLost = 7,
    kFxOpUnsupported = 8,
};

// The header of a request: length, type and id.
inline constexpr std::size_t kRequestHeader = 4 + 1 + 4;
// What a WRITE request carries besides the data: header, handle length, offset, data length.
inline constexpr std::size_t kWriteOverhead = kRequestHeader + 4 + 8 + 4;

// Builds one packet at the end of `out`, which may hold earlier packets: Begin writes a length to be filled
// in, End fills it in. The buffer keeps its capacity from packet to packet.
class PacketWriter {
public:
    explicit PacketWriter(std::string& out) : out_(out) {}

    void Begin(PacketType type);
    void U8(std::uint8_t value) { out_ += static_cast<char>(value); }
    void U32(std::uint32_t value);
    void U64(std::uint64_t value);
    void String(std::string_view bytes);
    // Room for `length` bytes that the caller writes itself (a file's data read straight in).
    char* Reserve(std::size_t length);
    // Gives back reserved room the caller did not fill.
    void Unreserve(std::size_t length) { out_.resize(out_.size() - length); }
    // Attributes with nothing set (MKDIR, OPEN).
    void NoAttributes() { U32(0); }
    void End();

private:
    std::string& out_;
    std::size_t start_ = 0;
};

// Reads the fields of one packet (without its length); every read fails once the packet is short. A read
// that fails leaves nothing more to read: what follows a field cut short is no field.
class PacketReader {
public:
    explicit PacketReader(std::string_view packet) : rest_(packet) {}

    std::optional<std::uint8_t> U8();
    std::optional<std::uint32_t> U32();
    std::optional<std::uint64_t> U64();
    std::optional<std::string_view> String();
    bool AtEnd() const { return rest_.empty(); }

private:
    std::nullopt_t Short() {
        rest_ = {};
        return std::nullopt;
    }

    std::string_view rest_;
};

// The attributes of a file, as far as the server sent them.
struct Attributes {
    std::uint32_t flags = 0;
    std::uint64_t size = 0;
    std::uint32_t uid = 0, gid = 0;
    std::uint32_t permissions = 0;
    std::uint32_t atime = 0, mtime = 0;
};
std::optional<Attributes> ReadAttributes(PacketReader& reader);

// The kind of file POSIX mode bits name.
SftpEntry::Kind KindOfMode(std::uint32_t mode);
// An entry of a NAME reply to READDIR from its name, long name and attributes.
SftpEntry EntryFrom(std::string_view name, std::string_view longName, const Attributes& attributes);

// A STATUS reply: its code and the server's message.
struct Status {
    std::uint32_t code = kFxFailure;
    std::string message;
};
std::optional<Status> ReadStatus(PacketReader& reader);

// The length of the packet at the front of `bytes`, once its four length bytes are in.
std::optional<std::uint32_t> PacketLength(std::string_view bytes);

} // namespace lumo::sftp
