// One server of the user's server list: a plain value copied freely between the list, the dialog and the
// connect code. Text is bytes as the system keeps them (UTF-8 here); each text field has a fixed capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

inline constexpr std::size_t kNameCapacity = 50;
inline constexpr std::size_t kServerCapacity = 40;
inline constexpr std::size_t kPasswordCapacity = 40;
inline constexpr std::size_t kUserCapacity = 40;
inline constexpr std::size_t kAccountCapacity = 40;
inline constexpr std::size_t kDescriptionCapacity = 200;
inline constexpr std::size_t kLocalDirCapacity = 255;
inline constexpr std::size_t kInitialDirCapacity = 255;
inline constexpr std::size_t kModifiedDateCapacity = 80;
inline constexpr std::size_t kEMailCapacity = 60;
// The most simultaneous transfers an entry may ask for.
inline constexpr std::int32_t kMaxConnections = 10;

// How the connection to the server is secured. The numbers are what the server list file holds.
enum class ServerSecurity : std::int32_t {
    None = 0,         // plain FTP
    TlsIfOffered = 1, // explicit TLS when the server offers it, plain otherwise
    TlsRequired = 2,  // explicit TLS or no login: the password never travels in clear
    ImplicitTls = 3,  // TLS from the first byte, on its own port (990 by default)
};

struct ServerEntry {
    std::string Name;
    std::string Server;
    std::int32_t Port = 0; // 0: not set, the FTP component then uses 21
    std::string Password;  // never written to the server list file; see password_store.h
    std::string User;
    std::string Account;
    std::string Description;
    std::string LocalDir;
    std::string InitialDir;
    std::string ModifiedDate;
    std::string EMail;
    bool Anonymous = false;
    bool SavePassword = false;
    // Held by files written since TLS and passive mode came; an entry of an older file has neither key and
    // reads as it always connected: plain and active.
    ServerSecurity Security = ServerSecurity::None;
    bool Passive = false;
    // Held by files written since machine-readable listings, kept times and checksums came (the keys
    // Listing, KeepTimes and Verify); an entry of an older file has none of them and reads as it always
    // listed and transferred: LIST only, times not kept, nothing verified.
    bool MachineListings = false; // MLSD and MLST where the server offers them ("Listings")
    bool KeepTimes = false;       // MFMT after an upload, the remote time after a download
    bool Verify = false;          // checksums after a transfer, where the server offers one
    // Held by files written since transfers got connections of their own (the key Connections): how many
    // files move at once, each over a connection of its own. 0, an older file's entry, moves them over the
    // browsing connection, one at a time, as it always did.
    std::int32_t Connections = 0;

    bool operator==(const ServerEntry&) const = default;
};

// An entry with the defaults of a new server: among them passive mode (what works behind a router), TLS
// when the server offers it, machine-readable listings, kept times and two simultaneous transfers; checksums
// stay off, as they make the server read every file once more.
ServerEntry NewServerEntry();

// The value as a field of that capacity holds it: cut to at most `capacity` bytes. The cut never splits a
// UTF-8 character, which would leave a broken one at the end; bytes that are not UTF-8 are cut where they
// fall.
std::string FitToCapacity(std::string_view value, std::size_t capacity);

} // namespace lumo
