/*
 * Decides whether a server's host key is known by reading the user's known-hosts files and then
 * the program's own, line by line, and records newly trusted keys. Server names take one form
 * through KnownHostName before they are compared or written, and lines become entries only through
 * ParseKnownHostLine. Check and KeyTypesFor read the files anew on each call, so nothing is cached
 * between them. TrustAlways rewrites the program's own file alone; the user's files are only read.
 */
#include "stores/known_hosts.h"

#include "base/ascii.h"
#include "base/base64.h"
#include "stores/server_list_location.h"
#include "stores/whole_file.h"

#include <algorithm>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>
#include <system_error>

namespace lumo {

namespace {

constexpr std::uint16_t kDefaultSshPort = 22;
constexpr std::string_view kHashedMark = "|1|";
constexpr std::size_t kSha1Bytes = 20;
constexpr std::string_view kOwnFileHeader =
    "# Host keys trusted always, in the form of OpenSSH's known_hosts.\n";

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), AsciiLower);
    return lower;
}

// The next field separated by blanks or tabs; `text` keeps what follows it.
std::string_view NextField(std::string_view& text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    // With no blank left, find_first_of gives npos and the minimum makes the field run to the end
    // of the text.
    const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
    const std::string_view field = text.substr(0, end);
    text.remove_prefix(end);
    return field;
}

// The key type a wire-form key names in its first field.
std::optional<std::string> BlobType(std::string_view blob) {
    if (blob.size() < 4)
        return std::nullopt;
    const std::uint32_t length =
        static_cast<unsigned char>(blob[0]) << 24 | static_cast<unsigned char>(blob[1]) << 16 |
        static_cast<unsigned char>(blob[2]) << 8 | static_cast<unsigned char>(blob[3]);
    // Subtracting from the size, known to be at least 4, cannot wrap, while adding 4 to a length
    // near 2^32 could in 32 bits.
    if (length > blob.size() - 4)
        return std::nullopt;
    return std::string(blob.substr(4, length));
}

// "*" matches any run of characters, "?" any one.
bool WildcardMatches(std::string_view pattern, std::string_view name) {
    // Greedy matching that falls back to the last star only, letting it swallow one more character
    // each time. For "a*c" and "abcc" the star first takes nothing, then "b", then "bc", after
    // which the final "c" ends both. An earlier star need not be tried again, since the later one
    // can take up whatever it would have gained.
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match the empty run, so "host*" matches "host".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool HashedNameMatches(std::string_view hashed, std::string_view hostName) {
    // The caller has checked the mark. What remains is the salt, a bar and the hash, both in
    // Base64. The name cannot be read back from the hash, so the name sought is hashed with the
    // same salt as the HMAC key and the results are compared.
    hashed.remove_prefix(kHashedMark.size());
    const std::size_t bar = hashed.find('|');
    if (bar == std::string_view::npos)
        return false;
    const std::optional<std::string> salt = Base64Decode(hashed.substr(0, bar));
    const std::optional<std::string> hash = Base64Decode(hashed.substr(bar + 1));
    // The length check also keeps the comparison below within the digest bytes that HMAC filled
    // in.
    if (!salt || !hash || hash->size() != kSha1Bytes)
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
              reinterpret_cast<const unsigned char*>(hostName.data()), hostName.size(), digest,
              &digestLength))
        return false;
    return digestLength == kSha1Bytes &&
           std::equal(hash->begin(), hash->end(), digest,
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

struct ReadLine {
    KnownHostLine line;
    std::string where;
};

struct ReadFile {
    std::vector<ReadLine> lines;
    std::string error; // empty when the file was read or does not exist
};

ReadFile ReadKnownHostsFile(const std::filesystem::path& file) {
    const WholeFileRead read = ReadWholeFile(file, kKnownHostsMaxFileSize);
    if (!read.ok)
        return {{}, file.string() + ": " + read.error};
    ReadFile result;
    std::string_view text = read.contents;
    // Every line counts, also comments and lines that do not parse, so that the number in `where`
    // is the one an editor shows.
    for (int number = 1; !text.empty(); ++number) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        // A last line without a line end has no character to skip, hence the minimum: for "b"
        // alone, end is 1 and 1 is removed, not 2.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (std::optional<KnownHostLine> parsed = ParseKnownHostLine(line))
            result.lines.push_back({std::move(*parsed), file.string() + ":" + std::to_string(number)});
    }
    return result;
}

// Whether a line can name the server by `name` alone: as the hosts field of a line, it must be one field
// (no blank, tab or line end), one pattern (no comma) that matches itself only (no "*" or "?", no "!" in
// front), neither a comment, a marker nor a hashed name, and plain text.
bool NameFitsALine(std::string_view name) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed and so counting
    // as control characters.
    const auto control = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; };
    return !name.empty() && std::ranges::none_of(name, control) &&
           name.find_first_of(",*?") == std::string_view::npos && name.find_first_of("!#@") != 0 &&
           !name.starts_with(kHashedMark);
}

