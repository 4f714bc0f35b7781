/*
 * Reads the logins of a netrc file and finds the one for a host. ReadNetrcFile loads the text and
 * gives it to ParseNetrc, which draws words from NetrcTokens and fills the entry opened last.
 * FindNetrcEntry then searches the entries, which keep the file's order, so the first that fits
 * wins.
 */
#include "tools/lumoftp_cli/netrc.h"

#include "base/ascii.h"
#include "stores/server_list_location.h"
#include "stores/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace lumo::cli {
namespace {

// Far above any hand-written file; a file past it is no netrc.
constexpr std::size_t kMaxNetrcSize = 1 << 20;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The file's words one by one, quotes and comments taken care of.
class NetrcTokens {
public:
    explicit NetrcTokens(std::string_view text) : text_(text) {}

    // "#" and the quote have a meaning only where a word begins: "pa#ss" is read whole, but a
    // password that starts with "#" must be quoted. Nothing is returned at the end of the text.
    std::optional<std::string> Next() {
        for (;;) {
            while (at_ < text_.size() && IsBlank(text_[at_]))
                ++at_;
            if (at_ >= text_.size())
                return std::nullopt;
            if (text_[at_] != '#')
                break;
            SkipLine();
        }
        return text_[at_] == '"' ? Quoted() : Plain();
    }

    // A macro's body: everything up to the first empty line.
    void SkipMacro() {
        // The rest of the current line, with the macro's name, goes first, so that the search for
        // an empty line starts at the body.
        SkipLine();
        while (at_ < text_.size()) {
            const std::size_t end = text_.find('\n', at_);
            const std::string_view line = text_.substr(at_, end == std::string_view::npos ? end : end - at_);
            at_ = end == std::string_view::npos ? text_.size() : end + 1;
            // A line of a lone CR counts as empty, so a file with CRLF line ends closes its macros
            // too.
            if (line.empty() || line == "\r")
                return;
        }
    }

private:
    void SkipLine() {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
    }

    std::string Plain() {
        const std::size_t start = at_;
        while (at_ < text_.size() && !IsBlank(text_[at_]))
            ++at_;
        return std::string(text_.substr(start, at_ - start));
    }

    std::string Quoted() {
        std::string token;
        for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
            char c = text_[at_];
            // A backslash makes n, r and t into control characters and any other character into
            // itself, so \" puts a quote into the word. A backslash at the very end of the text is
            // kept.
            if (c == '\\' && at_ + 1 < text_.size()) {
                c = text_[++at_];
                c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
            }
            token += c;
        }
        // Without a closing quote the word runs to the end of the text, and there is nothing to
        // step over.
        if (at_ < text_.size())
            ++at_; // the closing quote
        return token;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// An entry without a login fits any user, and without a wanted user any entry fits.
bool ServesUser(const NetrcEntry& entry, const std::optional<std::string>& user) {
    return !user || !entry.login || *entry.login == *user;
}

} // namespace

std::vector<NetrcEntry> ParseNetrc(std::string_view text) {
    std::vector<NetrcEntry> entries;
    NetrcTokens tokens(text);
    while (std::optional<std::string> word = tokens.Next()) {
        if (*word == "machine") {
            // A "machine" at the end of the file gets an empty name instead of failing the parse.
            entries.push_back({tokens.Next().value_or(""), false, {}, {}, {}});
        } else if (*word == "default") {
            entries.push_back({"", true, {}, {}, {}});
        } else if (*word == "macdef") {
            tokens.SkipMacro();
        } else if (!entries.empty() && (*word == "login" || *word == "password" || *word == "account")) {
            // Fields go to the latest machine or default entry; a field given twice keeps its
            // later value.
            NetrcEntry& entry = entries.back();
            std::optional<std::string>& field = *word == "login"      ? entry.login
                                                : *word == "password" ? entry.password
                                                                      : entry.account;
            // The next word is taken as the value whatever it is, so a password that reads "login"
            // is not mistaken for a keyword.
            field = tokens.Next().value_or("");
        }
    }
    return entries;
}

std::optional<NetrcEntry> FindNetrcEntry(const std::vector<NetrcEntry>& entries, std::string_view host,
                                         const std::optional<std::string>& user) {
    for (const NetrcEntry& entry : entries) {
        if (!entry.isDefault && EqualIgnoringAsciiCase(entry.machine, host) && ServesUser(entry, user))
            return entry;
    }
    // Defaults are searched in a second pass, so a fitting machine entry wins even if it stands
    // after the default in the file.
    for (const NetrcEntry& entry : entries) {
        if (entry.isDefault && ServesUser(entry, user))
            return entry;
    }
    return std::nullopt;
}

NetrcFile ReadNetrcFile(const std::filesystem::path& file) {
    NetrcFile netrc;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        netrc.error = "cannot read the netrc file " + file.string() + ": " + std::strerror(errno);
        return netrc;
    }
    const WholeFileRead read = ReadWholeFile(file, kMaxNetrcSize);
    if (!read.ok) {
        netrc.error = "cannot read the netrc file " + file.string() + ": " + read.error;
        return netrc;
    }
    // Any permission bit for group or others gives a warning, but the file is still used. Mode
    // 0644 has such bits, 0600 has none; the mask 07777 drops the file type from the number shown.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        netrc.warning = "the netrc file " + file.string() + " may be read or changed by other users (mode " +
                        mode + "); chmod 600 keeps its passwords yours";
    }
    netrc.entries = ParseNetrc(read.contents);
    // Set only after the file was read, so the returns above leave with an error instead.
    netrc.ok = true;
    return netrc;
}

std::filesystem::path DefaultNetrcFile() {
    // An empty NETRC counts as unset and leads to the file in the home directory.
    if (const char* named = std::getenv("NETRC"); named && *named)
        return named;
    return HomeDirectory() / ".netrc";
}

} // namespace lumo::cli
