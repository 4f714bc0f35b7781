/*
 * Turns the argument list into a CommandLine of options and words, and supplies the usage text.
 * SplitOptions walks the arguments once and gives each one that looks like an option to
 * TakeOption, which shares its index and moves it past a value it consumes. A wrong option is
 * explained on the error stream at once and ends the walk with no result; the caller then adds the
 * usage through UsageFailure. Of several options that set the same field the last one wins, so
 * their order matters.
 */
#include "tools/lumoftp_cli/cli_options.h"

#include "base/ascii.h"
#include "base/decimal.h"
#include "stores/trusted_certificates.h"
#include "tools/lumoftp_cli/exit_status.h"
#include "tools/lumoftp_cli/terminal_text.h"

#include <algorithm>
#include <ostream>

namespace lumo::cli {
namespace {

// Kept in step with TakeOption by hand: an option added there is not shown until it is named here.
// Usage() appends the table of exit statuses.
constexpr const char* kCommands =
    "usage: lumoftp-cli [-v] parse TYPE\n"
    "       lumoftp-cli [OPTIONS] ls URL [--utc] [--list-only]\n"
    "       lumoftp-cli [OPTIONS] get URL... LOCAL [--resume] [--preserve|-p] [--verify]\n"
    "       lumoftp-cli [OPTIONS] put LOCAL... URL [--resume] [--preserve|-p] [--verify]\n"
    "OPTIONS: -q (failures only), -v or --log (the conversation too), --progress, --no-progress,\n"
    "         --passive (the default) or --active, --timeout SECONDS,\n"
    "         --tls=try or --tls=require, --trust FINGERPRINT, --cafile FILE,\n"
    "         --identity FILE (sftp://), --netrc, --netrc-file FILE, --help\n"
    "Options may stand anywhere before --, which ends them.\n"
    "URL: ftp://[user[:password]@]host[:port]/path, an IPv6 host in brackets: ftp://[::1]:2121/;\n"
    "     ftpes://... for explicit TLS required, ftps://... for implicit TLS (port 990 by default),\n"
    "     sftp://... for SFTP over SSH (port 22 by default; the user by default the local one).\n"
    "     The host may be the name of a server of the window's list. The last part of a get URL may\n"
    "     be a pattern (*, ?, [...]) matched against the server's names.\n"
    "LOCAL: a path, or - for standard input (put) or standard output (get). For several files (or a\n"
    "     pattern) get's LOCAL is a directory, and put's URL ends with /.\n"
    "The password: the URL's, else $LUMOFTP_PASSWORD, a netrc file (--netrc), the saved server's,\n"
    "     or asked on the terminal. sftp:// logs in with the agent and the keys of ~/.ssh (or the key\n"
    "     of --identity) first, and asks for a password only where the server still wants one.\n"
    "FINGERPRINT: a certificate's SHA-256 (64 hex digits, colons optional) for TLS, an SSH host key's\n"
    "     SHA256:... as ssh-keygen -l prints it for sftp://; either for this run only.\n";

// One day, 86,400 seconds: the largest value --timeout accepts.
constexpr std::int32_t kMaxTimeOut = 24 * 60 * 60;
constexpr std::string_view kHostKeyPrefix = "SHA256:";
// The unpadded base64 of a SHA-256 digest.
constexpr std::size_t kHostKeyDigits = 43;

// Checks the form only: the prefix in exact case, the length, and the base64 alphabet. A trailing
// "=" makes the text too long, and it is refused.
bool IsHostKeyFingerprint(std::string_view text) {
    if (!text.starts_with(kHostKeyPrefix) || text.size() != kHostKeyPrefix.size() + kHostKeyDigits)
        return false;
    text.remove_prefix(kHostKeyPrefix.size());
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return IsAsciiAlphanumeric(c) || c == '+' || c == '/'; });
}

const std::string& Usage() {
    // Built on first use and kept until the program ends, so the view that UsageText returns stays
    // valid.
    static const std::string text = std::string(kCommands) + std::string(ExitStatusTable());
    return text;
}

// The option's value: the next argument, which must be there.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& i,
                                       std::ostream& err) {
    if (i + 1 >= args.size()) {
        err << "lumoftp-cli: " << args[i] << " needs a value\n";
        return std::nullopt;
    }
    // Moves the caller's index onto the value; the loop's own step then goes past it, so the value
    // is not read as an option even if it begins with "-".
    return args[++i];
}

