/*
 * Supplies the starting values of a new server entry and the byte-limited cut that text fields
 * need, which NewServerEntry itself applies to the default e-mail address.
 */
#include "stores/server_entry.h"

#include "stores/app_settings.h"

namespace lumo {

namespace {

constexpr std::size_t kMaxUtf8ContinuationBytes = 3;

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
bool IsLeadByte(char c) {
    return static_cast<unsigned char>(c) >= 0xC0;
}

} // namespace

ServerEntry NewServerEntry() {
    ServerEntry entry;
    entry.Port = 21;
    entry.Anonymous = false;
    entry.SavePassword = true;
    entry.User = "anonymous";
    entry.EMail = FitToCapacity(DefaultAnonymousEMail, kEMailCapacity);
    entry.Security = ServerSecurity::TlsIfOffered;
    entry.Passive = true;
    entry.MachineListings = true;
    entry.KeepTimes = true;
    entry.Verify = false;
    entry.Connections = 2;
    return entry;
}

std::string FitToCapacity(std::string_view value, std::size_t capacity) {
    if (value.size() <= capacity)
        return std::string(value);
    // value[start] is in range because the value is longer than `capacity`. With capacity 4,
    // "abc€" has a continuation byte at 4, steps back to the lead byte at 3 and is cut to "abc".
    std::size_t start = capacity;
    for (std::size_t steps = 0;
         start > 0 && steps < kMaxUtf8ContinuationBytes && IsContinuationByte(value[start]); ++steps)
        --start;
    const bool cutsACharacter = start < capacity && IsLeadByte(value[start]);
    return std::string(value.substr(0, cutsACharacter ? start : capacity));
}

} // namespace lumo
