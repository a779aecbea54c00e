#pragma once
#include "app/AppSettings.h"

#include <QDialog>

class UiSeam;

// Help > About: the program's name and version, the author, the home page and the mail
// link. Shown modally; the same object each time.
class TfrmAbout : public QDialog {
public:
  TfrmAbout(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);

private:
  UiSeam& seam_;
  const AppSettings& settings_;  // the main window's: HomePageUrl and MailtoUrl
};
