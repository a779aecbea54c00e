/*
 * Runs RepairProject for one project on a BackgroundTask and shows its log lines through
 * RunLogDialog. Finished shows the error or the summary line, a box for a failure or a no-answer
 * message, and passes the result to OnFinished; AbandonRun passes a stopped result instead.
 */
#include "tools/RepairDialog.h"

#include "project/KeptSource.h"
#include "ui/QtText.h"
#include "ui/UiSeam.h"
#include "platform/Texts.h"

#include <QLabel>

namespace quorvane {

RepairDialog::RepairDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : RunLogDialog(QTr("RepairDialog", "修復專案"), parent), seam_(seam), settings_(settings) {}

RepairDialog::~RepairDialog() { task_.Stop(); }

void RepairDialog::Start(const std::string& projectPath) {
  // Stops any repair under way before BeginLines gives the new run a fresh queue.
  task_.Stop();
  const ReportFn report = BeginLines(QTr("RepairDialog", "修復中: %1").arg(U(projectPath)));
  show();
  raise();
  // The project's own source, whatever is chosen now.
  const WorkerConfig config = ProjectWorkerConfig(projectPath, settings_);
  const std::atomic<bool>* stop = &task_.CancelFlag();
  task_.Start([projectPath, config, stop, report] { return RepairProject(projectPath, config, stop, report); },
              [this](const Result<RepairResult>& r) { Finished(r); });
}

void RepairDialog::Finished(const Result<RepairResult>& result) {
  EndLines();
  if (!result) {
    resultLabel()->setText(QTr("RepairDialog", "無法修復: %1").arg(U(result.error().Message)));
    seam_.ShowMessage(this, QTr("RepairDialog", "無法修復: %1").arg(U(result.error().Message)));
  } else {
    resultLabel()->setText(U(RepairSummaryLine(*result)));
    if (!result->Tally.NoAnswer.empty()) seam_.ShowMessage(this, U(result->Tally.NoAnswer));
  }
  // A failed repair reaches OnFinished as a default RepairResult.
  if (OnFinished) OnFinished(result ? *result : RepairResult{});
}

void RepairDialog::AbandonRun() {
  task_.Stop();
  // What it fetched so far is there: the owner looks again all the same.
  RepairResult stopped;
  stopped.Tally.Stopped = true;
  if (OnFinished) OnFinished(stopped);
}

}  // namespace quorvane
