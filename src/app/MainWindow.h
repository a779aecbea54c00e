#pragma once
#include "settings/AppSettings.h"
#include "app/FormControls.h"
#include "job/JobController.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

namespace quorvane {

class TUpDown;
class UiSeam;
class TfrmAbout;
class TfrmConvert;
class TfrmOptions;
class TfrmSingle;

// The main window: the job's fields, the Download/Stop command, the log window and the
// menu. The job itself is JobController's; this window reads its fields for it, shows its
// messages, caption, labels and log, and runs every handler under one error guard.
class TForm1 : public QMainWindow, public JobView {
public:
  // programFolder: where the settings, help and sibling programs lie (the running
  // program's folder; tests pass their own).
  TForm1(UiSeam& seam, std::string programFolder);
  ~TForm1() override;

  // The dialogs created after this window at start-up.
  void SetDialogs(TfrmAbout* about, TfrmConvert* convert, TfrmOptions* options,
                  TfrmSingle* single);

  // Handlers.
  void FormShow();
  void BitBtn1Click();
  void Button1Click();
  void LoadParametersfromprojectfilel1Click();
  void Exit1Click();
  void Options2Click();
  void ConvertLongitudeorLatitudetodegreen1Click();
  void Viewlognow1Click();
  void Mapviewer1Click();
  void CombineImages1Click();
  void Downloadsingleimage1Click();
  void Usermanual1Click();
  void Homepage1Click();
  void About1Click();

  // JobView
  JobFields Fields() const override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& message) override;
  void StateChanged() override;

  const AppSettings& Settings() const { return AppSettings_; }
  JobController& Controller() { return *controller_; }
  // Brings the log lines the job added since the last call into Memo1.
  void SyncLog();

  // Controls, named as the form names them.
  QWidget* Panel1;
  QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label11, *Label14, *Label15,
      *Label16;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit10, *Edit11;
  TUpDown *UpDown1, *UpDown2;
  QGroupBox* GroupBox4;
  QPushButton *Button1, *Button2, *BitBtn1;
  QPlainTextEdit* Memo1;
  QLabel* StatusBar1Text;
  QAction *Openproject1, *Exit1, *Options2, *Convert1, *Viewlognow1, *Mapviewer1,
      *CombineImages1, *Downloadsingleimage1, *Usermanual1, *Homepage1, *About1;

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

private:
  void BuildControls();
  void BuildMenu();
  // Runs a handler; an error it lets escape is shown and the program goes on.
  void Guard(const std::function<void()>& handler);

  UiSeam& seam_;
  AppSettings AppSettings_;
  const std::string programFolder_;
  std::string ProgramFolder_;
  std::unique_ptr<JobController> controller_;
  QTimer* logTimer_;
  unsigned shownGeneration_ = ~0u;
  size_t shownBytes_ = 0;
  bool shown_ = false;
  TfrmAbout* frmAbout_ = nullptr;
  TfrmConvert* frmConvert_ = nullptr;
  TfrmOptions* frmOptions_ = nullptr;
  TfrmSingle* frmSingle_ = nullptr;
};

}  // namespace quorvane
