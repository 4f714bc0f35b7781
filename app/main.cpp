// lumoftp: the desktop FTP client. One main window on the user-interface thread.
#include "app/display_check.h"
#include "dialogs/dialog_questions.h"
#include "stores/password_store.h"
#include "stores/server_list_location.h"
#include "window/main_window.h"
#include "window/program_title.h"
#include "window/window_state.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (const std::optional<std::string> missing = lumo::MissingDisplay()) {
        std::fprintf(stderr,
                     "lumoftp: cannot open the window: %s\n"
                     "Start it from a desktop session, or on a virtual display: xvfb-run -a %s\n"
                     "The command-line driver (tools/lumoftp-cli) needs no display.\n",
                     missing->c_str(), argv[0]);
        return 2;
    }
    // Qt's plain POSIX event dispatcher, which the engine's socket notifiers are built for; it has to be
    // chosen before the application object exists.
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName("lumoftp");
    QApplication::setApplicationVersion(QStringLiteral("4.01"));
    // The desktop matches the window to the installed desktop file, its name and icon, by this id.
    QGuiApplication::setDesktopFileName(QStringLiteral(LUMO_APP_ID));

    lumo::PasswordStore passwords;
    lumo::DialogQuestions questions;
    lumo::TForm1 window(questions, passwords, lumo::ServerListLocation::ForThisProgram());
    questions.AttachTo(&window);
    // A password the keyring has not yet answered for is not lost with the program.
    QObject::connect(
        &window, &lumo::TForm1::Closed, &app, [&passwords] { passwords.WhenIdle(&QCoreApplication::quit); },
        Qt::QueuedConnection);
    // As the last run left it; the first time opened maximised.
    if (window.RestoreStateFrom(lumo::WindowStateFile::ForThisUser()))
        window.show();
    else
        window.showMaximized();
    // "lumoftp ftp://user@host/pub", as the desktop starts it for such an address: logged in once the
    // loop runs, with the server list loaded by the first showing.
    if (const QStringList arguments = QCoreApplication::arguments(); arguments.size() > 1) {
        const QString& address = arguments.at(1);
        QMetaObject::invokeMethod(
            &window, [&window, address] { window.ConnectToUrl(address); }, Qt::QueuedConnection);
    }
    return app.exec();
}