// One option and the value it takes, if any; false (said on `err`) when it is not one or is wrong.
bool TakeOption(const std::vector<std::string>& args, std::size_t& i, CommandLine& line, std::ostream& err) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
        line.help = true;
    } else if (arg == "-q" || arg == "--quiet") {
        line.verbosity = Verbosity::Quiet;
    } else if (arg == "-v" || arg == "--verbose" || arg == "--log") {
        line.verbosity = Verbosity::Verbose;
    } else if (arg == "--progress") {
        // Sets an optional, so "not said" stays distinct from yes and no, and ShowsProgress can
        // then decide by the terminal.
        line.progress = true;
    } else if (arg == "--no-progress") {
        line.progress = false;
    } else if (arg == "--resume") {
        line.resume = true;
    } else if (arg == "--utc") {
        line.utc = true;
    } else if (arg == "--list-only") {
        line.listOnly = true;
    } else if (arg == "-p" || arg == "--preserve") {
        line.preserve = true;
    } else if (arg == "--verify") {
        line.verify = true;
    } else if (arg == "--passive") {
        line.data = DataConnections::Passive;
    } else if (arg == "--active") {
        line.data = DataConnections::Active;
    } else if (arg == "--timeout") {
        // The bound is checked before args[i + 1] is read; a missing value and one that is no
        // number both end in the message below.
        const std::optional<std::int32_t> seconds =
            i + 1 < args.size() ? ParseUnsignedDecimal<std::int32_t>(args[i + 1]) : std::nullopt;
        if (!seconds || *seconds < 1 || *seconds > kMaxTimeOut) {
            err << "lumoftp-cli: --timeout takes a number of seconds from 1 to " << kMaxTimeOut << "\n";
            return false;
        }
        // One number serves all three time-outs.
        line.timeOuts = {*seconds, *seconds, *seconds};
        ++i;
    } else if (arg == "--tls=try") {
        line.tls = FtpSecurity::TlsIfOffered;
    } else if (arg == "--tls=require") {
        line.tls = FtpSecurity::TlsRequired;
    } else if (arg == "--trust") {
        const std::optional<std::string> value = OptionValue(args, i, err);
        if (!value)
            return false;
        // The two kinds of fingerprint go to separate fields, so a run may be given one --trust of
        // each.
        if (IsHostKeyFingerprint(*value)) {
            line.hostKey = *value;
            return true;
        }
        line.trust = CanonicalSha256Fingerprint(*value);
        if (!line.trust) {
            err << "lumoftp-cli: --trust takes a SHA-256 fingerprint: 64 hex digits (colons optional) for a "
                   "certificate, SHA256:... as ssh-keygen -l prints it for an SSH host key\n";
            return false;
        }
    } else if (arg == "--cafile") {
        const std::optional<std::string> value = OptionValue(args, i, err);
        if (!value)
            return false;
        line.caFile = *value;
    } else if (arg == "--identity") {
        const std::optional<std::string> value = OptionValue(args, i, err);
        if (!value)
            return false;
        line.identity = *value;
    } else if (arg == "--netrc") {
        line.netrc = true;
    } else if (arg == "--netrc-file") {
        const std::optional<std::string> value = OptionValue(args, i, err);
        if (!value)
            return false;
        // Naming the file turns netrc on, since SourcesFor reads it only when this flag is set.
        line.netrc = true;
        line.netrcFile = *value;
    } else {
        err << "lumoftp-cli: unknown option " << arg << "\n";
        return false;
    }
    return true;
}

} // namespace

std::optional<CommandLine> SplitOptions(const std::vector<std::string>& args, std::ostream& err) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-" alone is an operand: standard input or output.
        if (optionsEnded || arg == "-" || !arg.starts_with('-')) {
            // Also takes an empty argument and, after "--", names such as "-x".
            line.words.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (!TakeOption(args, i, line, err)) {
            return std::nullopt;
        }
    }
    return line;
}

std::string_view UsageText() {
    return Usage();
}

// Reasons may quote the command line.
int UsageFailure(std::ostream& err, const std::string& reason) {
    // Only the reason is escaped; the usage is this program's own text, and its line breaks must
    // stay.
    err << "lumoftp-cli: " << EscapedForTerminal(reason) << "\n" << Usage();
    return kExitUsage;
}

} // namespace lumo::cli
