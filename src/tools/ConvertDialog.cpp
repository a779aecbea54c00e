#include "tools/ConvertDialog.h"

#include "app/FormControls.h"
#include "app/UiSeam.h"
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

TfrmConvert::TfrmConvert(UiSeam& seam, QWidget* parent) : QDialog(parent), seam_(seam) {
  setWindowTitle(QString::fromUtf8("轉換 \"度,分,秒\" 為 \"度\""));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setFont(FormFont("細明體", 13));
  setFixedSize(400, 128);

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setGeometry(8, 4, 384, 56);
  Label1 = MakeLabel(GroupBox1, "  度  ,  分  ,  秒  :", 10, 22);
  Edit1 = MakeEdit(GroupBox1, "", 156, 19, 56);
  Edit2 = MakeEdit(GroupBox1, "", 218, 19, 56);
  Edit3 = MakeEdit(GroupBox1, "", 280, 19, 92);

  GroupBox2 = new QGroupBox(this);
  GroupBox2->setGeometry(8, 66, 292, 56);
  Label2 = MakeLabel(GroupBox2, "    度:", 10, 22);
  Edit4 = MakeEdit(GroupBox2, "", 68, 19, 212);
  Edit4->setReadOnly(true);

  Button1 = new QPushButton(QString::fromUtf8("轉換"), this);
  Button1->setGeometry(312, 82, 80, 28);
  Button1->setDefault(true);  // Enter in any field converts

  connect(Button1, &QPushButton::clicked, this, [this] {
    try {
      Button1Click();
    } catch (const std::exception& e) {
      seam_.ShowError(this, QString::fromUtf8(e.what()));
    }
  });
}

void TfrmConvert::Button1Click() {
  std::string result;
  if (!ConvertDegrees(Edit1->text().toStdString(), Edit2->text().toStdString(),
                      Edit3->text().toStdString(), result)) {
    seam_.ShowMessage(this, QString::fromUtf8("Input Error."));
    return;
  }
  Edit4->setText(QString::fromStdString(result));
}

void TfrmConvert::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (placed_) return;  // centred once; afterwards it stays where the user put it
  placed_ = true;
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
}

}  // namespace quorvane
