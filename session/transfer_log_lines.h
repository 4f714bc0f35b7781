// The lines a transfer set appends to the log.
#pragma once

#include <cstdint>
#include <string>

namespace lumo {

// Written at each directory step of a tree, as for a change of directory from the pane.
inline constexpr const char* kWaitingForListing = "Waiting for directory listing";

// "Starting transfer of " and the name part of the local file; later files of a set are indented by two
// spaces.
std::string StartLine(const std::string& localFile, bool indented);

// "3000 bytes transferred in 1.500 seconds (2K per second)": the rate is bytes per millisecond, in whole
// numbers. Only for a time above 0.
std::string UploadDoneLine(std::int64_t bytes, std::int64_t milliseconds);

std::string UnsafeNameLine(const std::string& path);
std::string RemoteLinkLine(const std::string& path);
std::string LocalLinkLine(const std::string& path);
std::string NotAFileLine(const std::string& path);
std::string UnreadableDirectoryLine(const std::string& path);
std::string NotEnteredLine(const std::string& path);
std::string NotListedLine(const std::string& path);
// A download's directory whose local counterpart cannot be used: a link or a file lies in its place, or
// it could not be made (the system's reason).
std::string LinkInTheWayLine(const std::string& path, const std::string& linkTarget);
std::string FileInTheWayLine(const std::string& path);
std::string NotMadeLine(const std::string& path, const std::string& reason);
std::string NotResumableLine(const std::string& path);
// "If newer" left the target as it was: the file that came was not newer, or a time was unknown.
std::string NotNewerLine(const std::string& path, bool timesKnown);
// A download that replaces a file goes to a part beside it first: whole, the part takes the file's place;
// otherwise the file stays as it was, and the part waits for a Resume.
std::string PartKeptLine(const std::string& path, const std::string& partPath);
std::string NotReplacedLine(const std::string& path, const std::string& partPath, const std::string& reason);

// Said when the connection ends in the middle of a set, before the list of what it leaves behind.
std::string ConnectionEndedLine(std::size_t files, std::size_t directories);
std::string NotTransferredLine(const std::string& path, bool directory);
std::string MoreNotTransferredLine(std::size_t count);

} // namespace lumo
