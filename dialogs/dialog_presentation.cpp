#include "dialogs/dialog_presentation.h"

#include <QDialog>
#include <QPointer>

namespace lumo {

void PresentDialog(QDialog* dialog, bool deleteOnClose) {
    dialog->setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QMetaObject::invokeMethod(
        dialog,
        [shown = QPointer<QDialog>(dialog)] {
            if (!shown)
                return;
            shown->open();
            shown->raise();
            shown->activateWindow();
        },
        Qt::QueuedConnection);
}

} // namespace lumo
