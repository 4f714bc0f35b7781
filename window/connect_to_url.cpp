// The program started with an address: the login it names, as a double click on a saved server or a
// connect by hand would make it.
#include "session/remote_name.h"
#include "window/main_window.h"
#include "window/program_title.h"
#include "window/url_login.h"

namespace lumo {

void TForm1::ConnectToUrl(const QString& address) {
    if (sessionState_ != SessionState::NotConnected || appBusy_.IsSet())
        return;
    const UrlLogin login = LoginForUrl(address, serverList_);
    if (!login.error.isEmpty()) {
        questions_.ShowMessage(QString::fromLatin1(kProgramTitle), login.error, MessageIcon::Error);
        return;
    }
    if (login.saved)
        AppendLogText("  " + tr("Connecting to the saved server %1").arg(VisibleText(login.entry.Name)));
    ConnectToEntry(login.entry);
}

} // namespace lumo
