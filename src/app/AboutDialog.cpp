#include "app/AboutDialog.h"

TfrmAbout::TfrmAbout(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : QDialog(parent), seam_(seam), settings_(settings) {
  setWindowTitle(QString::fromUtf8("關於"));
  setFixedSize(315, 181);
}
