/*
 * Keeps two queues of full paths, files and directories, and hands them out from the front, one
 * step per call. Start must come before the Add calls that take a bare name, because they put the
 * prefix it stores in front; the path variants are queued as given.
 */
#include "window/remote_delete_chain.h"

namespace lumo {

namespace {

// The queue must not be empty, as front would then be undefined; both callers test for that.
RemoteDeleteChain::Step Take(std::deque<std::string>& paths, RemoteDeleteChain::Step::Kind kind) {
    RemoteDeleteChain::Step step{kind, std::move(paths.front())};
    paths.pop_front();
    return step;
}

} // namespace

std::string RemoteDeleteChain::Prefix(std::string_view directory) {
    std::string prefix(directory);
    // "/pub" becomes "/pub/", while "/" stays as it is.
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return prefix;
}

void RemoteDeleteChain::Start(std::string_view directory) {
    Clear();
    prefix_ = Prefix(directory);
}

void RemoteDeleteChain::AddFile(std::string_view name) {
    files_.push_back(prefix_ + std::string(name));
}

void RemoteDeleteChain::AddDirectory(std::string_view name) {
    directories_.push_back(prefix_ + std::string(name));
}

void RemoteDeleteChain::AddFilePath(std::string path) {
    files_.push_back(std::move(path));
}

void RemoteDeleteChain::AddDirectoryPath(std::string path) {
    directories_.push_back(std::move(path));
}

RemoteDeleteChain::Step RemoteDeleteChain::Next() {
    if (!files_.empty())
        return Take(files_, Step::Kind::DeleteFile);
    return NextDirectory();
}

RemoteDeleteChain::Step RemoteDeleteChain::NextDirectory() {
    if (!directories_.empty())
        return Take(directories_, Step::Kind::RemoveDirectory);
    // A default Step has the kind None, which tells the window that the chain is done.
    return {};
}

void RemoteDeleteChain::Clear() {
    files_.clear();
    directories_.clear();
}

} // namespace lumo
