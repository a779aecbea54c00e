#include "tools/ConvertDialog.h"

#include "ui/FormControls.h"
#include "ui/UiSeam.h"
#include "platform/Convert.h"
#include "platform/Errors.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace quorvane {

bool ConvertDegrees(const std::string& degrees, const std::string& minutes,
                    const std::string& seconds, std::string& result) {
  int32_t d = 0, m = 0;
  try {
    d = StrToInt(degrees);
    m = StrToInt(minutes);
  } catch (const EConvertError&) {
    return false;
  }
  // The seconds are held in single precision before they enter the sum, and so is the sum:
  // the digits shown past the seventh are the float's.
  const float s = float(StrToFloatC(seconds));
  const long double sum = (long double)d + (long double)m * (1.0L / 60) + (long double)s * (1.0L / 3600);
  result = FloatToStr(double(float(sum)));
  return true;
}

ConvertDialog::ConvertDialog(UiSeam& seam, QWidget* parent) : QDialog(parent), seam_(seam) {
  setWindowTitle(QString::fromUtf8("轉換 \"度,分,秒\" 為 \"度\""));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setFont(FormFont("細明體", 13));
  setFixedSize(400, 128);

  inputBox_ = new QGroupBox(this);
  inputBox_->setGeometry(8, 4, 384, 56);
  inputLabel_ = MakeLabel(inputBox_, "  度  ,  分  ,  秒  :", 10, 22);
  degreesEdit_ = MakeEdit(inputBox_, "", 156, 19, 56);
  minutesEdit_ = MakeEdit(inputBox_, "", 218, 19, 56);
  secondsEdit_ = MakeEdit(inputBox_, "", 280, 19, 92);

  resultBox_ = new QGroupBox(this);
  resultBox_->setGeometry(8, 66, 292, 56);
  resultLabel_ = MakeLabel(resultBox_, "    度:", 10, 22);
  resultEdit_ = MakeEdit(resultBox_, "", 68, 19, 212);
  resultEdit_->setReadOnly(true);

  convertButton_ = new QPushButton(QString::fromUtf8("轉換"), this);
  convertButton_->setGeometry(312, 82, 80, 28);
  convertButton_->setDefault(true);  // Enter in any field converts

  connect(convertButton_, &QPushButton::clicked, this, [this] {
    try {
      convert();
    } catch (const std::exception& e) {
      seam_.ShowError(this, QString::fromUtf8(e.what()));
    }
  });
}

void ConvertDialog::convert() {
  std::string result;
  if (!ConvertDegrees(degreesEdit_->text().toStdString(), minutesEdit_->text().toStdString(),
                      secondsEdit_->text().toStdString(), result)) {
    seam_.ShowMessage(this, QString::fromUtf8("Input Error."));
    return;
  }
  resultEdit_->setText(QString::fromStdString(result));
}

void ConvertDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (placed_) return;  // centred once; afterwards it stays where the user put it
  placed_ = true;
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
}

}  // namespace quorvane
