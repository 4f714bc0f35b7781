// The remote pane's delete chain: the selected files and directories of one Delete, removed one engine
// request at a time, all files first (DELE), then all directories (RMD), each in list order. The window
// issues the step the chain gives and asks for the next one in the completion event of the last.
//
// A symbolic link goes with the files: DELE removes the link itself, where RMD would be refused, and
// nothing it points to is touched.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace lumo {

class RemoteDeleteChain {
public:
    struct Step {
        enum class Kind { None, DeleteFile, RemoveDirectory };
        Kind kind = Kind::None;
        std::string path;
    };

    // Forgets what is left of an earlier chain and queues one under `directory` (the server's current one).
    void Start(std::string_view directory);
    void AddFile(std::string_view name);
    void AddDirectory(std::string_view name);
    // The same by full path, for what lies deeper than the directory.
    void AddFilePath(std::string path);
    void AddDirectoryPath(std::string path);

    // After a file was deleted (or refused): the next file, or else the next directory.
    Step Next();
    // After a directory was removed (or refused): the next directory.
    Step NextDirectory();

    bool Empty() const { return files_.empty() && directories_.empty(); }
    void Clear();

    // `directory` followed by "/" unless it ends with one; "/" for an empty directory.
    static std::string Prefix(std::string_view directory);

private:
    std::string prefix_;
    std::deque<std::string> files_;       // SourceFiles: full paths
    std::deque<std::string> directories_; // SourceDirs
};

} // namespace lumo