// The folder is made for the user alone when it is new; an existing one is left as it is.
void MakeFolderFor(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    if (folder.empty())
        return;
    std::error_code ignored;
    // Only the folders above are made here, with default permissions. The last one is left to
    // mkdir, which sets its mode at creation and fails without effect when it exists.
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), S_IRWXU); // if this fails, the write says why
}

} // namespace

std::string KnownHostName(std::string_view host, std::uint16_t port) {
    // Brackets around an address go first, so they are not doubled: "[::1]" becomes "::1" at port
    // 22 and "[::1]:2222" at port 2222. "Example.COM" at port 22 becomes "example.com".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (port == kDefaultSshPort)
        return Lower(host);
    return "[" + Lower(host) + "]:" + std::to_string(port);
}

std::optional<KnownHostLine> ParseKnownHostLine(std::string_view line) {
    // In a file with CRLF line ends the "\r" would otherwise stick to the last field, which is the
    // key itself when no comment follows.
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    KnownHostLine parsed;
    std::string_view field = NextField(line);
    if (field.empty() || field.front() == '#')
        return std::nullopt;
    // A marker shifts the other fields by one. A line with an unknown marker is dropped whole, not
    // read as an ordinary trusted key.
    if (field.front() == '@') {
        if (field == "@revoked")
            parsed.marker = KnownHostLine::Marker::Revoked;
        else if (field == "@cert-authority")
            parsed.marker = KnownHostLine::Marker::CertificateAuthority;
        else
            return std::nullopt;
        field = NextField(line);
    }
    const std::string_view type = NextField(line);
    const std::optional<std::string> blob = Base64Decode(NextField(line));
    // The type is stated twice, in the text and inside the key, and both must agree. Anything
    // after the key is a comment and is ignored.
    if (field.empty() || type.empty() || !blob || BlobType(*blob) != type)
        return std::nullopt;
    parsed.hosts = field;
    parsed.key = {std::string(type), *blob};
    return parsed;
}

// `hostName` should come from KnownHostName: the hashed branch uses it as it stands, and a hash of
// "Example.com" is not the hash of "example.com".
bool KnownHostPatternMatches(std::string_view hosts, std::string_view hostName) {
    if (hosts.starts_with(kHashedMark))
        return HashedNameMatches(hosts, hostName);
    const std::string name = Lower(hostName);
    bool matched = false;
    while (!hosts.empty()) {
        const std::size_t comma = std::min(hosts.find(','), hosts.size());
        std::string_view pattern = hosts.substr(0, comma);
        hosts.remove_prefix(std::min(comma + 1, hosts.size()));
        const bool negated = pattern.starts_with('!');
        if (negated)
            pattern.remove_prefix(1);
        if (!WildcardMatches(Lower(pattern), name))
            continue;
        // A negated match settles it wherever it stands: "*.example.com,!db.example.com" refuses
        // db.example.com though the first pattern fits. A list of negated patterns alone matches
        // nothing.
        if (negated)
            return false;
        matched = true;
    }
    return matched;
}

KnownHosts::KnownHosts(std::vector<std::filesystem::path> userFiles, std::filesystem::path ownFile)
    : userFiles_(std::move(userFiles)), ownFile_(std::move(ownFile)) {}

KnownHosts KnownHosts::ForThisUser(const std::filesystem::path& sshDirectory) {
    return KnownHosts({sshDirectory / "known_hosts"}, UserConfigDirectory() / kKnownHostsFileName);
}

