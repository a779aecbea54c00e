#pragma once
#include <QDialog>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvane {

class UiSeam;

// Degrees, minutes and seconds to decimal degrees. Shown without blocking the main window,
// above the other windows, so a result can be copied into the job's fields.
class ConvertDialog : public QDialog {
public:
  ConvertDialog(UiSeam& seam, QWidget* parent = nullptr);

  // Handler.
  void convert();

  // Controls.
  QGroupBox* inputBox() const { return inputBox_; }
  QLabel* inputLabel() const { return inputLabel_; }
  QLineEdit* degreesEdit() const { return degreesEdit_; }
  QLineEdit* minutesEdit() const { return minutesEdit_; }
  QLineEdit* secondsEdit() const { return secondsEdit_; }
  QGroupBox* resultBox() const { return resultBox_; }
  QLabel* resultLabel() const { return resultLabel_; }
  QLineEdit* resultEdit() const { return resultEdit_; }
  QPushButton* convertButton() const { return convertButton_; }

protected:
  void showEvent(QShowEvent* e) override;

private:
  QGroupBox *inputBox_, *resultBox_;
  QLabel *inputLabel_, *resultLabel_;
  QLineEdit *degreesEdit_, *minutesEdit_, *secondsEdit_, *resultEdit_;
  QPushButton* convertButton_;

  UiSeam& seam_;
  bool placed_ = false;
};

// The conversion itself, as the dialog shows it: degrees and minutes must be whole numbers
// (false otherwise), seconds are read as far as they form a number; the sum is held in
// single precision and written in the general float format with the locale's separator.
bool ConvertDegrees(const std::string& degrees, const std::string& minutes,
                    const std::string& seconds, std::string& result);

}  // namespace quorvane
