#pragma once
#include "app/AppSettings.h"

#include <QDialog>

class UiSeam;

// One tile by its column, row and zoom into a chosen folder, through the same tile client
// as the workers. Shown without blocking the main window.
class TfrmSingle : public QDialog {
public:
  TfrmSingle(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);

private:
  UiSeam& seam_;
  const AppSettings& settings_;  // the main window's: SV and the proxy of the last load
};
