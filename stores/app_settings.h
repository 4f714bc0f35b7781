// The program's settings. There is no settings file: the server list is the only data the program keeps.
#pragma once

#include <string_view>

namespace lumo {

// Sent as the password of an anonymous login unless the entry says otherwise. A placeholder in a reserved
// domain rather than one built from the user's login and host name, which would tell every server who is
// asking.
inline constexpr std::string_view DefaultAnonymousEMail = "anonymous@example.com";

} // namespace lumo
