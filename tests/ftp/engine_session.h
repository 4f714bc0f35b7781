// A TLumoFtp of its own with every event recorded, logging in to the real servers of the fixtures.
#pragma once

#include "tests/support/ftp_event_recorder.h"
#include "tests/support/real_ftp_server.h"

#include <string>

namespace lumo::test {

class EngineSession : public FtpEventRecorder {
public:
    // Logs in to the server at its address and waits for the end of the login. True when OnLoggedIn fired
    // with Success true; the first form logs in anonymously.
    bool LoginTo(const RealFtpServer& server);
    bool LoginTo(const RealFtpServer& server, const std::string& user, const std::string& password);
};

} // namespace lumo::test
