#include "stores/server_list_file.h"

#include "stores/whole_file.h"

#include <system_error>

namespace lumo {

ServerListLoad LoadServerList(const ServerListLocation& location) {
    const WholeFileRead read = ReadWholeFile(location.FileToRead());
    if (!read.ok)
        return {false, {}, read.error};
    return {true, ParseServerList(read.contents), {}};
}

ServerListSave SaveServerList(const ServerList& list, const ServerListLocation& location) {
    const std::filesystem::path file = location.FileToWrite();
    // The user's configuration directory may not exist yet; if making it fails, the write says so.
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    const WholeFileWrite written = ReplaceWholeFile(file, FormatServerList(list));
    return {written.ok, written.error};
}

} // namespace lumo
