// The password store's operations, each waited for until the keyring has answered.
#pragma once

#include "stores/password_store.h"
#include "stores/server_list.h"

#include <optional>
#include <string>

namespace lumo::test {

std::optional<std::string> ReadPassword(PasswordStore& store, const ServerEntry& entry);
bool WritePassword(PasswordStore& store, const ServerEntry& entry, const std::string& password);
bool ForgetPassword(PasswordStore& store, const ServerEntry& entry);
bool FilePasswordsOf(PasswordStore& store, ServerList& list);
bool ForgetIfUnused(PasswordStore& store, const ServerList& list, const ServerEntry& removed);

} // namespace lumo::test
