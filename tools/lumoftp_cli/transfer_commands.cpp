/*
 * Carries out the downloads or uploads of one command line and tallies how each item went. Both
 * commands check the whole line before RemoteSessions is created, so a usage mistake ends the run
 * before any session is asked for. After that a failed item is reported and counted, and the run
 * goes on. A lost session shows at the next item through Connected(), and the items still waiting
 * on it are then counted as failed together. At the end the sessions close, the figures go out,
 * and the tally gives the exit status.
 */
#include "tools/lumoftp_cli/transfer_commands.h"

#include "tools/lumoftp_cli/exit_status.h"
#include "tools/lumoftp_cli/ftp_url.h"
#include "tools/lumoftp_cli/remote_glob.h"
#include "tools/lumoftp_cli/remote_sessions.h"
#include "tools/lumoftp_cli/terminal_text.h"

#include <algorithm>
#include <ostream>
#include <sys/stat.h>

namespace lumo::cli {
namespace {

constexpr const char* kStandardStream = "-";
constexpr std::string_view kLinkArrow = " -> ";

// The outcomes of a run's items: the run succeeded when every item did.
class RunTally {
public:
    void Done(const TransferFigures& figures) {
        ++done_;
        bytes_ += figures.bytes;
        milliseconds_ += figures.milliseconds;
    }
    // A count above 1 fails several items in one call, such as the files left over when a session
    // ends. Only the first call sets the status that Status() may report.
    void Failed(int status, std::size_t count = 1) {
        if (failed_ == 0)
            firstFailure_ = status;
        failed_ += count;
    }
    // Where every item failed, the status of the first failure says why.
    int Status() const {
        if (failed_ == 0)
            return kExitSuccess;
        // One file done and one failed gives kExitSomeFailed; two failed and none done gives the
        // status of the first.
        return done_ > 0 ? kExitSomeFailed : firstFailure_;
    }
    // What moved, for scripts: the bytes and the milliseconds of the transfers (login and quit not included).
    void WriteFigures(std::ostream& out) const {
        // The test is on items, not bytes: a transfer that moved nothing still writes its line,
        // and a run without a single success writes none.
        if (done_ > 0)
            out << "bytes=" << bytes_ << " ms=" << milliseconds_ << "\n";
    }

private:
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    int firstFailure_ = kExitSuccess;
    std::int64_t bytes_ = 0;
    std::int64_t milliseconds_ = 0;
};

// A failure in one line: with several items, the item it befell first.
void SayFailure(std::ostream& err, const std::string& item, const std::string& text) {
    // Escaping covers the joined string, since the item and the text can both quote names that the
    // server sent.
    err << "lumoftp-cli: " << EscapedForTerminal(item.empty() ? text : item + ": " + text) << "\n";
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a directory counts as one. A path that cannot be examined
    // counts as no directory.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

// The name a path ends with: "dir/file.txt" -> "file.txt", "dir/sub/" -> "sub".
std::string BaseName(std::string_view path) {
    // The size test keeps "/" from shrinking to nothing; its name then comes out empty. PutCommand
    // turns local directories away before it asks for a name.
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string RemoteItem(const RemoteFilePath& path, const std::string& name) {
    return path.directory.empty() ? name : JoinPath(path.directory, name);
}

// The entries of a listing that a pattern matches, by their own names (a link's without its target), in the
// order of their bytes. A name that would leave the local directory is never one of them.
std::vector<std::string> MatchingNames(const std::vector<std::string>& listed, std::string_view pattern) {
    std::vector<std::string> names;
    for (const std::string& entry : listed) {
        // "a -> b" gives "a". Without an arrow find returns npos, and substr keeps the whole
        // entry.
        std::string name = entry.substr(0, entry.find(kLinkArrow));
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            continue;
        if (PatternMatches(pattern, name))
            names.push_back(std::move(name));
    }
    // unique drops only neighbours that are equal, so the sort has to come first. A name listed
    // twice would otherwise be fetched twice to the same target.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

struct RemoteFile {
    FtpUrl url;
    RemoteFilePath path;
};

// What the files of a session that has ended come to: failed, each, and said once.
void SessionEnded(std::ostream& err, RunTally& tally, int status, std::size_t left) {
    SayFailure(err, "",
               std::to_string(left) + (left == 1 ? " file" : " files") +
                   " not transferred: the session had ended");
    tally.Failed(status, left);
}

// Whether the figures go out: on standard error (LOCAL "-") they are left out with -q.
void WriteFigures(const RunTally& tally, const CommandLine& line, bool onStandardError, std::ostream& out,
                  std::ostream& err) {
    if (!onStandardError)
        tally.WriteFigures(out);
    else if (line.verbosity != Verbosity::Quiet)
        tally.WriteFigures(err);
}

} // namespace

// Every URL is parsed and the target settled before the first session. A pattern becomes names
// only later, from the listing of its own directory, so the checks up front treat it as several
// files even if it will match just one.
int GetCommand(const CommandLine& line, const LoginSources& sources, ProgressMeter* progress,
               std::ostream& out, std::ostream& err) {
    const std::vector<std::string>& words = line.words;
    // words[0] is the command itself, so the least is three words: get, one URL and LOCAL.
    if (words.size() < 3)
        return UsageFailure(err, "get needs a URL and where the file goes");
    const std::string& local = words.back();
    std::vector<RemoteFile> files;
    // The bound i + 1 leaves out the last word, which is LOCAL.
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
        std::string error;
        std::optional<FtpUrl> url = ParseFtpUrl(words[i], &error);
        if (!url)
            return UsageFailure(err, error);
        RemoteFilePath path = SplitRemotePath(url->path);
        if (path.fileName.empty())
            return UsageFailure(err, "the URL names no file: " + words[i]);
        files.push_back({std::move(*url), std::move(path)});
    }
    const bool patterns = std::any_of(files.begin(), files.end(),
                                      [](const RemoteFile& file) { return IsPattern(file.path.fileName); });
    const bool standardOutput = local == kStandardStream;
    // With one plain URL, "out.txt" is taken as the file's own name unless a directory of that
    // name exists; "out/" is always meant as a directory.
    const bool intoDirectory =
        !standardOutput && (files.size() > 1 || patterns || local.ends_with('/') || IsDirectory(local));
    if (standardOutput && (files.size() > 1 || patterns))
        return UsageFailure(err, "several files cannot go to standard output");
    if (standardOutput && line.resume)
        return UsageFailure(err, "--resume needs a local file, not standard output");
    // front() stands for the whole list here: several files to standard output were refused above,
    // and the word count ensures at least one.
    if (standardOutput && files.front().url.scheme == UrlScheme::Sftp)
        return UsageFailure(err, "an sftp:// download goes to a file, not to standard output");
    // The directory is not created; a missing one ends the run here, before any login.
    if (intoDirectory && !IsDirectory(local)) {
        SayFailure(err, "", "there is no directory " + local + " to put the files in");
        return kExitLocalFile;
    }
    // A pattern names its items even when it matches one file, because that name is not on the
    // command line.
    const bool namedItems = files.size() > 1 || patterns;

    RemoteSessions sessions(line, sources, progress, err);
    RunTally tally;
    for (const RemoteFile& file : files) {
        Failure failure;
        RemoteSession* session = sessions.Open(file.url, file.path.directory, failure);
        if (!session) {
            SayFailure(err, namedItems ? RemoteItem(file.path, file.path.fileName) : "", failure.text);
            // A URL whose session does not open counts as one failed item, pattern or not, and the
            // next URL is still tried.
            tally.Failed(failure.status);
            continue;
        }
        std::vector<std::string> names;
        if (IsPattern(file.path.fileName)) {
            if (!session->ListDirectory()) {
                SayFailure(err, RemoteItem(file.path, file.path.fileName), session->FailureText());
                tally.Failed(session->FailureStatus());
                continue;
            }
            names = MatchingNames(session->ListingFiles(), file.path.fileName);
            if (names.empty()) {
                SayFailure(err, "",
                           "no file in " +
                               (file.path.directory.empty() ? "the login directory" : file.path.directory) +
                               " matches " + file.path.fileName);
                // A pattern without a match is a failure, so a script does not take an empty run
                // for success.
                tally.Failed(kExitRemoteFile);
                continue;
            }
        } else {
            names = {LiteralName(file.path.fileName)};
        }
        // The status for names left behind by a lost session: kExitConnect if it was gone before a
        // transfer here failed, otherwise that of the latest failure.
        int endedWith = kExitConnect;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // With five names and the session lost during the third, the third is tallied by its
            // own failure; at i = 3 the remaining 5 - 3 = 2 are reported in one line.
            if (!session->Connected()) {
                SessionEnded(err, tally, endedWith, names.size() - i);
                break;
            }
            // Retrieve takes a path, so standard output is handed to it as a device file.
            const std::string target = standardOutput  ? "/dev/stdout"
                                       : intoDirectory ? JoinPath(local, names[i])
                                                       : local;
            TransferFigures figures;
            if (session->Retrieve(names[i], target, line.resume, figures)) {
                tally.Done(figures);
                continue;
            }
            SayFailure(err, namedItems ? RemoteItem(file.path, names[i]) : "", session->FailureText());
            tally.Failed(session->FailureStatus());
            endedWith = session->FailureStatus();
        }
    }
    sessions.Close();
    WriteFigures(tally, line, standardOutput, out, err);
    return tally.Status();
}

// One URL means one session for all the local files. The end of its path decides the naming: a
// directory takes each file under its own base name, anything else is the remote name of a single
// file.
int PutCommand(const CommandLine& line, const LoginSources& sources, ProgressMeter* progress,
               std::ostream& out, std::ostream& err) {
    const std::vector<std::string>& words = line.words;
    if (words.size() < 3)
        return UsageFailure(err, "put needs a local file and a URL");
    const std::vector<std::string> locals(words.begin() + 1, words.end() - 1);
    std::string error;
    const std::optional<FtpUrl> url = ParseFtpUrl(words.back(), &error);
    if (!url)
        return UsageFailure(err, error);
    const bool intoDirectory = url->path.empty() || url->path.ends_with('/');
    const bool standardInput = std::find(locals.begin(), locals.end(), kStandardStream) != locals.end();
    if (locals.size() > 1 && !intoDirectory)
        return UsageFailure(err, "several files go to a URL that names a directory (it ends with /)");
    // Together with the test before it, this leaves "-" as the sole local word, so the loop below
    // may apply standardInput to whichever item it is at.
    if (standardInput && intoDirectory)
        return UsageFailure(err, "standard input needs a file name in the URL");
    if (standardInput && line.resume)
        return UsageFailure(err, "--resume needs a local file, not standard input");
    if (standardInput && url->scheme == UrlScheme::Sftp)
        return UsageFailure(err, "an sftp:// upload comes from a file, not from standard input");
    const RemoteFilePath remote = SplitRemotePath(url->path);
    const std::string directory = intoDirectory ? ListingDirectory(url->path) : remote.directory;
    const bool namedItems = locals.size() > 1;

    RemoteSessions sessions(line, sources, progress, err);
    RunTally tally;
    Failure failure;
    // Without a session all the files fail at once under one message. The null pointer then skips
    // the loop, while closing, figures and status still follow.
    RemoteSession* session = sessions.Open(*url, directory, failure);
    if (!session) {
        SayFailure(err, "", failure.text);
        tally.Failed(failure.status, locals.size());
    }
    int endedWith = kExitConnect;
    for (std::size_t i = 0; session && i < locals.size(); ++i) {
        if (!session->Connected()) {
            SessionEnded(err, tally, endedWith, locals.size() - i);
            break;
        }
        const std::string& local = locals[i];
        // A directory among the files fails alone. endedWith stays as it is, since this says
        // nothing about the session.
        if (intoDirectory && IsDirectory(local)) {
            SayFailure(err, namedItems ? local : "", local + " is a directory, not a file");
            tally.Failed(kExitLocalFile);
            continue;
        }
        const std::string name = intoDirectory ? BaseName(local) : remote.fileName;
        TransferFigures figures;
        if (session->Store(standardInput ? "/dev/stdin" : local, name, line.resume, figures)) {
            tally.Done(figures);
            continue;
        }
        SayFailure(err, namedItems ? local : "", session->FailureText());
        tally.Failed(session->FailureStatus());
        endedWith = session->FailureStatus();
    }
    // Closed before the figures are written, as these are to be the last line.
    sessions.Close();
    WriteFigures(tally, line, standardInput, out, err);
    return tally.Status();
}

} // namespace lumo::cli