KnownHostsVerdict KnownHosts::Check(std::string_view host, std::uint16_t port, const HostKey& key) const {
    // The loop does not stop at a matching key, because a revoked line further on or in a later
    // file must still win. After that a known key outranks a changed one, and a changed one
    // outranks keys of other types.
    const std::string name = KnownHostName(host, port);
    KnownHostsVerdict verdict;
    std::optional<ReadLine> sameType;
    std::vector<std::filesystem::path> files = userFiles_;
    files.push_back(ownFile_);
    for (const std::filesystem::path& file : files) {
        ReadFile read = ReadKnownHostsFile(file);
        // A file that could not be read does not end the check; its error travels with the
        // verdict.
        if (!read.error.empty())
            verdict.errors.push_back(read.error);
        for (ReadLine& entry : read.lines) {
            const KnownHostLine& line = entry.line;
            if (line.marker == KnownHostLine::Marker::CertificateAuthority ||
                !KnownHostPatternMatches(line.hosts, name))
                continue;
            const bool sameKey = line.key.type == key.type && line.key.blob == key.blob;
            if (line.marker == KnownHostLine::Marker::Revoked) {
                if (sameKey)
                    return {KnownHostsVerdict::Status::Revoked, entry.where, line.key, {}, verdict.errors};
                // A revoked line for another key says nothing about this one, and must not make it
                // look changed.
                continue;
            }
            if (sameKey) {
                verdict.status = KnownHostsVerdict::Status::Known;
                verdict.where = entry.where;
                verdict.knownKey = line.key;
            } else if (line.key.type == key.type) {
                // Held back rather than reported now, as a server may have several lines of one
                // type and a later one may hold the offered key. The first such line is the one
                // shown.
                if (!sameType)
                    sameType = entry;
            } else if (std::ranges::find(verdict.knownTypes, line.key.type) == verdict.knownTypes.end()) {
                verdict.knownTypes.push_back(line.key.type);
            }
        }
    }
    if (verdict.status == KnownHostsVerdict::Status::Known) {
        verdict.knownTypes.clear();
        return verdict;
    }
    if (sameType) {
        verdict.status = KnownHostsVerdict::Status::Changed;
        verdict.where = sameType->where;
        verdict.knownKey = sameType->line.key;
        verdict.knownTypes.clear();
        return verdict;
    }
    // With only an ssh-ed25519 line on file and an ssh-rsa key offered, this gives
    // OtherTypesKnown, not Unknown.
    verdict.status = verdict.knownTypes.empty() ? KnownHostsVerdict::Status::Unknown
                                                : KnownHostsVerdict::Status::OtherTypesKnown;
    return verdict;
}

std::vector<std::string> KnownHosts::KeyTypesFor(std::string_view host, std::uint16_t port) const {
    const std::string name = KnownHostName(host, port);
    std::vector<std::string> types;
    std::vector<std::filesystem::path> files = userFiles_;
    files.push_back(ownFile_);
    for (const std::filesystem::path& file : files) {
        for (const ReadLine& entry : ReadKnownHostsFile(file).lines) {
            // Revoked and certificate authority lines add no type. Types come in order of first
            // appearance, the user's files first, and read errors are dropped here.
            if (entry.line.marker == KnownHostLine::Marker::None &&
                KnownHostPatternMatches(entry.line.hosts, name) &&
                std::ranges::find(types, entry.line.key.type) == types.end())
                types.push_back(entry.line.key.type);
        }
    }
    return types;
}

KnownHosts::Update KnownHosts::TrustAlways(std::string_view host, std::uint16_t port, const HostKey& key) {
    // The key must name its own type, or ParseKnownHostLine would reject the written line on the
    // next read.
    if (host.empty() || port == 0 || key.type.empty() || BlobType(key.blob) != key.type)
        return {Change::Failed,
                "No host key to trust for \"" + std::string(host) + "\" port " + std::to_string(port)};
    const std::string name = KnownHostName(host, port);
    if (!NameFitsALine(name))
        return {Change::Failed, "Cannot trust a host key for \"" + std::string(host) +
                                    "\": a known-hosts line cannot name that host"};
    const WholeFileRead read = ReadWholeFile(ownFile_, kKnownHostsMaxFileSize);
    // Going on after a failed read would replace the file with one that lacks its other lines.
    if (!read.ok)
        return {Change::Failed, read.error};
    // The other lines stay as they are, comments included; only this server's line of this type goes.
    std::string text;
    Change change = Change::Added;
    std::string_view rest = read.contents;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const std::optional<KnownHostLine> parsed = ParseKnownHostLine(line);
        // The hosts field must equal the name exactly. Lines that cover the server through a
        // wildcard, a list or a hash may serve other names too, or cannot be told apart here, so
        // they stay.
        if (parsed && parsed->marker == KnownHostLine::Marker::None && parsed->hosts == name &&
            parsed->key.type == key.type) {
            if (parsed->key.blob == key.blob)
                return {Change::AlreadyTrusted, {}};
            change = Change::Replaced;
            // The old key's line is left out of the copy, and the new one goes to the end of the
            // file.
            continue;
        }
        text.append(line);
        // Gives a last line without a line end its own, so the new entry cannot run into it.
        text += '\n';
    }
    // Empty when the file is new or held nothing but the replaced line.
    if (text.empty())
        text = kOwnFileHeader;
    text += name + " " + key.type + " " + Base64Encode(key.blob) + "\n";
    MakeFolderFor(ownFile_);
    const WholeFileWrite written = ReplaceWholeFile(ownFile_, text, NewFilePermissions::OwnerOnly);
    if (!written.ok)
        return {Change::Failed, written.error};
    return {change, {}};
}

} // namespace lumo
