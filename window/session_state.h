// Where the window stands with its server, as the status bar shows it and Disconnect and Stop act on it.
#pragma once

namespace lumo {

enum class SessionState {
    NotConnected,
    LoggingIn,     // from the connect's first question until the login is announced or fails
    Connected,     // logged in
    Disconnecting, // QUIT is out; the server is to close
};

} // namespace lumo
