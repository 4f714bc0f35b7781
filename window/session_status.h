// The window's status bar: where the session stands and with which server, whether it is encrypted (and
// plainly when it is not), what the session has transferred so far, and a busy indicator while a listing
// arrives.
#pragma once

#include "window/session_state.h"

#include <QObject>
#include <QString>
#include <cstdint>

class QLabel;
class QProgressBar;
class QStatusBar;

namespace lumo {

class SessionStatus : public QObject {
    Q_OBJECT
public:
    // Puts its fields into `bar`.
    explicit SessionStatus(QStatusBar* bar);

    void ShowSession(SessionState state, const QString& server);
    // After the login: TLS on the control connection, and on the data connections.
    void ShowEncryption(bool control, bool data);
    void ShowListing(bool running);
    // A file of the session has arrived or gone out, with this many bytes moved.
    void AddTransferred(std::int64_t bytes);

private:
    void ShowTotals();

    QLabel* state_;
    QLabel* encryption_;
    QLabel* totals_;
    QProgressBar* busy_;
    int files_ = 0;
    std::int64_t bytes_ = 0;
};

} // namespace lumo
