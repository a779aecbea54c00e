#pragma once
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quorvane {

class UiSeam;

// "另存為新專案...": the name, folder and thread count of the project a picked area is
// saved as. Saving is the window's; the dialog stays open when saving fails, so nothing
// typed is lost.
class NewProjectDialog : public QDialog {
public:
  NewProjectDialog(UiSeam& seam, QWidget* parent = nullptr);

  QLabel* Summary;  // the area and the tiles about to be saved
  QLineEdit* ProjectName;
  QLineEdit* Folder;
  QPushButton* FolderButton;
  QSpinBox* Threads;
  QPushButton* SaveButton;
  QPushButton* CancelButton;

  std::function<void()> onSave;

private:
  UiSeam& seam_;
};

}  // namespace quorvane
