// Server entries the tests start from: one with every field set, and one that logs in anonymously on the
// loopback address.
#pragma once

#include "stores/server_entry.h"

#include <cstdint>
#include <string>

namespace lumo::test {

// Every field holds something other than a default, so none falls back to one on the way through the file
// or the dialog. No password: the file never holds one; a test that needs one sets it.
ServerEntry FullEntry();

// A new entry (with its defaults) named `name` that logs in anonymously to 127.0.0.1:`port`, giving `eMail`
// as the password, and saves no password.
ServerEntry AnonymousEntry(const std::string& name, std::uint16_t port, const std::string& eMail);

} // namespace lumo::test
