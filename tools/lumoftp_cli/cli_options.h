// The driver's command line: options anywhere up to "--", which ends them, and the command with its
// operands in the order given.
#pragma once

#include "ftp/ftp_types.h"
#include "tools/lumoftp_cli/cli_session.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::cli {

// How much goes to standard error besides failures: warnings and notes (the default), only failures (-q), or
// the control conversation as well (-v, --log).
enum class Verbosity { Quiet, Normal, Verbose };

struct CommandLine {
    std::vector<std::string> words; // the command and its operands
    bool help = false;
    Verbosity verbosity = Verbosity::Normal;
    std::optional<bool> progress; // --progress or --no-progress; none: where standard error is a terminal
    bool resume = false;
    bool utc = false;                    // --utc: ls shows MLSD times in UTC
    bool listOnly = false;               // --list-only: LIST and SIZE, never MLSD or MLST
    bool preserve = false;               // --preserve, -p
    bool verify = false;                 // --verify
    std::optional<DataConnections> data; // --passive or --active; none: a saved server's, else passive
    SessionTimeOuts timeOuts;
    FtpSecurity tls = FtpSecurity::None; // --tls; a URL's scheme or a saved server may ask for more
    std::optional<std::string> trust;    // --trust with a certificate's fingerprint, canonical
    std::optional<std::string> hostKey;  // --trust with an SSH host key's "SHA256:..." fingerprint
    std::string identity;                // --identity: the SSH private key to log in with
    std::string caFile;                  // --cafile
    bool netrc = false;                  // --netrc, or --netrc-file
    std::string netrcFile;               // --netrc-file; empty: $NETRC, else ~/.netrc
};

// The command line, or nullopt after saying on `err` what is wrong with it.
std::optional<CommandLine> SplitOptions(const std::vector<std::string>& args, std::ostream& err);

// What --help prints, and a bad command line after its reason.
std::string_view UsageText();

// Says why the command line is wrong, then the usage, on `err`; the exit status of a bad command line.
int UsageFailure(std::ostream& err, const std::string& reason);

} // namespace lumo::cli
