#include "tools/SingleDialog.h"

TfrmSingle::TfrmSingle(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : QDialog(parent), seam_(seam), settings_(settings) {
  setWindowTitle(QString::fromUtf8("下載單個圖片"));
}
