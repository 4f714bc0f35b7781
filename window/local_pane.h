// The left half of the window: the local computer. A header strip, a row of command buttons, a column with
// the volume list, the "Up One Level" button and the directory list dlbx, a splitter, and the file list lvLoc
// with the buttons "View" and "Run" above it.
#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeWidget;

namespace lumo {

class LocalPane : public QWidget {
    Q_OBJECT
public:
    explicit LocalPane(QWidget* parent = nullptr);

    QPushButton* Button2() const { return button2_; }
    QPushButton* Button3() const { return button3_; }
    QPushButton* Button8() const { return button8_; }
    QPushButton* Button9() const { return button9_; }
    QPushButton* Button6() const { return button6_; }
    QPushButton* Button7() const { return button7_; }
    QComboBox* DriveComboBox1() const { return driveComboBox1_; }
    QToolButton* SpeedButton4() const { return speedButton4_; }
    QTreeWidget* dlbx() const { return dlbx_; }
    QTreeWidget* lvLoc() const { return lvLoc_; }

    // The shown directory: its path from the root down and its subdirectories in dlbx, its entries in lvLoc.
    const QString& ShownDirectory() const { return shownDirectory_; }
    void SetShownDirectory(const QString& directory);
    void FillLocalList();

private:
    void FillDirectoryList();

    QString shownDirectory_;
    QPushButton* button2_;
    QPushButton* button3_;
    QPushButton* button8_;
    QPushButton* button9_;
    QPushButton* button6_;
    QPushButton* button7_;
    QComboBox* driveComboBox1_;
    QToolButton* speedButton4_;
    QTreeWidget* dlbx_;
    QTreeWidget* lvLoc_;
};

} // namespace lumo
