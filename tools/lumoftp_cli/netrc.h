// The netrc file (ftp(1), netrc(5)): "machine HOST login NAME password SECRET" entries and one "default",
// read as curl reads it. Tokens are separated by blanks and line ends; a token may be quoted ("two
// words", with \" \\ \n \r \t inside); "#" begins a comment to the end of its line; "macdef NAME" skips
// its macro, which ends at a blank line; "account" is kept, other words are passed over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::cli {

struct NetrcEntry {
    std::string machine; // empty for "default"
    bool isDefault = false;
    std::optional<std::string> login;
    std::optional<std::string> password;
    std::optional<std::string> account;

    bool operator==(const NetrcEntry&) const = default;
};

std::vector<NetrcEntry> ParseNetrc(std::string_view text);

// The entry for `host` (ASCII case ignored; the port plays no part, as the file names none): the first
// machine entry that names the host and, where the URL names a user, that user or no login at all; else the
// default entry on the same terms.
std::optional<NetrcEntry> FindNetrcEntry(const std::vector<NetrcEntry>& entries, std::string_view host,
                                         const std::optional<std::string>& user);

struct NetrcFile {
    bool ok = false;
    std::string error;   // why it could not be read
    std::string warning; // a file others may read or change: it is used all the same, as curl does
    std::vector<NetrcEntry> entries;
};

NetrcFile ReadNetrcFile(const std::filesystem::path& file);

// The file --netrc reads: the one $NETRC names, else ~/.netrc.
std::filesystem::path DefaultNetrcFile();

} // namespace lumo::cli
