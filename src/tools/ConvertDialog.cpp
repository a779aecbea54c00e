/*
 * Converts degrees, minutes and seconds typed as text into decimal degrees, and shows the
 * conversion in a small fixed-size dialog. ConvertDegrees checks the three fields and formats the
 * result. convert() reads the edits and shows either the result or a message naming the first bad
 * field. showEvent centres the dialog only the first time it is shown.
 */
#include "tools/ConvertDialog.h"

#include "ui/FormControls.h"
#include "ui/UiSeam.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/Texts.h"

#include <QGroupBox>
#include <cmath>
#include <cstdio>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace quorvane {

namespace {

// Blank or all-whitespace text gives an empty string, which WholeNumber then refuses.
std::string Trimmed(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
}

// A whole number, all of the text.
std::optional<long long> WholeNumber(const std::string& text) {
  // With at most 12 characters, the number stays far inside long long, so stoll cannot overflow.
  if (text.empty() || text.size() > 12) return std::nullopt;
  // One leading sign is allowed, but a sign on its own is not a number.
  size_t at = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (at == text.size()) return std::nullopt;
  for (size_t i = at; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  return std::stoll(text);
}

}  // namespace

std::optional<std::string> ConvertDegrees(const std::string& degrees, const std::string& minutes,
                                          const std::string& seconds, std::string* badField) {
  // Stores the untranslated field name for the caller and fails the conversion.
  const auto bad = [&](const char* field) -> std::optional<std::string> {
    if (badField) *badField = field;
    return std::nullopt;
  };
  const std::string dText = Trimmed(degrees), mText = Trimmed(minutes), sText = Trimmed(seconds);
  const std::optional<long long> d = WholeNumber(dText);
  if (!d) return bad(QT_TRANSLATE_NOOP("ConvertDialog", "度"));
  const std::optional<long long> m = WholeNumber(mText);
  // Degrees may be negative, but minutes and seconds may not; empty seconds count as 0.
  if (!m || *m < 0) return bad(QT_TRANSLATE_NOOP("ConvertDialog", "分"));
  double s = 0;
  if (!sText.empty()) {
    size_t used = 0;
    s = StrToFloatC(sText, &used);
    if (used != sText.size() || s < 0) return bad(QT_TRANSLATE_NOOP("ConvertDialog", "秒"));
  }
  // "-0" is south or west too.
  const double sign = dText[0] == '-' ? -1.0 : 1.0;
  // For example, "-12", "30", "36" gives -(12 + 0.5 + 0.01) = -12.51.
  const double value = sign * (std::fabs(double(*d)) + double(*m) / 60.0 + s / 3600.0);
  char text[64];
  std::snprintf(text, sizeof text, "%.8f", value);
  std::string out = text;
  // Trailing zeros are trimmed, then a bare point: "-12.51000000" becomes "-12.51", and
  // "5.00000000" becomes "5".
  out.erase(out.find_last_not_of('0') + 1);
  if (out.back() == '.') out.pop_back();
  // A negative zero degree with zero minutes and seconds prints "-0.00000000", which trims to "-0"
  // and is shown as "0".
  if (out == "-0") out = "0";
  if (const size_t point = out.find('.'); point != std::string::npos) out[point] = LocaleDecimalSeparator();
  return out;
}

ConvertDialog::ConvertDialog(UiSeam& seam, QWidget* parent) : QDialog(parent), seam_(seam) {
  setWindowTitle(QTr("ConvertDialog", "轉換 \"度,分,秒\" 為 \"度\""));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setFont(FormFont("細明體", 13));
  setFixedSize(400, 128);

  inputBox_ = new QGroupBox(this);
  inputBox_->setGeometry(8, 4, 384, 56);
  inputLabel_ = MakeLabel(inputBox_, QTr("ConvertDialog", "  度  ,  分  ,  秒  :"), 10, 22);
  degreesEdit_ = MakeEdit(inputBox_, "", 156, 19, 56);
  minutesEdit_ = MakeEdit(inputBox_, "", 218, 19, 56);
  secondsEdit_ = MakeEdit(inputBox_, "", 280, 19, 92);

  resultBox_ = new QGroupBox(this);
  resultBox_->setGeometry(8, 66, 292, 56);
  resultLabel_ = MakeLabel(resultBox_, QTr("ConvertDialog", "    度:"), 10, 22);
  resultEdit_ = MakeEdit(resultBox_, "", 68, 19, 212);
  resultEdit_->setReadOnly(true);

  convertButton_ = new QPushButton(QTr("ConvertDialog", "轉換"), this);
  convertButton_->setGeometry(312, 82, 80, 28);
  convertButton_->setDefault(true);  // Enter in any field converts

  // Any exception from the conversion is shown as an error instead of leaving the slot.
  connect(convertButton_, &QPushButton::clicked, this, [this] {
    try {
      convert();
    } catch (const std::exception& e) {
      seam_.ShowError(this, QString::fromUtf8(e.what()));
    }
  });
}

void ConvertDialog::convert() {
  std::string field;
  const std::optional<std::string> result =
      ConvertDegrees(degreesEdit_->text().toStdString(), minutesEdit_->text().toStdString(),
                     secondsEdit_->text().toStdString(), &field);
  if (!result) {
    // Which field is wrong, after the message the dialog has always given.
    seam_.ShowMessage(this, QTr("ConvertDialog", "Input Error. (%1)").arg(QTr("ConvertDialog", field.c_str())));
    return;
  }
  resultEdit_->setText(QString::fromStdString(*result));
}

void ConvertDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (placed_) return;  // centred once; afterwards it stays where the user put it
  placed_ = true;
  // Centres the dialog on the usable area of the screen it is on, when there is one.
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
}

}  // namespace quorvane
