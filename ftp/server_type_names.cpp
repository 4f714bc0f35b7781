/*
 * Translates server types to names and back through one table, where a type's value is the
 * position of its name.
 */
#include "ftp/server_type_names.h"

#include "base/ascii.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace lumo {

namespace {

// In enumeration order, so a type's value is its index.
constexpr std::array<std::string_view, 17> kServerTypeNames = {
    "Default", "AutoDetect", "UNIX", "ULTRIX", "U5000",     "SINTFTPD", "VmsMultinet", "VmsUcx",    "MVS",
    "MacFtpd", "Clix",       "QVT",  "NCSA",   "Chameleon", "VM",       "VMVPS",       "WindowsNT",
};

} // namespace

std::string_view ServerTypeName(TFTPServerType serverType) {
    // The unsigned cast turns a negative value into a huge index, so the single upper bound check
    // covers both ends.
    const auto index = static_cast<std::size_t>(serverType);
    return index < kServerTypeNames.size() ? kServerTypeNames[index] : std::string_view{};
}

std::optional<TFTPServerType> ServerTypeFromName(std::string_view name) {
    // The position found is the enumerator's value, so reordering the table would silently change
    // the result.
    for (std::size_t index = 0; index < kServerTypeNames.size(); ++index) {
        if (EqualIgnoringAsciiCase(kServerTypeNames[index], name))
            return static_cast<TFTPServerType>(index);
    }
    return std::nullopt;
}

} // namespace lumo
