#include "tools/lumoftp_cli/cli_commands.h"

#include "base/decimal.h"
#include "ftp/server_type_names.h"
#include "stores/trusted_certificates.h"
#include "tools/lumoftp_cli/cli_session.h"
#include "tools/lumoftp_cli/ftp_url.h"
#include "tools/lumoftp_cli/listing_output.h"
#include "tools/lumoftp_cli/terminal_text.h"

#include <cstdlib>
#include <istream>
#include <optional>
#include <ostream>

namespace lumo::cli {
namespace {

constexpr const char* kUsage =
    "usage: lumoftp-cli [--log] parse TYPE\n"
    "       lumoftp-cli [OPTIONS] ls URL [--utc] [--list-only]\n"
    "       lumoftp-cli [OPTIONS] get URL LOCAL [--resume] [--preserve|-p] [--verify]\n"
    "       lumoftp-cli [OPTIONS] put LOCAL URL [--resume] [--preserve|-p] [--verify]\n"
    "OPTIONS: --log, --passive (the default) or --active, --timeout SECONDS,\n"
    "         --tls=try or --tls=require, --trust FINGERPRINT, --cafile FILE\n"
    "Options may stand anywhere before --, which ends them.\n"
    "URL: ftp://[user[:password]@]host[:port]/path, an IPv6 host in brackets: ftp://[::1]:2121/;\n"
    "     ftpes://... for TLS required\n"
    "LOCAL: a path, or - for standard input (put) or standard output (get)\n";

constexpr const char* kStandardStream = "-";

constexpr std::int32_t kMaxTimeOut = 24 * 60 * 60;

struct CommandLine {
    std::vector<std::string> words; // the command and its operands
    bool log = false;
    bool resume = false;
    bool utc = false;      // --utc: ls shows MLSD times in UTC
    bool listOnly = false; // --list-only: LIST and SIZE, never MLSD or MLST
    bool preserve = false; // --preserve, -p
    bool verify = false;   // --verify
    DataConnections data = DataConnections::Passive;
    SessionTimeOuts timeOuts;
    FtpSecurity tls = FtpSecurity::None; // --tls; an ftpes:// URL asks for more
    std::optional<std::string> trust;    // --trust, canonical
    std::string caFile;                  // --cafile
};

// The option's value: the next argument, which must be there.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& i,
                                       std::ostream& err) {
    if (i + 1 >= args.size()) {
        err << "lumoftp-cli: " << args[i] << " needs a value\n";
        return std::nullopt;
    }
    return args[++i];
}

std::optional<CommandLine> SplitOptions(const std::vector<std::string>& args, std::ostream& err) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-p" is the one short option; "-" and every other word is an operand.
        if (optionsEnded || (!arg.starts_with("--") && arg != "-p")) {
            line.words.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--log") {
            line.log = true;
        } else if (arg == "--resume") {
            line.resume = true;
        } else if (arg == "--utc") {
            line.utc = true;
        } else if (arg == "--list-only") {
            line.listOnly = true;
        } else if (arg == "--preserve" || arg == "-p") {
            line.preserve = true;
        } else if (arg == "--verify") {
            line.verify = true;
        } else if (arg == "--passive") {
            line.data = DataConnections::Passive;
        } else if (arg == "--active") {
            line.data = DataConnections::Active;
        } else if (arg == "--timeout") {
            const std::optional<std::int32_t> seconds =
                i + 1 < args.size() ? ParseUnsignedDecimal<std::int32_t>(args[i + 1]) : std::nullopt;
            if (!seconds || *seconds < 1 || *seconds > kMaxTimeOut) {
                err << "lumoftp-cli: --timeout takes a number of seconds from 1 to " << kMaxTimeOut << "\n";
                return std::nullopt;
            }
            line.timeOuts = {*seconds, *seconds, *seconds};
            ++i;
        } else if (arg == "--tls=try") {
            line.tls = FtpSecurity::TlsIfOffered;
        } else if (arg == "--tls=require") {
            line.tls = FtpSecurity::TlsRequired;
        } else if (arg == "--trust") {
            const std::optional<std::string> value = OptionValue(args, i, err);
            if (!value)
                return std::nullopt;
            line.trust = CanonicalSha256Fingerprint(*value);
            if (!line.trust) {
                err << "lumoftp-cli: --trust takes a SHA-256 fingerprint (64 hex digits, colons optional)\n";
                return std::nullopt;
            }
        } else if (arg == "--cafile") {
            const std::optional<std::string> value = OptionValue(args, i, err);
            if (!value)
                return std::nullopt;
            line.caFile = *value;
        } else {
            err << "lumoftp-cli: unknown option " << arg << "\n";
            return std::nullopt;
        }
    }
    return line;
}

// Reasons may quote the server or the command line.
int Fail(std::ostream& err, const std::string& reason) {
    err << "lumoftp-cli: " << EscapedForTerminal(reason) << "\n";
    return kExitFailed;
}

int Usage(std::ostream& err, const std::string& reason) {
    err << "lumoftp-cli: " << EscapedForTerminal(reason) << "\n" << kUsage;
    return kExitUsage;
}

std::optional<FtpUrl> UrlOperand(const std::string& text, std::ostream& err) {
    std::string error;
    std::optional<FtpUrl> url = ParseFtpUrl(text, &error);
    if (!url) {
        Usage(err, error);
        return std::nullopt;
    }
    if (!url->hasPassword) {
        if (const char* password = std::getenv(kPasswordVariable)) {
            url->password = password;
            url->hasPassword = true;
        }
    }
    return url;
}

