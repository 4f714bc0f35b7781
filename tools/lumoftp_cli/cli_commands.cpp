/*
 * Runs one command of the command-line FTP client, from its raw arguments to an exit status.
 * RunCli has the options split off first, answers a call for help, and runs parse on the input
 * stream without gathering any login. For ls, get and put it then collects the login sources,
 * which can fail on the netrc file, and passes them on. ls is carried out here, through a
 * RemoteSessions that opens the session, lists, and is closed before the status is returned; get
 * and put go to GetCommand and PutCommand.
 */
#include "tools/lumoftp_cli/cli_commands.h"

#include "ftp/server_type_names.h"
#include "tools/lumoftp_cli/cli_options.h"
#include "tools/lumoftp_cli/listing_output.h"
#include "tools/lumoftp_cli/progress_meter.h"
#include "tools/lumoftp_cli/remote_sessions.h"
#include "tools/lumoftp_cli/terminal_text.h"
#include "tools/lumoftp_cli/transfer_commands.h"

#include <ostream>

namespace lumo::cli {
namespace {

int Fail(std::ostream& err, const std::string& reason, int status) {
    err << "lumoftp-cli: " << EscapedForTerminal(reason) << "\n";
    return status;
}

int ParseCommand(const CommandLine& line, std::istream& in, std::ostream& out, std::ostream& err) {
    const std::optional<TFTPServerType> serverType = ServerTypeFromName(line.words[1]);
    if (!serverType)
        return UsageFailure(err, "unknown server type " + line.words[1]);
    WriteParsedListing(*serverType, in, out);
    return kExitSuccess;
}

int ListCommand(const CommandLine& line, const LoginSources& sources, std::ostream& out, std::ostream& err) {
    std::string error;
    const std::optional<FtpUrl> url = ParseFtpUrl(line.words[1], &error);
    if (!url)
        return UsageFailure(err, error);
    RemoteSessions sessions(line, sources, nullptr, err);
    Failure failure;
    RemoteSession* session = sessions.Open(*url, ListingDirectory(url->path), failure);
    if (!session)
        return Fail(err, failure.text, failure.status);
    if (!session->ListDirectory()) {
        // The session is asked for its status and text before Close, not after it, as the pointer
        // came from sessions.
        failure = {session->FailureStatus(), session->FailureText()};
        sessions.Close();
        return Fail(err, failure.text, failure.status);
    }
    session->WriteListing(line.utc ? ShownZone::Utc : ShownZone::Local, out);
    sessions.Close();
    return kExitSuccess;
}

// The login's sources for this run: the netrc file is read once, when asked for.
std::optional<LoginSources> SourcesFor(const CommandLine& line, const CliContext& context, std::ostream& err,
                                       int& status) {
    LoginSources sources;
    sources.serverList = context.serverList;
    sources.keyringService = context.keyringService;
    // The keyring gets the limit for connecting, so --timeout sets it as well.
    sources.keyringTimeOutSeconds = line.timeOuts.connect;
    sources.prompt = context.prompt;
    if (line.netrc) {
        NetrcFile netrc = ReadNetrcFile(line.netrcFile.empty() ? DefaultNetrcFile()
                                                               : std::filesystem::path(line.netrcFile));
        // status is written only on this path, and RunCli reads it only when there are no sources.
        if (!netrc.ok) {
            status = Fail(err, netrc.error, kExitLocalFile);
            return std::nullopt;
        }
        if (!netrc.warning.empty() && line.verbosity != Verbosity::Quiet)
            err << "lumoftp-cli: warning: " << EscapedForTerminal(netrc.warning) << "\n";
        sources.netrc = std::move(netrc);
    }
    return sources;
}

bool ShowsProgress(const CommandLine& line, const CliContext& context) {
    // An explicit --progress or --no-progress wins over both conditions, so -q --progress shows
    // the meter. Without either it takes a terminal and no -q.
    return line.progress.value_or(context.errorIsTerminal && line.verbosity != Verbosity::Quiet);
}

} // namespace

int RunCli(const std::vector<std::string>& args, const CliContext& context, std::istream& in,
           std::ostream& out, std::ostream& err) {
    const std::optional<CommandLine> line = SplitOptions(args, err);
    // SplitOptions has already written what was wrong with the option; this adds the usage and the
    // exit status.
    if (!line)
        return UsageFailure(err, "bad option");
    if (line->help) {
        out << UsageText();
        return kExitSuccess;
    }
    const std::vector<std::string>& words = line->words;
    const std::string command = words.empty() ? "" : words[0];
    if (command == "parse" && words.size() == 2)
        return ParseCommand(*line, in, out, err);
    // Only ls has its word count checked here; get and put pass their words on unchecked to their
    // own commands.
    const bool network = (command == "ls" && words.size() == 2) || command == "get" || command == "put";
    if (!network)
        return UsageFailure(err, words.empty() ? "no command" : "bad command line");
    int status = kExitSuccess;
    // Comes after the check of the command word, so a mistyped command never reads the netrc file.
    const std::optional<LoginSources> sources = SourcesFor(*line, context, err, status);
    if (!sources)
        return status;
    if (command == "ls")
        return ListCommand(*line, *sources, out, err);
    ProgressMeter meter(err);
    ProgressMeter* progress = ShowsProgress(*line, context) ? &meter : nullptr;
    if (command == "get")
        return GetCommand(*line, *sources, progress, out, err);
    return PutCommand(*line, *sources, progress, out, err);
}

} // namespace lumo::cli
