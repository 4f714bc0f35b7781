// The known-hosts store on a file of OpenSSH's known_hosts format: its lines, their host patterns and
// hashed names, what the store says of a server's key, and our own file as a key is trusted always.
//
// Input: byte 0 holds the flags below; bytes 1 and 2 the port (big-endian); byte 3 the length of the host
// name that follows; the rest is the file. The key asked about is the first readable line's (with
// kChangedKey its last byte changed), or a key of the test's own when no line can be read. The file is
// the user's (~/.ssh/known_hosts), or with kOwnFile our own, into which the key is then trusted always.
//
// What must hold:
// - A line read writes back (marker, hosts, type, key in base64) as a line that reads the same, and reads
//   the same with a carriage return after it.
// - Host patterns match as OpenSSH's do: "*" and "?" as wildcards, without regard to ASCII case, and a
//   negated pattern that matches outweighs every other; a name hashed as `ssh-keygen -H` hashes it
//   (HMAC-SHA1 under a salt, both in base64) matches that name and no other.
// - The verdict keeps its promises: Known and Changed name a line of the file (file:line) that holds the
//   key given and names the server; Known means a line of this very key, Revoked a revoked one, Changed a
//   line of another key of this type and none of this key, OtherTypesKnown lines of other types only (the
//   types in the order of the lines), Unknown no line for the server; the key types the store offers for the
//   server are those of its plain lines, in the order of the lines.
// - The same file hashed as `ssh-keygen -H` hashes it (each plain line of literal lower-case names becomes
//   one hashed line per name) gives the same verdict.
// - A file of exactly the size limit is read; one byte more and it is refused whole: it holds nothing, and
//   a key is not trusted into it. (One input in kSizeLimitOneIn, by a hash of its bytes, is tried so.)
// - A key trusted always into our own file is known for the server from then on, on a line that names that
//   server and no other; the file's other lines stay as they were, but for the server's older line of the
//   key's type; trusting it again changes nothing.
#include "base/base64.h"
#include "fuzz/fuzz_check.h"
#include "stores/known_hosts.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace lumo::fuzz {
namespace {

constexpr std::uint8_t kChangedKey = 0x01; // the key asked about: the first line's with its last byte changed
constexpr std::uint8_t kOwnFile = 0x02;    // the file is our own, into which a key is trusted always
// Reading a file of the size limit takes as long as a hundred inputs: one input in this many, chosen by a
// hash of its bytes, is also tried padded to the limit or one byte past it.
constexpr std::uint32_t kSizeLimitOneIn = 128;
constexpr std::string_view kHashedMark = "|1|";
// Lines whose patterns are matched against every name they hold, and lines hashed.
constexpr std::size_t kLinesLookedAt = 16;
constexpr std::size_t kSaltBytes = 20;

struct Input {
    std::uint8_t flags = 0;
    std::uint16_t port = 0;
    std::string host;
    std::string file;
    std::uint32_t hash = 0; // FNV-1a of the input's bytes
};

std::optional<Input> InputFrom(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size < 4u + data[3])
        return std::nullopt;
    Input input;
    input.flags = data[0];
    input.port = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
    input.host.assign(reinterpret_cast<const char*>(data) + 4, data[3]);
    input.file.assign(reinterpret_cast<const char*>(data) + 4 + data[3], size - 4 - data[3]);
    input.hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        input.hash = (input.hash ^ data[i]) * 16777619u;
    return input;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lower;
}

// The file's lines as the store splits them: at each line feed, the last one without it.
std::vector<std::string_view> LinesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::vector<std::string_view> PatternsOf(std::string_view hosts) {
    std::vector<std::string_view> patterns;
    for (;;) {
        const std::size_t comma = hosts.find(',');
        patterns.push_back(hosts.substr(0, comma));
        if (comma == std::string_view::npos)
            return patterns;
        hosts.remove_prefix(comma + 1);
    }
}

// "*" and "?" over the whole name, by the table of which prefixes of the pattern match which of the name.
bool GlobMatches(std::string_view pattern, std::string_view name) {
    std::vector<bool> row(name.size() + 1, false), next(name.size() + 1);
    row[0] = true;
    for (const char p : pattern) {
        next.assign(name.size() + 1, false);
        next[0] = p == '*' && row[0];
        for (std::size_t n = 1; n <= name.size(); ++n) {
            if (p == '*')
                next[n] = row[n] || next[n - 1];
            else
                next[n] = row[n - 1] && (p == '?' || p == name[n - 1]);
        }
        row.swap(next);
    }
    return row[name.size()];
}

