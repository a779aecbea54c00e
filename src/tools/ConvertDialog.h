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
class TfrmConvert : public QDialog {
public:
  TfrmConvert(UiSeam& seam, QWidget* parent = nullptr);

  void Button1Click();

  QGroupBox *GroupBox1, *GroupBox2;
  QLabel *Label1, *Label2;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4;
  QPushButton* Button1;

protected:
  void showEvent(QShowEvent* e) override;

private:
  UiSeam& seam_;
  bool placed_ = false;
};

// The conversion itself, as the dialog shows it: degrees and minutes must be whole numbers
// (false otherwise), seconds are read as far as they form a number; the sum is held in
// single precision and written in the general float format with the locale's separator.
bool ConvertDegrees(const std::string& degrees, const std::string& minutes,
                    const std::string& seconds, std::string& result);

}  // namespace quorvane
