#pragma once
#include "upkeep/ProjectRuns.h"
#include "settings/AppSettings.h"
#include "tools/RunLogDialog.h"
#include "ui/BackgroundTask.h"

#include <functional>
#include <string>
#include <vector>

class QLineEdit;

namespace quorvane {

class UiSeam;

// The window's result line of a run: the counts, then the no-answer message, the projects
// that could not be refreshed and the ones not reached, each on its own line.
std::string RefreshRunText(const RefreshRun& run);

// The refresh of a project or a set (.vexaset: its projects in order) in the background:
// the age below which tiles are left alone, a start button, the lines of the log blocks as
// they come, Stop, and the counts at the end. Closing it stops the refresh.
class RefreshDialog : public RunLogDialog {
public:
  RefreshDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);
  ~RefreshDialog() override;

  // Shows the window for the project or set file at path, ready to start (a refresh under
  // way is stopped first).
  void Open(const std::string& path);
  // Starts refreshing what Open named, with the age typed (none: every tile), each project
  // with its own source and the settings' proxy and pause.
  void Start();
  bool Running() const override { return task_.Active(); }
  const std::string& Path() const { return path_; }
  // Called on this thread once a refresh has ended, also when the window was closed in the
  // middle (then with Tally.Stopped set and nothing else known).
  std::function<void(const RefreshResult&)> OnFinished;

  QLabel* pathLabel() const { return pathLabel_; }
  QLineEdit* ageEdit() const { return ageEdit_; }
  QPushButton* startButton() const { return startButton_; }

private:
  void Finished(const RefreshRun& run);
  void CancelRun() override { task_.Cancel(); }
  void AbandonRun() override;

  UiSeam& seam_;
  const AppSettings& settings_;
  std::string path_;
  QLabel* pathLabel_;
  QLineEdit* ageEdit_;
  QPushButton* startButton_;
  BackgroundTask<RefreshRun> task_;
};

}  // namespace quorvane