// How OpenSSH matches a list of patterns that is not a hashed name.
bool PatternsMatch(std::string_view hosts, std::string_view name) {
    const std::string lowerName = Lower(name);
    bool matched = false;
    for (std::string_view pattern : PatternsOf(hosts)) {
        const bool negated = pattern.starts_with('!');
        if (negated)
            pattern.remove_prefix(1);
        if (!GlobMatches(Lower(pattern), lowerName))
            continue;
        if (negated)
            return false;
        matched = true;
    }
    return matched;
}

bool IsLiteralName(std::string_view pattern) {
    return !pattern.empty() && pattern.find_first_of("*?!") == std::string_view::npos &&
           Lower(pattern) == pattern;
}

std::string OpenSslBase64(std::string_view bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The name as `ssh-keygen -H` writes it: "|1|", the salt and the HMAC-SHA1 of the name under it.
std::string Hashed(std::string_view name) {
    unsigned char salt[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(name.data()), name.size(), salt);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    HMAC(EVP_sha1(), salt, kSaltBytes, reinterpret_cast<const unsigned char*>(name.data()), name.size(),
         digest, &digestLength);
    return std::string(kHashedMark) + OpenSslBase64({reinterpret_cast<const char*>(salt), kSaltBytes}) + "|" +
           OpenSslBase64({reinterpret_cast<const char*>(digest), digestLength});
}

const char* MarkerText(KnownHostLine::Marker marker) {
    switch (marker) {
    case KnownHostLine::Marker::Revoked:
        return "@revoked ";
    case KnownHostLine::Marker::CertificateAuthority:
        return "@cert-authority ";
    case KnownHostLine::Marker::None:
        break;
    }
    return "";
}

std::string LineText(const KnownHostLine& line) {
    return MarkerText(line.marker) + line.hosts + " " + line.key.type + " " + Base64Encode(line.key.blob);
}

bool SameLine(const KnownHostLine& a, const KnownHostLine& b) {
    return a.marker == b.marker && a.hosts == b.hosts && a.key.type == b.key.type && a.key.blob == b.key.blob;
}

void CheckLine(std::string_view text, const KnownHostLine& line) {
    Require(!line.hosts.empty() && line.hosts.find_first_of(" \t") == std::string::npos &&
                !line.key.type.empty() && line.key.type.find_first_of(" \t") == std::string::npos,
            "a line's hosts and key type are fields of it");
    const std::optional<KnownHostLine> again = ParseKnownHostLine(LineText(line));
    Require(again && SameLine(*again, line), "a line read writes back as a line that reads the same");
    if (!text.ends_with('\r')) {
        const std::optional<KnownHostLine> withReturn = ParseKnownHostLine(std::string(text) + "\r");
        Require(withReturn && SameLine(*withReturn, line), "a line reads the same with a carriage return");
    }
}

void CheckPatterns(const KnownHostLine& line, std::string_view name) {
    if (line.hosts.starts_with(kHashedMark))
        return;
    Require(KnownHostPatternMatches(line.hosts, name) == PatternsMatch(line.hosts, name),
            "host patterns match as OpenSSH's do");
    for (const std::string_view pattern : PatternsOf(line.hosts)) {
        if (!IsLiteralName(pattern))
            continue;
        Require(KnownHostPatternMatches(line.hosts, pattern) == PatternsMatch(line.hosts, pattern),
                "host patterns match as OpenSSH's do");
        const std::string hashed = Hashed(pattern);
        Require(KnownHostPatternMatches(hashed, pattern),
                "a name hashed as ssh-keygen -H does matches that name");
        Require(!KnownHostPatternMatches(hashed, std::string(pattern) + "."),
                "a hashed name matches no other name");
    }
}

// The files of one input, in a folder of the process in memory (the store syncs what it writes), where
// there is one. A finding ends the process without its destructors: the next run removes what such a run
// left.
class Scratch {
public:
    Scratch() {
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path parent =
            ::access(shm.c_str(), W_OK) == 0 ? shm : std::filesystem::temp_directory_path();
        RemoveLeftOvers(parent);
        dir_ = parent / (std::string(kPrefix) + std::to_string(::getpid()));
        std::filesystem::create_directory(dir_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path UserFile() const { return dir_ / "known_hosts"; }
    std::filesystem::path HashedFile() const { return dir_ / "known_hosts_hashed"; }
    std::filesystem::path OwnFile() const { return dir_ / "lumoftp" / std::string(kKnownHostsFileName); }
    std::filesystem::path PaddedFile() const { return dir_ / "padded" / std::string(kKnownHostsFileName); }
    std::filesystem::path NoFile() const { return dir_ / "none"; }
    void Clear() const {
        std::error_code ignored;
        std::filesystem::remove(UserFile(), ignored);
        std::filesystem::remove(HashedFile(), ignored);
        std::filesystem::remove_all(OwnFile().parent_path(), ignored);
        std::filesystem::remove_all(PaddedFile().parent_path(), ignored);
    }

private:
    static constexpr std::string_view kPrefix = "lumo-fuzz-known-hosts-";

    static void RemoveLeftOvers(const std::filesystem::path& parent) {
        std::error_code ignored;
        for (const std::filesystem::directory_entry& entry :
             std::filesystem::directory_iterator(parent, ignored)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(kPrefix))
                continue;
            const int pid = std::atoi(name.c_str() + kPrefix.size());
            if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(entry.path(), ignored);
        }
    }

    std::filesystem::path dir_;
};

const Scratch& TheScratch() {
    static const Scratch scratch;
    return scratch;
}

void Write(const std::filesystem::path& file, std::string_view text, std::uintmax_t paddedTo = 0) {
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        Require(out.good(), "the file is written");
    }
    if (paddedTo > 0)
        std::filesystem::resize_file(file, paddedTo);
}

std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A line of the file: its number, its text, and what it reads as.
struct FileLine {
    std::size_t number = 0;
    std::string_view text;
    std::optional<KnownHostLine> line;
};

std::vector<FileLine> FileLines(std::string_view text) {
    std::vector<FileLine> lines;
    for (const std::string_view line : LinesOf(text))
        lines.push_back({lines.size() + 1, line, ParseKnownHostLine(line)});
    return lines;
}

// The file as `ssh-keygen -H` leaves it: plain lines of literal names hashed, one line per name.
std::string HashedFile(const std::vector<FileLine>& lines) {
    std::string hashed;
    std::size_t looked = 0;
    for (const FileLine& entry : lines) {
        const std::optional<KnownHostLine>& parsed = entry.line;
        const std::vector<std::string_view> names =
            parsed ? PatternsOf(parsed->hosts) : std::vector<std::string_view>();
        if (!parsed || parsed->marker != KnownHostLine::Marker::None ||
            parsed->hosts.starts_with(kHashedMark) || !std::ranges::all_of(names, IsLiteralName) ||
            ++looked > kLinesLookedAt) {
            hashed.append(entry.text);
            hashed += '\n';
            continue;
        }
        for (const std::string_view name : names)
            hashed += Hashed(name) + " " + parsed->key.type + " " + Base64Encode(parsed->key.blob) + "\n";
    }
    return hashed;
}

bool Names(const KnownHostLine& line, std::string_view name) {
    return line.marker != KnownHostLine::Marker::CertificateAuthority &&
           KnownHostPatternMatches(line.hosts, name);
}

bool SameKey(const HostKey& a, const HostKey& b) {
    return a.type == b.type && a.blob == b.blob;
}

// The verdict against the file's lines, read one by one.
void CheckVerdict(const KnownHostsVerdict& verdict, const std::vector<std::string>& offered,
                  const std::vector<FileLine>& all, const std::filesystem::path& file, std::string_view name,
                  const HostKey& key) {
    using Status = KnownHostsVerdict::Status;
    std::vector<FileLine> lines;
    std::ranges::copy_if(all, std::back_inserter(lines),
                         [](const FileLine& entry) { return entry.line.has_value(); });
    const auto naming = [&](const FileLine& entry) { return Names(*entry.line, name); };
    const auto plain = [](const FileLine& entry) {
        return entry.line->marker == KnownHostLine::Marker::None;
    };
    const bool revoked = std::ranges::any_of(lines, [&](const FileLine& entry) {
        return naming(entry) && entry.line->marker == KnownHostLine::Marker::Revoked &&
               SameKey(entry.line->key, key);
    });
    const bool thisKey = std::ranges::any_of(lines, [&](const FileLine& entry) {
        return naming(entry) && plain(entry) && SameKey(entry.line->key, key);
    });
    const auto sameType = std::ranges::find_if(lines, [&](const FileLine& entry) {
        return naming(entry) && plain(entry) && entry.line->key.type == key.type;
    });
    std::vector<std::string> types;
    for (const FileLine& entry : lines) {
        if (naming(entry) && plain(entry) && std::ranges::find(types, entry.line->key.type) == types.end())
            types.push_back(entry.line->key.type);
    }
    Require(verdict.errors.empty(), "a file that can be read is read without errors");
    Require(offered == types,
            "the key types offered are the server's plain lines', in the order of the lines");
    Require((verdict.status == Status::Revoked) == revoked, "a key is revoked where a revoked line names it");
    if (revoked)
        return;
    Require((verdict.status == Status::Known) == thisKey,
            "a key is known where a line of it names the server");
    Require((verdict.status == Status::Changed) == (!thisKey && sameType != lines.end()),
            "a key has changed where only other keys of its type name the server");
    Require((verdict.status == Status::Unknown) == types.empty(),
            "a server is unknown where no line names it");
    Require(verdict.status != Status::OtherTypesKnown || verdict.knownTypes == types,
            "the other types known are those of the server's lines, in their order");
    if (verdict.status == Status::Changed)
        Require(SameKey(verdict.knownKey, sameType->line->key),
                "a changed key names the first line of its type");
    if (verdict.status == Status::Known || verdict.status == Status::Changed) {
        const std::string prefix = file.string() + ":";
        Require(verdict.where.starts_with(prefix), "the verdict names its file");
        const std::string number = verdict.where.substr(prefix.size());
        const auto line = std::ranges::find_if(
            lines, [&](const FileLine& entry) { return std::to_string(entry.number) == number; });
        Require(line != lines.end() && naming(*line) && plain(*line) &&
                    SameKey(line->line->key, verdict.knownKey),
                "the verdict's line names the server with the key it reports");
        Require(verdict.status == Status::Changed || SameKey(verdict.knownKey, key),
                "a known key is the key given");
    }
}

HostKey KeyAskedAbout(const std::vector<FileLine>& lines, std::uint8_t flags) {
    const auto readable =
        std::ranges::find_if(lines, [](const FileLine& entry) { return entry.line.has_value(); });
    HostKey key = readable == lines.end()
                      ? HostKey{"ssh-ed25519",
                                std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, 'k')}
                      : readable->line->key;
    if (flags & kChangedKey)
        key.blob.back() = static_cast<char>(key.blob.back() ^ 1);
    return key;
}

