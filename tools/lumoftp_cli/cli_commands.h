// The driver's commands:
//   parse TYPE                   listing lines on standard input, entries on standard output
//   ls URL                       the entries of the URL's directory
//   get URL... LOCAL [--resume]  download, then "bytes=N ms=M"; LOCAL "-" is standard output, a directory
//                                for several files or a pattern
//   put LOCAL... URL [--resume]  upload, then "bytes=N ms=M"; LOCAL "-" is standard input, several files
//                                go to a URL that ends with "/"
// The options are in cli_options.h, the exit statuses in exit_status.h, how a URL's login is found (a saved
// server, the environment, a netrc file, the terminal) in server_login.h.
#pragma once

#include "stores/server_list_location.h"
#include "tools/lumoftp_cli/exit_status.h"
#include "tools/lumoftp_cli/password_prompt.h"
#include "tools/lumoftp_cli/server_login.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace lumo::cli {

// What the driver takes from where it runs.
struct CliContext {
    std::optional<ServerListLocation> serverList; // the window's server list; none: no saved servers
    std::string keyringService;                   // where the window saves passwords
    PasswordPrompt* prompt = nullptr;             // the terminal to ask on; null: there is none
    bool errorIsTerminal = false;                 // progress shows unless told otherwise
};

// Runs one command line (without the program name) and returns the exit status. The network commands
// need a QCoreApplication.
int RunCli(const std::vector<std::string>& args, const CliContext& context, std::istream& in,
           std::ostream& out, std::ostream& err);

} // namespace lumo::cli
