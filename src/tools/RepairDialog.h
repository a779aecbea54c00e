#pragma once
#include "job/ProjectRepair.h"
#include "settings/AppSettings.h"
#include "ui/BackgroundTask.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPushButton;

namespace quorvane {

class LogView;
class UiSeam;
template <class T>
class EventQueue;

// The repair of one project (see RepairProject) in the background: its log lines as they
// come, a Stop button, and what it did at the end. Window-modal over its parent, so no job
// starts on the project while its tiles are being replaced. Closing it stops the repair.
class RepairDialog : public QDialog {
public:
  RepairDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);
  ~RepairDialog() override;

  // Shows the dialog and starts repairing the project file at projectPath with the
  // settings' source, proxy and pause. A repair under way is stopped first.
  void Start(const std::string& projectPath);
  void stop();
  bool Running() const { return task_.Active(); }
  // Called on this thread once a repair has ended, also when the dialog was closed in the
  // middle (then with Stopped set and nothing else known); not for one stopped by a new Start.
  std::function<void(const RepairResult&)> OnFinished;
  void done(int result) override;

  LogView* logView() const { return logView_; }
  QLabel* resultLabel() const { return resultLabel_; }
  QPushButton* stopButton() const { return stopButton_; }
  QPushButton* closeButton() const { return closeButton_; }

private:
  void Finished(const Result<RepairResult>& result);

  UiSeam& seam_;
  const AppSettings& settings_;
  LogView* logView_;
  QLabel* resultLabel_;
  QPushButton *stopButton_, *closeButton_;
  std::unique_ptr<EventQueue<std::string>> events_;
  BackgroundTask<Result<RepairResult>> task_;
};

}  // namespace quorvane
