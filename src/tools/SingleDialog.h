#pragma once
#include "app/AppSettings.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class TUpDown;
class UiSeam;

// One tile by its column, row and zoom into a chosen folder, through the same tile client
// as the workers. Shown without blocking the main window.
//
// The fetch runs on a thread of its own while this dialog is disabled, so a slow or dead
// tile service holds only this dialog (up to the client's connect and stall limits), never
// the main window or a running job, whose workers report through the main thread.
class TfrmSingle : public QDialog {
public:
  TfrmSingle(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);
  ~TfrmSingle() override;

  void Button1Click();
  void Button2Click();
  // A fetch has started and its message has not been shown yet.
  bool Fetching() const { return fetching_; }

  QLabel *Label1, *Label2, *Label3, *Label4, *Label6;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit6;
  TUpDown* UpDown1;
  QPushButton *Button1, *Button2;

private:
  struct Link;
  void Guard(const std::function<void()>& handler);
  void FetchDone(bool saved, const std::string& folder);

  UiSeam& seam_;
  const AppSettings& settings_;  // the main window's: SV and the proxy of the last load
  std::shared_ptr<Link> link_;   // shared with a fetch that may outlive this dialog
  bool fetching_ = false;
};
