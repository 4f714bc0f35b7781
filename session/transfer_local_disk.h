// The local file system as the transfer queue sees it: the directories a download fills and what lies in
// them, and the entries a directory upload sends. Paths are byte strings.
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

// What lies at a name inside a directory, a link taken as itself.
struct LocalTarget {
    enum class Kind { None, File, Directory, Link, Other };
    Kind kind = Kind::None;
    std::string linkTarget; // a link's contents, as it holds them
};

// A directory that a download fills, open for as long as it does: its entries are looked at, made,
// renamed and removed relative to it (the engine opens its files there too), so a link that lies in it
// is never followed, and one that replaces it while it is filled changes nothing.
class LocalFolder {
public:
    LocalFolder() = default;
    LocalFolder(LocalFolder&& other) noexcept;
    LocalFolder& operator=(LocalFolder&& other) noexcept;
    LocalFolder(const LocalFolder&) = delete;
    LocalFolder& operator=(const LocalFolder&) = delete;
    ~LocalFolder();

    // The folder the user chose, by its path: a link on the way there is the user's choice. On failure the
    // folder is not open and `error` holds the errno value.
    static LocalFolder Open(const std::string& path, int* error);
    // The directory `name` inside, made when it is missing. A link, a file or anything else in its place
    // is refused (ENOTDIR), never entered.
    LocalFolder EnterOrMake(const std::string& name, int* error) const;

    bool IsOpen() const { return descriptor_ >= 0; }
    int Descriptor() const { return descriptor_; }
    const std::string& Path() const { return path_; }
    // Path() joined with the name.
    std::string PathOf(const std::string& name) const;

    LocalTarget Look(const std::string& name) const;
    // Puts `from` in the place of `to`, whatever `to` is (a link is replaced itself), in one step. 0 or
    // errno.
    int Rename(const std::string& from, const std::string& to) const;
    // Removes the entry, a link itself and never what it points to; a missing one counts as removed.
    // 0 or errno.
    int Remove(const std::string& name) const;

private:
    LocalFolder(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}

    int descriptor_ = -1;
    std::string path_;
};

// The entries of a directory without "." and "..", sorted by name (bytes), so that the same tree is sent
// in the same order every time. False when the directory cannot be read.
bool ReadLocalDirectory(const std::string& path, std::vector<LocalEntry>* entries);

} // namespace lumo
