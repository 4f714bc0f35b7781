/*
 * Collects everything below a set of folders, breadth first, while the caller does the talking to
 * the server. After Start, NextFolder gives a folder to list and Listed takes its entries,
 * queueing the subfolders among them, until NextFolder returns nothing.
 */
#include "window/remote_folder_walk.h"

#include "window/remote_delete_chain.h"

namespace lumo {

void RemoteFolderWalk::Start(std::string_view directory, const std::vector<std::string>& folderNames) {
    Clear();
    const std::string prefix = RemoteDeleteChain::Prefix(directory);
    for (const std::string& name : folderNames) {
        folders_.push_back(prefix + name);
        toList_.push_back(prefix + name);
    }
    // Tells the chosen folders from those found later: with 2 chosen and 3 found, folders_ holds 5
    // and started_ stays 2.
    started_ = folders_.size();
}

std::optional<std::string> RemoteFolderWalk::NextFolder() {
    if (toList_.empty())
        return std::nullopt;
    // Listed builds its paths on this folder, so its entries must be those of the folder handed
    // out last.
    listing_ = std::move(toList_.front());
    toList_.pop_front();
    return listing_;
}

void RemoteFolderWalk::Listed(const std::vector<Entry>& entries) {
    const std::string prefix = RemoteDeleteChain::Prefix(listing_);
    for (const Entry& entry : entries) {
        // The dot entries would lead the walk in circles or out of the folder, and a name with a
        // slash would make a path to somewhere else.
        if (entry.name == "." || entry.name == ".." || entry.name.find('/') != std::string::npos)
            continue;
        if (!entry.isDirectory) {
            files_.push_back(prefix + entry.name);
            continue;
        }
        folders_.push_back(prefix + entry.name);
        toList_.push_back(prefix + entry.name);
    }
}

void RemoteFolderWalk::Clear() {
    toList_.clear();
    listing_.clear();
    files_.clear();
    folders_.clear();
    started_ = 0;
}

std::vector<std::string> RemoteFolderWalk::FoldersDeepestFirst() const {
    // Breadth first, each folder is found before anything inside it: the reverse order empties them.
    return {folders_.rbegin(), folders_.rend()};
}

} // namespace lumo