// The file padded to the size limit reads as the file itself; one byte more and it holds nothing.
void CheckSizeLimit(const Input& input, const HostKey& key, const KnownHostsVerdict& unpadded) {
    const std::filesystem::path file = TheScratch().PaddedFile();
    // The padding is a comment, of NUL bytes past its first blank, that the store skips at once.
    const bool over = (input.hash / kSizeLimitOneIn) & 1;
    Write(file, input.file + "\n# ", kKnownHostsMaxFileSize + (over ? 1 : 0));
    KnownHosts store({}, file);
    const KnownHostsVerdict verdict = store.Check(input.host, input.port, key);
    if (!over) {
        Require(verdict.errors.empty() && verdict.status == unpadded.status &&
                    SameKey(verdict.knownKey, unpadded.knownKey) && verdict.knownTypes == unpadded.knownTypes,
                "a file of the size limit is read");
        return;
    }
    Require(verdict.status == KnownHostsVerdict::Status::Unknown && verdict.errors.size() == 1,
            "a file past the size limit is refused whole");
    Require(store.TrustAlways(input.host, input.port, key).change == KnownHosts::Change::Failed &&
                std::filesystem::file_size(file) == kKnownHostsMaxFileSize + 1,
            "no key is trusted into a file past the size limit");
}

