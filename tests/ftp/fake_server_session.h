// A TLumoFtp, its event recorder and a scripted fake server, ready to log in.
#pragma once

#include "ftp/lumo_ftp.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_event_recorder.h"

#include <gtest/gtest.h>

namespace lumo::test {

// Starts the server's script and points the client at it, as an anonymous user.
inline void StartAndPointAt(FakeFtpServer& server, TLumoFtp& ftp) {
    server.Start();
    ftp.SetFtpServer("127.0.0.1");
    ftp.SetFtpPort(server.Port());
    ftp.SetUserName("anonymous");
    ftp.SetUserPassword("guest@example.com");
}

class FakeServerSession : public ::testing::Test {
protected:
    // Starts the script and calls Login against it.
    void StartLogin() {
        StartAndPointAt(server, ftp);
        ASSERT_TRUE(ftp.Login());
    }
    // Logs in with the server's standard login and waits until it is done.
    void LogIn() {
        StartLogin();
        ASSERT_TRUE(log.WaitFor("done OnLoggedIn success=1")) << Dump();
    }
    std::string Dump() const {
        std::string text = "transcript:";
        for (const std::string& line : log.Transcript())
            text += "\n  " + line;
        text += "\nserver failures:";
        for (const std::string& failure : server.Failures())
            text += "\n  " + failure;
        return text;
    }
    // The transcript from the given line on.
    std::vector<std::string> TranscriptFrom(std::size_t first) const {
        const auto& all = log.Transcript();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }

    FakeFtpServer server;
    TLumoFtp ftp;
    FtpEventRecorder log{ftp};
};

} // namespace lumo::test
