// The local file system as the transfer queue sees it: whether a download's target exists, creating a
// download's directories, and the entries a directory upload sends. Paths are byte strings.
#pragma once

#include <string>
#include <vector>

namespace lumo {

enum class LocalEntryKind {
    File,            // a regular file, or a link to one: its contents are sent
    Directory,       // a directory itself, not a link to one
    LinkToDirectory, // never followed: a link to ".." would send the tree without end
    Other,           // a device, pipe, socket or dangling link: nothing to send
};

struct LocalEntry {
    std::string name;
    LocalEntryKind kind = LocalEntryKind::Other;

    bool operator==(const LocalEntry&) const = default;
};

// What the entry at the path is; a link to a directory says so.
LocalEntryKind KindOfLocalEntry(const std::string& path);

// Something other than a directory exists at the path (links followed).
bool LocalFileExists(const std::string& path);

// Creates the directory with any missing parents. A failure shows later, when its files cannot be opened.
void MakeLocalDirectories(const std::string& path);

// The entries of a directory without "." and "..", sorted by name (bytes), so that the same tree is sent
// in the same order every time. False when the directory cannot be read.
bool ReadLocalDirectory(const std::string& path, std::vector<LocalEntry>* entries);

} // namespace lumo