void CheckTrustAlways(const Input& input, const std::vector<FileLine>& lines, const HostKey& key,
                      const std::filesystem::path& file) {
    KnownHosts store({}, file);
    const std::string& before = input.file;
    const KnownHosts::Update update = store.TrustAlways(input.host, input.port, key);
    const std::string after = Read(file);
    if (update.change == KnownHosts::Change::Failed || update.change == KnownHosts::Change::AlreadyTrusted) {
        Require(after == before, "a key not trusted anew leaves the file as it was");
        Require(update.change == KnownHosts::Change::Failed || !input.host.empty(),
                "an empty host is refused");
        return;
    }
    Require(!input.host.empty() && input.port != 0, "a key is trusted for a host and a port");
    const std::string name = KnownHostName(input.host, input.port);
    const KnownHostsVerdict verdict = store.Check(input.host, input.port, key);
    Require(verdict.status == KnownHostsVerdict::Status::Known ||
                verdict.status == KnownHostsVerdict::Status::Revoked,
            "a key trusted always is known from then on");
    // The file: the old lines but the server's older one of this type, then the new one.
    std::string kept;
    bool replaced = false;
    for (const FileLine& entry : lines) {
        const std::optional<KnownHostLine>& parsed = entry.line;
        if (parsed && parsed->marker == KnownHostLine::Marker::None && parsed->hosts == name &&
            parsed->key.type == key.type) {
            replaced = true;
            continue;
        }
        kept.append(entry.text);
        kept += '\n';
    }
    Require((update.change == KnownHosts::Change::Replaced) == replaced,
            "a key replaces only the server's older one");
    Require(after.starts_with(kept) && (!kept.empty() || after.starts_with("#")),
            "the file's other lines stay as they were");
    const std::optional<KnownHostLine> added = ParseKnownHostLine(LinesOf(after).back());
    Require(added && added->marker == KnownHostLine::Marker::None && SameKey(added->key, key) &&
                KnownHostPatternMatches(added->hosts, name),
            "the key trusted is on the file's last line, which names the server");
    for (const std::string& other : {name + "x", "x" + name, name.substr(0, name.size() - 1)})
        Require(!KnownHostPatternMatches(added->hosts, other),
                "the line of a key trusted names no other server");
    Require(store.TrustAlways(input.host, input.port, key).change == KnownHosts::Change::AlreadyTrusted &&
                Read(file) == after,
            "a key trusted again changes nothing");
    struct stat status {};
    Require(::stat(file.c_str(), &status) == 0 && (status.st_mode & 0777) == 0600,
            "our own file is the user's alone");
}

