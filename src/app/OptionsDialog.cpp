#include "app/OptionsDialog.h"

TfrmOptions::TfrmOptions(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : QDialog(parent), seam_(seam), settings_(settings) {
  setWindowTitle(QString::fromUtf8("選項"));
  setFixedSize(497, 411);
}
