/*
 * Collects the lines of a FEAT reply into flags and bit sets, then picks a checksum command from
 * them. Note handles one line and passes the list after HASH to NoteHashList, while ChooseChecksum
 * only reads the resulting sets, so the reply should be noted in full before it is asked. Nothing
 * here clears what was noted, so a new session needs a fresh object.
 */
#include "ftp/server_features.h"

#include "base/ascii.h"

#include <array>

namespace lumo {
namespace {

struct AlgorithmNames {
    ChecksumAlgorithm algorithm;
    std::string_view name;
    std::string_view xCommand;
};

// The rows must stay in the order of the enumeration, because the two lookup functions below use
// its value as the index.
constexpr std::array<AlgorithmNames, 4> kAlgorithms{{
    {ChecksumAlgorithm::Sha256, "SHA-256", "XSHA256"},
    {ChecksumAlgorithm::Sha1, "SHA-1", "XSHA1"},
    {ChecksumAlgorithm::Md5, "MD5", "XMD5"},
    {ChecksumAlgorithm::Crc32, "CRC32", "XCRC"},
}};

// The line's first word (feature lines begin with a blank, which some servers leave out) and the rest.
std::string_view FirstWord(std::string_view line, std::string_view& rest) {
    while (line.starts_with(' '))
        line.remove_prefix(1);
    const std::size_t blank = line.find(' ');
    rest = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    return line.substr(0, blank);
}

} // namespace

std::string_view ChecksumAlgorithmName(ChecksumAlgorithm algorithm) {
    return kAlgorithms[static_cast<std::size_t>(algorithm)].name;
}

std::string_view ChecksumXCommand(ChecksumAlgorithm algorithm) {
    return kAlgorithms[static_cast<std::size_t>(algorithm)].xCommand;
}

void ServerFeatures::Note(std::string_view line) {
    std::string_view rest;
    const std::string_view word = FirstWord(line, rest);
    if (EqualIgnoringAsciiCase(word, "UTF8"))
        utf8_ = true;
    else if (EqualIgnoringAsciiCase(word, "MLST"))
        mlst_ = true;
    else if (EqualIgnoringAsciiCase(word, "MFMT"))
        mfmt_ = true;
    else if (EqualIgnoringAsciiCase(word, "HASH"))
        NoteHashList(rest);
    // Runs for each line, since these commands are listed as features of their own. Lines that
    // match nothing, such as "211-Features", change nothing.
    for (const AlgorithmNames& names : kAlgorithms) {
        if (EqualIgnoringAsciiCase(word, names.xCommand))
            xCommands_ |= Bit(names.algorithm);
    }
}

// "SHA-256*;SHA-1;MD5;CRC32": the algorithms, the current one marked.

void ServerFeatures::NoteHashList(std::string_view list) {
    // Each pass cuts one name off the front. "SHA-256*;SHA-1" sets bits 0 and 1, so hash_ is 3 and
    // hashCurrent_ is 1.
    while (!list.empty()) {
        const std::size_t end = list.find(';');
        std::string_view name = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        // Blanks go first, or they would hide the star in "MD5* ".
        while (name.ends_with(' '))
            name.remove_suffix(1);
        const bool current = name.ends_with('*');
        if (current)
            name.remove_suffix(1);
        for (const AlgorithmNames& names : kAlgorithms) {
            if (!EqualIgnoringAsciiCase(name, names.name))
                continue;
            hash_ |= Bit(names.algorithm);
            // Assigned, not added, so one algorithm at most is current. If the marked name is
            // unknown, this keeps its earlier value, at first 0, which equals no algorithm's bit.
            if (current)
                hashCurrent_ = Bit(names.algorithm);
        }
    }
}

bool ServerFeatures::ChooseChecksum(ChecksumCommand& command) const {
    static constexpr std::array<ChecksumCommand, 8> kPreference{{
        {ChecksumAlgorithm::Sha256, true},
        {ChecksumAlgorithm::Sha1, true},
        {ChecksumAlgorithm::Md5, true},
        {ChecksumAlgorithm::Sha256, false},
        {ChecksumAlgorithm::Sha1, false},
        {ChecksumAlgorithm::Md5, false},
        {ChecksumAlgorithm::Crc32, false},
        {ChecksumAlgorithm::Crc32, true},
    }};
    for (const ChecksumCommand& candidate : kPreference) {
        // The first offered row wins: with CRC32 under HASH and XMD5 offered, XMD5 is chosen. The
        // command is left untouched when no row matches.
        if ((candidate.hashCommand ? hash_ : xCommands_) & Bit(candidate.algorithm)) {
            command = candidate;
            return true;
        }
    }
    return false;
}

} // namespace lumo