void CheckFile(const Input& input, const std::vector<FileLine>& lines, const HostKey& key) {
    const Scratch& scratch = TheScratch();
    const bool own = input.flags & kOwnFile;
    const std::filesystem::path file = own ? scratch.OwnFile() : scratch.UserFile();
    const std::string name = KnownHostName(input.host, input.port);
    Write(file, input.file);
    KnownHosts store(own ? std::vector<std::filesystem::path>() : std::vector{file}, scratch.OwnFile());
    const KnownHostsVerdict verdict = store.Check(input.host, input.port, key);
    CheckVerdict(verdict, store.KeyTypesFor(input.host, input.port), lines, file, name, key);

    Write(scratch.HashedFile(), HashedFile(lines));
    const KnownHostsVerdict hashed =
        KnownHosts({scratch.HashedFile()}, scratch.NoFile()).Check(input.host, input.port, key);
    Require(hashed.status == verdict.status && SameKey(hashed.knownKey, verdict.knownKey) &&
                hashed.knownTypes == verdict.knownTypes,
            "the file hashed as ssh-keygen -H does gives the same verdict");
    if (input.hash % kSizeLimitOneIn == 0)
        CheckSizeLimit(input, key, verdict);
    if (own)
        CheckTrustAlways(input, lines, key, file);
}

void CheckInput(const Input& input) {
    const std::string name = KnownHostName(input.host, input.port);
    const std::vector<FileLine> lines = FileLines(input.file);
    for (std::size_t at = 0; at < std::min(lines.size(), kLinesLookedAt); ++at) {
        if (lines[at].line) {
            CheckLine(lines[at].text, *lines[at].line);
            CheckPatterns(*lines[at].line, name);
        }
    }
    const HostKey key = KeyAskedAbout(lines, input.flags);
    TheScratch().Clear();
    CheckFile(input, lines, key);
}

} // namespace
} // namespace lumo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const std::optional<lumo::fuzz::Input> input = lumo::fuzz::InputFrom(data, size))
        lumo::fuzz::CheckInput(*input);
    return 0;
}
