#pragma once
#include "app/AppSettings.h"

#include <QDialog>

class UiSeam;

// The Options menu: the defaults, the pause and the proxy, read from and written to the
// settings file (never to the main window's AppSettings). Shown modally.
class TfrmOptions : public QDialog {
public:
  TfrmOptions(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);

private:
  UiSeam& seam_;
  const AppSettings& settings_;  // the main window's: SettingsPath only
};
