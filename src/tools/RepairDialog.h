#pragma once
#include "upkeep/ProjectRepair.h"
#include "settings/AppSettings.h"
#include "tools/RunLogDialog.h"
#include "ui/BackgroundTask.h"

#include <functional>
#include <string>

namespace quorvane {

class UiSeam;

// The repair of one project (see RepairProject) in the background: its log lines as they
// come, a Stop button, and what it did at the end. Closing it stops the repair.
class RepairDialog : public RunLogDialog {
public:
  RepairDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent = nullptr);
  ~RepairDialog() override;

  // Shows the dialog and starts repairing the project file at projectPath with the
  // settings' source, proxy and pause. A repair under way is stopped first.
  void Start(const std::string& projectPath);
  bool Running() const override { return task_.Active(); }
  // Called on this thread once a repair has ended, also when the dialog was closed in the
  // middle (then with Tally.Stopped set and nothing else known); not for one stopped by a new Start.
  std::function<void(const RepairResult&)> OnFinished;

private:
  void Finished(const Result<RepairResult>& result);
  void CancelRun() override { task_.Cancel(); }
  void AbandonRun() override;

  UiSeam& seam_;
  const AppSettings& settings_;
  BackgroundTask<Result<RepairResult>> task_;
};

}  // namespace quorvane
