/*
 * Turns the password store's callback requests into plain calls for tests: each function starts
 * one request and lets AwaitAnswer run the event loop until the callback comes, with a missing
 * answer failing the test and returned as false or as no password.
 */
#include "password_answers.h"

#include "await_answer.h"
#include "stores/saved_passwords.h"

namespace lumo::test {

using Answer = std::function<void(bool)>;

std::optional<std::string> ReadPassword(PasswordStore& store, const ServerEntry& entry) {
    const auto answer = AwaitAnswer<std::optional<std::string>>(
        [&](std::function<void(std::optional<std::string>)> done) { store.Read(entry, std::move(done)); });
    // Two layers of optional become one: the outer says whether an answer came, the inner whether
    // a password was found.
    return answer.value_or(std::nullopt);
}

bool WritePassword(PasswordStore& store, const ServerEntry& entry, const std::string& password) {
    return AwaitAnswer<bool>([&](Answer done) { store.Write(entry, password, std::move(done)); })
        .value_or(false);
}

bool ForgetPassword(PasswordStore& store, const ServerEntry& entry) {
    return AwaitAnswer<bool>([&](Answer done) { store.Forget(entry, std::move(done)); }).value_or(false);
}

bool FilePasswordsOf(PasswordStore& store, ServerList& list) {
    return AwaitAnswer<bool>([&](Answer done) { FilePasswords(store, list, std::move(done)); })
        .value_or(false);
}

bool ForgetIfUnused(PasswordStore& store, const ServerList& list, const ServerEntry& removed) {
    return AwaitAnswer<bool>(
               [&](Answer done) { ForgetPasswordIfUnused(store, list, removed, std::move(done)); })
        .value_or(false);
}

} // namespace lumo::test
