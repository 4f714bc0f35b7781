#include "stores/server_list_file.h"

#include "stores/whole_file.h"

#include <system_error>

namespace lumo {

ServerListLoad LoadServerList(const ServerListLocation& location) {
    const WholeFileRead read = ReadWholeFile(location.FileToRead());
    if (!read.Ok)
        return {false, {}, read.Error};
    return {true, ParseServerList(read.Contents), {}};
}

ServerListSave SaveServerList(const ServerList& list, const ServerListLocation& location) {
    const std::filesystem::path file = location.FileToWrite();
    // The user's configuration directory may not exist yet; if making it fails, the write says so.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    const WholeFileWrite written = ReplaceWholeFile(file, FormatServerList(list));
    return {written.Ok, written.Error};
}

} // namespace lumo
