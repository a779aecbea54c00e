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

  // The area and the tiles about to be saved.
  void SetSummary(const QString& text);

  QLineEdit* ProjectNameField() const { return projectName_; }
  QLineEdit* FolderField() const { return folder_; }
  QSpinBox* ThreadsBox() const { return threads_; }
  QPushButton* SaveButton() const { return saveButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }

  std::function<void()> onSave;

private:
  UiSeam& seam_;
  QLabel* summary_;
  QLineEdit* projectName_;
  QLineEdit* folder_;
  QPushButton* folderButton_;
  QSpinBox* threads_;
  QPushButton* saveButton_;
  QPushButton* cancelButton_;
};

}  // namespace quorvane
