// TFDir: the choice of a local directory from a directory tree of the file system, with the mounted volumes
// in place of the drive list. The tree starts at the working directory, whatever text it was given.
#pragma once

#include <QDialog>
#include <functional>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QTreeView;

namespace lumo {

class TFDir : public QDialog {
    Q_OBJECT
public:
    TFDir(const QString& directory, QWidget* parent = nullptr);

    // The given text until the user picks a directory, then that directory's full path.
    QString Result() const { return result_; }
    // Makes `path` the chosen directory, as a click on it in the tree does.
    void ChooseDirectory(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void cbDriveChange(int index);
    void lbDirChange();
    void ShowLabel();

    QString result_;
    QFileSystemModel* model_;
    QLabel* label16_;
    QComboBox* cbDrive_;
    QTreeView* lbDir_;
};

// Opens TFDir on `directory` as the program's questions open (PresentDialog); on OK `chosen` gets the
// directory chosen.
void OpenLocalDirChoice(const QString& directory, QWidget* parent,
                        std::function<void(const QString&)> chosen);

} // namespace lumo
