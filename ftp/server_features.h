// What a server offers beyond the base protocol, as its reply to FEAT lists it, read one line at a time.
#pragma once

#include <string_view>

namespace lumo {

// The checksums a server may compute over a file, in the order this client prefers them.
enum class ChecksumAlgorithm : int { Sha256, Sha1, Md5, Crc32 };

// How the server is asked for a checksum: HASH (after OPTS HASH to choose the algorithm, unless the
// server's current one is it) or the older command of each algorithm (XSHA256, XSHA1, XMD5, XCRC).
struct ChecksumCommand {
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::Sha256;
    bool hashCommand = false;
};

// The algorithm's name as HASH and its replies spell it ("SHA-256").
std::string_view ChecksumAlgorithmName(ChecksumAlgorithm algorithm);
// The older command that asks for it ("XSHA256").
std::string_view ChecksumXCommand(ChecksumAlgorithm algorithm);

class ServerFeatures {
public:
    // One line of the reply to FEAT, the first and last lines ("211-Features", "211 End") included.
    void Note(std::string_view line);

    bool Utf8() const { return utf8_; }
    // MLST, and with it MLSD.
    bool MachineListings() const { return mlst_; }
    bool Mfmt() const { return mfmt_; }
    // The checksum to ask for: HASH with SHA-256, SHA-1 or MD5 as offered, else XSHA256, XSHA1, XMD5, XCRC,
    // else HASH with CRC32. False when the server offers none.
    bool ChooseChecksum(ChecksumCommand& command) const;
    // The algorithm HASH uses now (marked "*" in the list), which needs no OPTS HASH.
    bool HashCurrentIs(ChecksumAlgorithm algorithm) const { return hashCurrent_ == Bit(algorithm); }

private:
    static unsigned Bit(ChecksumAlgorithm algorithm) { return 1u << static_cast<int>(algorithm); }
    void NoteHashList(std::string_view list);

    bool utf8_ = false;
    bool mlst_ = false;
    bool mfmt_ = false;
    unsigned hash_ = 0; // the algorithms HASH offers
    unsigned xCommands_ = 0;
    unsigned hashCurrent_ = 0;
};

} // namespace lumo
