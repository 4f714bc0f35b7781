/*
 * Points the engine at a real server, logs in and reduces the recorded events to one yes or no.
 */
#include "tests/ftp/engine_session.h"

namespace lumo::test {

bool EngineSession::LoginTo(const RealFtpServer& server) {
    return LoginTo(server, "anonymous", server.AnonymousPassword());
}

bool EngineSession::LoginTo(const RealFtpServer& server, const std::string& user,
                            const std::string& password) {
    Ftp().SetFtpServer(server.Address());
    Ftp().SetFtpPort(server.Port());
    Ftp().SetUserName(user);
    Ftp().SetUserPassword(password);
    Clear();
    Ftp().Login();
    // A quit recorded by then makes the result false even if the login itself succeeded.
    return WaitFor(EngineEvent::LoggedIn) && SuccessAt(EngineEvent::LoggedIn).value_or(false) &&
           Count(EngineEvent::Quit) == 0;
}

} // namespace lumo::test
