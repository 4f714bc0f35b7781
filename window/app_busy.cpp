/*
 * Pushes at most one wait cursor on Qt's override stack and pops it once, on Clear or destruction.
 */
#include "window/app_busy.h"

#include <QCursor>
#include <QGuiApplication>

namespace lumo {

AppBusy::~AppBusy() {
    Clear();
}

void AppBusy::Set() {
    if (set_)
        return;
    set_ = true;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void AppBusy::Clear() {
    if (!set_)
        return;
    set_ = false;
    QGuiApplication::restoreOverrideCursor();
}

} // namespace lumo
