// Keeping the password store in line with the server list, so that the list file never holds a password.
#pragma once

#include "stores/password_store.h"
#include "stores/server_list.h"

#include <functional>

namespace lumo {

// Call before each save of the list. An entry that saves its password files the one it holds (typed in the
// dialog, or read from an old file, which the save then no longer carries); an entry that holds none leaves
// the store alone, as its password may simply not have been read yet. An entry that does not save its
// password drops it, from memory and from the store, unless another entry that saves it opens the same
// account. `done` runs from the event loop once the keyring has answered for every entry; false: some
// passwords are kept for this run only.
void FilePasswords(PasswordStore& store, ServerList& list, std::function<void(bool allInKeyring)> done = {});

// After `removed` has left `list` (deleted, or changed to another account): forgets its password unless an
// entry still in the list saves the password of the same account.
void ForgetPasswordIfUnused(PasswordStore& store, const ServerList& list, const ServerEntry& removed,
                            PasswordStore::WriteDone done = {});

} // namespace lumo
