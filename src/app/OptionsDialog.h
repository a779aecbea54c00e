#pragma once
#include "settings/AppSettings.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvane {

class TUpDown;
class UiSeam;

// The Options menu: the defaults, the pause and the proxy, read from and written to the
// settings file (never to the main window's AppSettings). Shown modally.
class TfrmOptions : public QDialog {
public:
  TfrmOptions(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);

  // Handlers.
  void FormShow();     // fills the fields from the settings file, at every opening
  void Button1Click();  // OK: writes the keys in order and closes
  void Button2Click();  // Cancel: writes nothing
  void Button3Click();  // chooses the default folder

  // Controls, named as the form names them.
  QFrame* Panel1;
  QLabel *Label1, *Label2, *Label11, *Label7, *Label8;
  QLineEdit *Edit12, *Edit10, *Edit2, *Edit1;
  TUpDown *UpDown2, *UpDown1, *UpDown3;
  QPushButton* Button3;
  QGroupBox* GroupBox1;
  QCheckBox* CheckBoxUseProxy;
  QLabel *Label3, *Label4, *Label5, *Label6;
  QLineEdit *EditProxyServer, *EditProxyPort, *EditProxyUsername, *EditProxyPassword;
  QPushButton *Button1, *Button2;

protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  // Runs a handler; an error it lets escape is shown and the dialog stays as it is.
  void Guard(const std::function<void()>& handler);

  UiSeam& seam_;
  const AppSettings& settings_;  // the main window's: SettingsPath only
};

}  // namespace quorvane