int ParseCommand(const CommandLine& line, std::istream& in, std::ostream& out, std::ostream& err) {
    const std::optional<TFTPServerType> serverType = ServerTypeFromName(line.words[1]);
    if (!serverType)
        return Usage(err, "unknown server type " + line.words[1]);
    WriteParsedListing(*serverType, in, out);
    return kExitSuccess;
}

// The URL's scheme and --tls together: whichever asks for more. The fingerprint trusted is the one given
// with --trust, or else the one the user chose to trust always for this server (in the program's window),
// read from the user's file; a file that cannot be read only means that no certificate is trusted from it.
SessionTls TlsFor(const FtpUrl& url, const CommandLine& line, std::ostream& err) {
    SessionTls tls;
    tls.security = url.tlsRequired ? FtpSecurity::TlsRequired : line.tls;
    tls.caFile = line.caFile;
    tls.warnings = &err;
    if (tls.security == FtpSecurity::None)
        return tls;
    if (line.trust) {
        tls.trustedFingerprint = *line.trust;
        return tls;
    }
    const TrustedCertificates::Lookup stored =
        TrustedCertificates::ForThisUser().TrustedFingerprint(url.host, url.port);
    if (!stored.ok)
        err << "lumoftp-cli: warning: " << EscapedForTerminal(stored.error) << "\n";
    tls.trustedFingerprint = stored.fingerprint.value_or("");
    return tls;
}

// Logs in, runs `operation` on the session, quits; the exit status.
template <typename Operation>
int WithSession(const FtpUrl& url, const CommandLine& line, std::ostream& err, Operation operation) {
    if (!url.tlsRequired && line.tls == FtpSecurity::None && (line.trust || !line.caFile.empty()))
        return Usage(err, "--trust and --cafile need TLS: an ftpes:// URL, or --tls=try or --tls=require");
    CliSession session(line.log ? &err : nullptr, line.timeOuts, line.data, TlsFor(url, line, err));
    session.SetExtras({!line.listOnly, line.preserve, line.verify, &err});
    if (!session.Login(url))
        return Fail(err, session.FailureText());
    const bool succeeded = operation(session);
    const std::string failure = session.FailureText();
    session.Quit();
    return succeeded ? kExitSuccess : Fail(err, failure);
}

int ListCommand(const CommandLine& line, std::ostream& out, std::ostream& err) {
    const std::optional<FtpUrl> url = UrlOperand(line.words[1], err);
    if (!url)
        return kExitUsage;
    const std::string directory = ListingDirectory(url->path);
    return WithSession(*url, line, err, [&](CliSession& session) {
        if (!directory.empty() && !session.ChangeDirectory(directory))
            return false;
        if (!session.ListDirectory())
            return false;
        if (session.ListingMachineReadable())
            WriteMachineListing(session.ListingLines(), line.utc ? ShownZone::Utc : ShownZone::Local, out);
        else
            WriteParsedListing(session.ServerType(), session.ListingLines(), out);
        return true;
    });
}

int TransferCommand(const CommandLine& line, bool upload, std::ostream& out, std::ostream& err) {
    const std::string& urlText = upload ? line.words[2] : line.words[1];
    // "-" is standard input for put and standard output for get, and the figures then go to standard error.
    const bool standardStream = (upload ? line.words[1] : line.words[2]) == kStandardStream;
    if (standardStream && line.resume)
        return Usage(err, "--resume needs a local file, not standard input or output");
    const std::string localPath =
        standardStream ? (upload ? "/dev/stdin" : "/dev/stdout") : (upload ? line.words[1] : line.words[2]);
    std::ostream& figuresOut = standardStream ? err : out;
    const std::optional<FtpUrl> url = UrlOperand(urlText, err);
    if (!url)
        return kExitUsage;
    const RemoteFilePath remote = SplitRemotePath(url->path);
    if (remote.fileName.empty())
        return Usage(err, "the URL names no file");
    return WithSession(*url, line, err, [&](CliSession& session) {
        if (!remote.directory.empty() && !session.ChangeDirectory(remote.directory))
            return false;
        TransferFigures figures;
        const bool succeeded = upload ? session.Store(localPath, remote.fileName, line.resume, figures)
                                      : session.Retrieve(remote.fileName, localPath, line.resume, figures);
        if (succeeded)
            figuresOut << "bytes=" << figures.bytes << " ms=" << figures.milliseconds << "\n";
        return succeeded;
    });
}

} // namespace

int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    const std::optional<CommandLine> line = SplitOptions(args, err);
    if (!line)
        return Usage(err, "bad option");
    const std::vector<std::string>& words = line->words;
    const std::string command = words.empty() ? "" : words[0];
    if (command == "parse" && words.size() == 2)
        return ParseCommand(*line, in, out, err);
    if (command == "ls" && words.size() == 2)
        return ListCommand(*line, out, err);
    if (command == "get" && words.size() == 3)
        return TransferCommand(*line, false, out, err);
    if (command == "put" && words.size() == 3)
        return TransferCommand(*line, true, out, err);
    return Usage(err, words.empty() ? "no command" : "bad command line");
}

} // namespace lumo::cli
