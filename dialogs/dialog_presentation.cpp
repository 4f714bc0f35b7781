#include "dialogs/dialog_presentation.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace lumo {

void PresentDialog(QDialog* dialog, bool deleteOnClose) {
    dialog->setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Once answered, the window it came from is the active one again, so that its keys (Alt letters,
    // F2, Delete) work at once, also where no window manager hands the activation back.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        if (QWidget* owner = dialog->parentWidget())
            owner->window()->activateWindow();
    });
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
