// What a Delete of remote folders takes with it, found before the question that says how much that is:
// each folder is entered and listed in turn, breadth first. Links inside are not entered (they go with the
// files: DELE removes a link itself), nor are "." and "..". Then the files go first, and the folders
// deepest first, so each folder is empty when its turn comes.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class RemoteFolderWalk {
public:
    struct Entry {
        std::string name; // as the server has it
        bool isDirectory = false;
    };

    // Forgets an earlier walk and starts one through `folderNames` under `directory`.
    void Start(std::string_view directory, const std::vector<std::string>& folderNames);
    // The next folder to enter and list (a full path), or none once every folder has been.
    std::optional<std::string> NextFolder();
    // The listing of the folder NextFolder gave last.
    void Listed(const std::vector<Entry>& entries);
    void Clear();

    // Found inside the folders the walk started with.
    std::size_t FilesFound() const { return files_.size(); }
    std::size_t FoldersFound() const { return folders_.size() - started_; }
    // Every file found, as full paths, in the order found.
    const std::vector<std::string>& Files() const { return files_; }
    // Every folder, those the walk started with included, deepest first.
    std::vector<std::string> FoldersDeepestFirst() const;

private:
    std::deque<std::string> toList_;
    std::string listing_; // the folder NextFolder gave last
    std::vector<std::string> files_;
    std::vector<std::string> folders_; // in the order found: a folder before what it holds
    std::size_t started_ = 0;
};

} // namespace lumo
