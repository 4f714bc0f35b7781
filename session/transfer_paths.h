// How the transfer queue builds paths: a directory's base, a name joined to it, the name part of a path,
// and which names may be joined at all. Remote paths and local paths both use "/"; both are byte strings,
// remote names exactly as the server sent them.
#pragma once

#include <string>
#include <string_view>

namespace lumo {

// The remote directory followed by "/" unless it already ends with one; an empty directory gives "/".
std::string RemoteBase(std::string_view directory);
// The local directory followed by "/" unless it already ends with one.
std::string LocalBase(std::string_view directory);
// The text after the last "/", or all of it when it holds none.
std::string NamePart(std::string_view path);
// The name of the part a download that replaces the file `name` writes first, beside it: "name.part".
std::string PartName(std::string_view name);

// False for a name that would not name an entry inside the directory it is joined to: empty, ".", "..",
// or holding "/" (or a zero byte, which would cut the path short).
bool StaysInDirectory(std::string_view name);
// "." or "..": the directory itself or its parent, as some servers list them.
bool IsDotEntry(std::string_view name);
// A UNIX listing names a symbolic link "name -> target" (and offers it as a directory).
bool IsListedLink(std::string_view name);

} // namespace lumo
