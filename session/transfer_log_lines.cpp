/*
 * Turns transfer events into the text of single log lines, built from the arguments alone. Nothing
 * is written or remembered here: the queue passes each result to its window's Log. Reasons such as
 * "Skipped" or "not transferred" are worded here, but the queue decides when they apply.
 */
#include "session/transfer_log_lines.h"

#include "session/transfer_paths.h"

namespace lumo {

namespace {

// Only 1 takes the singular, so zero reads "0 files".
std::string Count(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

// The queue passes the source of an upload and the target of a download, so the name logged is the
// local one in both directions.
std::string StartLine(const std::string& localFile, bool indented) {
    return std::string(indented ? "  " : "") + "Starting transfer of " + NamePart(localFile);
}

std::string UploadDoneLine(std::int64_t bytes, std::int64_t milliseconds) {
    std::string fraction = std::to_string(milliseconds % 1000);
    // The remainder has one to three digits; without the zeros 1005 ms would read "1.5" instead of
    // "1.005".
    fraction.insert(0, 3 - fraction.size(), '0');
    // The time is a divisor, so zero must be kept out by the caller. The division drops fractions:
    // 999 bytes in 1000 ms give "0K per second".
    return std::to_string(bytes) + " bytes transferred in " + std::to_string(milliseconds / 1000) + "." +
           fraction + " seconds (" + std::to_string(bytes / milliseconds) + "K per second)";
}

std::string UnsafeNameLine(const std::string& path) {
    return "Skipped " + path + ": the name would leave its directory";
}

std::string RemoteLinkLine(const std::string& path) {
    return "Skipped " + path + ": links on the server are not followed";
}

std::string LocalLinkLine(const std::string& path) {
    return "Skipped " + path + ": links to directories are not followed";
}

std::string NotAFileLine(const std::string& path) {
    return "Skipped " + path + ": not a regular file or directory";
}

std::string UnreadableDirectoryLine(const std::string& path) {
    return "Skipped " + path + ": the directory cannot be read";
}

std::string NotEnteredLine(const std::string& path) {
    return "Skipped " + path + ": the directory could not be entered";
}

std::string NotListedLine(const std::string& path) {
    return "Skipped " + path + ": the directory could not be listed";
}

std::string LinkInTheWayLine(const std::string& path, const std::string& linkTarget) {
    return "Skipped " + path + ": it is a link to " + linkTarget + ", and links are not followed";
}

// Also logged for a device or pipe in the way: the queue sorts out only links and directories
// before it.
std::string FileInTheWayLine(const std::string& path) {
    return "Skipped " + path + ": a file of that name is in the way";
}

std::string NotMadeLine(const std::string& path, const std::string& reason) {
    return "Skipped " + path + ": the directory could not be made (" + reason + ")";
}

std::string NotResumableLine(const std::string& path) {
    return "Skipped " + path + ": it cannot be resumed";
}

// An equal time counts as known and not newer, hence "not older" in the first wording.
std::string NotNewerLine(const std::string& path, bool timesKnown) {
    return "Skipped " + path +
           (timesKnown ? ": it is not older than the file that would replace it"
                       : ": its time or that of the file that would replace it is unknown");
}

std::string PartKeptLine(const std::string& path, const std::string& partPath) {
    return path + " was left as it was; what arrived is kept in " + partPath + " for a Resume";
}

std::string NotReplacedLine(const std::string& path, const std::string& partPath, const std::string& reason) {
    return path + " could not be replaced (" + reason + "); the download is kept in " + partPath;
}

// Each count picks its own form: 1 and 0 give "1 file and 0 directories not transferred".
std::string ConnectionEndedLine(std::size_t files, std::size_t directories) {
    return "The connection ended: " + Count(files, "file", "files") + " and " +
           Count(directories, "directory", "directories") + " not transferred";
}

std::string NotTransferredLine(const std::string& path, bool directory) {
    return "  not transferred: " + path + (directory ? " (directory)" : "");
}

// The count is what remains after the named entries: 13 left with 10 named gives "and 3 more".
std::string MoreNotTransferredLine(std::size_t count) {
    return "  and " + std::to_string(count) + " more";
}

} // namespace lumo
