#include "tools/ConvertDialog.h"

TfrmConvert::TfrmConvert(UiSeam& seam, QWidget* parent) : QDialog(parent), seam_(seam) {
  setWindowTitle(QString::fromUtf8("轉換 \"度,分,秒\" 為 \"度\""));
  setWindowFlag(Qt::WindowStaysOnTopHint);
}
