// The server list file's line format. Any input read as a line gives an entry that is written and read back
// unchanged; and an entry whose fields hold arbitrary bytes (within their capacities) survives the same trip.
//
// What the format leaves out does not come back as it was: an empty text and a Port of 0 are not written, so
// they read back as a new entry's defaults, and the password is never written at all.
#include "fuzz/fuzz_check.h"
#include "stores/server_entry.h"
#include "stores/server_line.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <string_view>

namespace lumo::fuzz {
namespace {

// The entry as it reads back after being written.
ServerEntry AsWritten(ServerEntry entry) {
    static const ServerEntry defaults = NewServerEntry();
    for (std::string ServerEntry::*text :
         {&ServerEntry::Name, &ServerEntry::Server, &ServerEntry::User, &ServerEntry::Account,
          &ServerEntry::Description, &ServerEntry::LocalDir, &ServerEntry::InitialDir,
          &ServerEntry::ModifiedDate, &ServerEntry::EMail}) {
        if ((entry.*text).empty())
            entry.*text = defaults.*text;
    }
    if (entry.Port == 0)
        entry.Port = defaults.Port;
    entry.Password = defaults.Password;
    return entry;
}

void RequireRoundTrip(const ServerEntry& entry, const char* invariant) {
    const std::string line = FormatServerLine(entry);
    Require(line.find_first_of("\r\n") == std::string::npos, "a written entry stays on one line");
    ServerEntry readBack;
    Require(ParseServerLine(line, readBack), "every line gives an entry");
    Require(readBack == AsWritten(entry), invariant);
}

void CheckParsedLine(std::string_view line) {
    ServerEntry entry;
    Require(ParseServerLine(line, entry), "every line gives an entry");
    Require(
        entry.Name.size() <= kNameCapacity && entry.Server.size() <= kServerCapacity &&
            entry.Password.size() <= kPasswordCapacity && entry.User.size() <= kUserCapacity &&
            entry.Account.size() <= kAccountCapacity && entry.Description.size() <= kDescriptionCapacity &&
            entry.LocalDir.size() <= kLocalDirCapacity && entry.InitialDir.size() <= kInitialDirCapacity &&
            entry.ModifiedDate.size() <= kModifiedDateCapacity && entry.EMail.size() <= kEMailCapacity,
        "every text read fits its field");
    Require(entry.Security == ServerSecurity::None || entry.Security == ServerSecurity::TlsIfOffered ||
                entry.Security == ServerSecurity::TlsRequired ||
                entry.Security == ServerSecurity::ImplicitTls,
            "Security reads as one of its levels");
    RequireRoundTrip(entry, "an entry read from a line reads back the same after it is written");
}

ServerEntry EntryFrom(FuzzedDataProvider& data) {
    ServerEntry entry;
    entry.Name = data.ConsumeRandomLengthString(kNameCapacity);
    entry.Server = data.ConsumeRandomLengthString(kServerCapacity);
    entry.Port = data.ConsumeIntegral<std::int32_t>();
    entry.Password = data.ConsumeRandomLengthString(kPasswordCapacity);
    entry.User = data.ConsumeRandomLengthString(kUserCapacity);
    entry.Account = data.ConsumeRandomLengthString(kAccountCapacity);
    entry.Description = data.ConsumeRandomLengthString(kDescriptionCapacity);
    entry.LocalDir = data.ConsumeRandomLengthString(kLocalDirCapacity);
    entry.InitialDir = data.ConsumeRandomLengthString(kInitialDirCapacity);
    entry.ModifiedDate = data.ConsumeRandomLengthString(kModifiedDateCapacity);
    entry.EMail = data.ConsumeRandomLengthString(kEMailCapacity);
    entry.Anonymous = data.ConsumeBool();
    entry.SavePassword = data.ConsumeBool();
    entry.Security = static_cast<ServerSecurity>(data.ConsumeIntegralInRange<std::int32_t>(0, 3));
    entry.Passive = data.ConsumeBool();
    entry.MachineListings = data.ConsumeBool();
    entry.KeepTimes = data.ConsumeBool();
    entry.Verify = data.ConsumeBool();
    return entry;
}

} // namespace
} // namespace lumo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumo::fuzz::CheckParsedLine(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider provider(data, size);
    lumo::fuzz::RequireRoundTrip(lumo::fuzz::EntryFrom(provider),
                                 "an entry of arbitrary bytes reads back the same after it is written");
    return 0;
}
