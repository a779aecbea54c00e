#pragma once
#include "job/ProjectRefresh.h"
#include "settings/AppSettings.h"
#include "tools/RunLogDialog.h"
#include "ui/BackgroundTask.h"

#include <functional>
#include <string>
#include <vector>

class QLineEdit;

namespace quorvane {

class UiSeam;

// What a refresh of one project or of a set's projects did.
struct RefreshRun {
  RefreshResult Total;  // the projects' counts added up; the first no-answer message
  int Projects = 0;     // of the run
  int Refreshed = 0;    // ended with counts (whole, stopped or given up)
  std::vector<std::string> Problems;  // "PATH: why" of each project that could not be refreshed
};

// How far a refresh is: the project under way, its tiles answered for, of those due.
using RefreshProgressFn = std::function<void(const std::string& path, long long done, long long asked)>;

// Refreshes projects in order (see RefreshProject), each with its own worker config; a set
// ends at the first project stopped, refused or left without answers (the others share its
// source). report gets each project's block, preceded by its path when there are several;
// progress (may be empty) is told how far each is, from the calling thread.
RefreshRun RefreshProjects(const std::vector<std::pair<std::string, WorkerConfig>>& projects,
                           const RefreshOptions& options, const std::atomic<bool>* stop,
                           const ReportFn& report, const RefreshProgressFn& progress = {});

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
  // middle (then with Stopped set and nothing else known).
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
