/*
 * Gives each bare dialog its window title and a fixed size, through one shared helper.
 */
#include "app/Dialogs.h"

namespace {

void Fixed(QDialog* d, const char* caption, int w, int h) {
  d->setWindowTitle(QString::fromUtf8(caption));
  d->setFixedSize(w, h);
}

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) { Fixed(this, "關於", 315, 181); }

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) { Fixed(this, "選項", 497, 411); }

TfrmConvert::TfrmConvert(QWidget* parent) : QDialog(parent) {
  Fixed(this, "轉換 \"度,分,秒\" 為 \"度\"", 360, 200);
  // The converter dialog alone stays above other windows.
  setWindowFlag(Qt::WindowStaysOnTopHint);
}

TfrmSingle::TfrmSingle(QWidget* parent) : QDialog(parent) { Fixed(this, "下載單個圖片", 400, 220); }
