// The connection made by hand: the host (which may carry a port, "name:2121" or "[::1]:2121"), the port,
// the user and the password. It starts from what it is given (a new server entry's defaults).
#pragma once

#include "dialogs/user_questions.h"

#include <QDialog>

class QLineEdit;
class QSpinBox;

namespace lumo {

class ConnectDialog : public QDialog {
    Q_OBJECT
public:
    explicit ConnectDialog(const ConnectionDetails& start, QWidget* parent = nullptr);

    ConnectionDetails Details() const;

private:
    QLineEdit* hostEdt_;
    QSpinBox* portEdt_;
    QLineEdit* userEdt_;
    QLineEdit* passwordEdt_;
};

} // namespace lumo
