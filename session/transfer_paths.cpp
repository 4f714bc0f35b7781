/*
 * Pure string work on paths: nothing here asks the disk or the server whether a path exists.
 */
#include "session/transfer_paths.h"

namespace lumo {

namespace {

std::string WithTrailingSlash(std::string_view directory) {
    std::string base(directory);
    // Emptiness is tested first because back() on an empty string is undefined.
    if (base.empty() || base.back() != '/')
        base += '/';
    return base;
}

} // namespace

std::string RemoteBase(std::string_view directory) {
    return WithTrailingSlash(directory);
}

std::string LocalBase(std::string_view directory) {
    return WithTrailingSlash(directory);
}

std::string NamePart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // A path ending in "/" gives an empty name, which StaysInDirectory refuses.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string PartName(std::string_view name) {
    return std::string(name) + ".part";
}

bool StaysInDirectory(std::string_view name) {
    return !name.empty() && !IsDotEntry(name) && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool IsDotEntry(std::string_view name) {
    return name == "." || name == "..";
}

// The arrow counts anywhere in the name, so callers ask this only about remote directory entries.
bool IsListedLink(std::string_view name) {
    return name.find(" -> ") != std::string_view::npos;
}

} // namespace lumo
