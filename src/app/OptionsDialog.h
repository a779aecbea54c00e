#pragma once
#include "settings/AppSettings.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvane {

class UiSeam;
class UpDownArrows;

// The Options menu: the defaults, the pause and the proxy, read from and written to the
// settings file (never to the main window's AppSettings). Shown modally.
class OptionsDialog : public QDialog {
public:
  OptionsDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);

  // Handlers.
  void loadSettingsFile();  // fills the fields from the settings file, at every opening
  void saveAndClose();      // OK: writes the keys in order and closes
  void chooseFolder();      // chooses the default folder
  void chooseCaFile();      // chooses the CA file

  // Controls.
  QFrame* defaultsPanel() const { return defaultsPanel_; }
  QLabel* defaultFolderLabel() const { return defaultFolderLabel_; }
  QLineEdit* defaultFolderEdit() const { return defaultFolderEdit_; }
  QPushButton* chooseFolderButton() const { return chooseFolderButton_; }
  QLabel* defaultZoomLabel() const { return defaultZoomLabel_; }
  QLineEdit* defaultZoomEdit() const { return defaultZoomEdit_; }
  UpDownArrows* defaultZoomArrows() const { return defaultZoomArrows_; }
  QLabel* defaultThreadCountLabel() const { return defaultThreadCountLabel_; }
  QLineEdit* defaultThreadCountEdit() const { return defaultThreadCountEdit_; }
  UpDownArrows* defaultThreadCountArrows() const { return defaultThreadCountArrows_; }
  QLabel* sleepLabel() const { return sleepLabel_; }
  QLabel* sleepUnitLabel() const { return sleepUnitLabel_; }
  QLineEdit* sleepSecondsEdit() const { return sleepSecondsEdit_; }
  UpDownArrows* sleepSecondsArrows() const { return sleepSecondsArrows_; }
  QLabel* languageLabel() const { return languageLabel_; }
  QComboBox* languageCombo() const { return languageCombo_; }
  QLabel* languageNote() const { return languageNote_; }
  QGroupBox* proxyBox() const { return proxyBox_; }
  QCheckBox* useProxyCheck() const { return useProxyCheck_; }
  QLabel* proxyServerLabel() const { return proxyServerLabel_; }
  QLineEdit* proxyServerEdit() const { return proxyServerEdit_; }
  QLabel* proxyPortLabel() const { return proxyPortLabel_; }
  QLineEdit* proxyPortEdit() const { return proxyPortEdit_; }
  QLabel* proxyUsernameLabel() const { return proxyUsernameLabel_; }
  QLineEdit* proxyUsernameEdit() const { return proxyUsernameEdit_; }
  QLabel* proxyPasswordLabel() const { return proxyPasswordLabel_; }
  QLineEdit* proxyPasswordEdit() const { return proxyPasswordEdit_; }
  QGroupBox* sourceBox() const { return sourceBox_; }
  QLineEdit* caFileEdit() const { return caFileEdit_; }
  QPushButton* chooseCaFileButton() const { return chooseCaFileButton_; }
  QGroupBox* shareBox() const { return shareBox_; }
  QCheckBox* shareTilesCheck() const { return shareTilesCheck_; }
  QLabel* shareAgeLabel() const { return shareAgeLabel_; }
  QLineEdit* shareAgeEdit() const { return shareAgeEdit_; }
  UpDownArrows* shareAgeArrows() const { return shareAgeArrows_; }
  QLabel* shareAgeUnitLabel() const { return shareAgeUnitLabel_; }
  QPushButton* okButton() const { return okButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }

protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

private:
  // Runs a handler; an error it lets escape is shown and the dialog stays as it is.
  void Guard(const std::function<void()>& handler);
  // The days are of use only while tiles are taken from other projects.
  void EnableShareAge();

  QFrame* defaultsPanel_;
  QLabel* defaultFolderLabel_;
  QLineEdit* defaultFolderEdit_;
  QPushButton* chooseFolderButton_;
  QLabel* defaultZoomLabel_;
  QLineEdit* defaultZoomEdit_;
  UpDownArrows* defaultZoomArrows_;
  QLabel* defaultThreadCountLabel_;
  QLineEdit* defaultThreadCountEdit_;
  UpDownArrows* defaultThreadCountArrows_;
  QLabel *sleepLabel_, *sleepUnitLabel_;
  QLineEdit* sleepSecondsEdit_;
  UpDownArrows* sleepSecondsArrows_;
  QLabel *languageLabel_, *languageNote_;
  QComboBox* languageCombo_;
  int loadedLanguage_ = 0;  // the choice the file made when the dialog opened
  QGroupBox* proxyBox_;
  QCheckBox* useProxyCheck_;
  QLabel *proxyServerLabel_, *proxyPortLabel_, *proxyUsernameLabel_, *proxyPasswordLabel_;
  QLineEdit *proxyServerEdit_, *proxyPortEdit_, *proxyUsernameEdit_, *proxyPasswordEdit_;
  QGroupBox* sourceBox_;
  QLineEdit* caFileEdit_;
  QPushButton* chooseCaFileButton_;
  QString loadedCaFile_;  // as the file had it when the dialog opened
  QGroupBox* shareBox_;
  QCheckBox* shareTilesCheck_;
  QLabel *shareAgeLabel_, *shareAgeUnitLabel_;
  QLineEdit* shareAgeEdit_;
  UpDownArrows* shareAgeArrows_;
  bool loadedShare_ = true;  // as the file had them when the dialog opened
  QString loadedShareAge_;
  QPushButton *okButton_, *cancelButton_;

  UiSeam& seam_;
  const AppSettings& settings_;  // the main window's: SettingsPath only
};

}  // namespace quorvane
