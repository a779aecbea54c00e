#pragma once
#include <QDialog>
#include <optional>
#include <string>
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

// The conversion itself, as the dialog shows it. Degrees and minutes are whole numbers, the
// seconds a decimal number with "." (empty: 0); blanks around each are allowed; minutes and
// seconds are not negative. The degrees' sign holds for the minutes and seconds too
// (-33 52 10 is 33 52 10 south). The sum is computed in double precision and written rounded
// to 8 decimals (about a millimetre), without trailing zeros, with the locale's separator.
// On a mistake: nothing, and the field's caption (度, 分 or 秒) in *badField.
std::optional<std::string> ConvertDegrees(const std::string& degrees, const std::string& minutes,
                                          const std::string& seconds, std::string* badField = nullptr);

}  // namespace quorvane
