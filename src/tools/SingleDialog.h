#pragma once
#include "settings/AppSettings.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvane {

class TUpDown;
class UiSeam;

// One tile by its column, row and zoom into a chosen folder, through the same tile client
// as the workers. Shown without blocking the main window.
//
// The fetch runs on a thread of its own while this dialog is disabled, so a slow or dead
// tile service holds only this dialog (up to the client's limits), never the main window or
// a running job, whose workers report through the main thread. Closing or destroying the
// dialog abandons a fetch under way without waiting for it: within about a second its
// thread lets go of the service, and nothing is stored or shown.
class TfrmSingle : public QDialog {
public:
  TfrmSingle(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);
  ~TfrmSingle() override;

  void Button1Click();
  void Button2Click();
  // A fetch has started and its message has not been shown yet.
  bool Fetching() const { return fetching_; }
  // Every way of closing the dialog ends here; it abandons a fetch under way first.
  void done(int result) override;

  QLabel *Label1, *Label2, *Label3, *Label4, *Label6;
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit6;
  TUpDown* UpDown1;
  QPushButton *Button1, *Button2;

private:
  struct Link;
  using AbortFlag = std::shared_ptr<std::atomic<bool>>;
  void Guard(const std::function<void()>& handler);
  void CancelFetch();
  void FetchDone(const AbortFlag& fetch, bool saved, const std::string& folder);

  UiSeam& seam_;
  const AppSettings& settings_;  // the main window's: SV and the proxy of the last load
  std::shared_ptr<Link> link_;   // shared with a fetch that may outlive this dialog
  bool fetching_ = false;
  AbortFlag abort_;  // of the fetch under way, shared with its thread; null when none
};

}  // namespace quorvane
