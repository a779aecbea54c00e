/*
 * Runs a refresh of one project, or of each project in a set file, on a BackgroundTask and shows
 * it through RunLogDialog's log and result line. Open names the file and resets the controls.
 * Start expands a set, gives each project its own worker config and hands RefreshProjects to the
 * task. Progress reaches the result line through queued calls on this window's thread. Finished
 * or, on a close mid-run, AbandonRun re-enables the controls and tells OnFinished.
 */
#include "tools/RefreshDialog.h"

#include "project/KeptSource.h"
#include "project/ProjectSet.h"
#include "ui/LogView.h"
#include "ui/QtText.h"
#include "ui/UiSeam.h"
#include "platform/Texts.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// Turns the typed days into OlderThanSeconds: 7 days gives 604800 seconds.
constexpr long long kSecondsPerDay = 24 * 60 * 60;

}  // namespace

std::string RefreshRunText(const RefreshRun& run) {
  std::string text;
  // Puts a newline only between lines, so the text has no leading newline and stays empty when no
  // case applies.
  const auto line = [&text](const std::string& l) { text += (text.empty() ? "" : "\n") + l; };
  // The counts line appears only once at least one project was refreshed.
  if (run.Refreshed > 0) line(RefreshSummaryLine(run.Total));
  if (!run.Total.Tally.NoAnswer.empty()) line(run.Total.Tally.NoAnswer);
  if (run.SetStopped) line(Tr("ProjectRuns", kRefreshSetStopped));
  for (const std::string& problem : run.Problems) line(S(QTr("RefreshDialog", "無法更新: %1").arg(U(problem))));
  // Projects neither refreshed nor failed, e.g. 5 projects, 2 refreshed, 1 problem: 2 not reached.
  const int notReached = run.Projects - run.Refreshed - int(run.Problems.size());
  if (notReached > 0) line(S(QTr("RefreshDialog", "另有 %1 個專案未更新.").arg(notReached)));
  return text;
}

RefreshDialog::RefreshDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : RunLogDialog(QTr("RefreshDialog", "更新專案"), parent), seam_(seam), settings_(settings) {
  pathLabel_ = new QLabel(this);
  pathLabel_->setWordWrap(true);
  ageEdit_ = new QLineEdit(this);
  // At the validator's top, 1000000 days times kSecondsPerDay is 8.64e10, well within long long.
  ageEdit_->setValidator(new QIntValidator(0, 1000000, ageEdit_));
  ageEdit_->setMaximumWidth(80);
  ageEdit_->setToolTip(QTr("RefreshDialog", "空白: 更新所有圖塊"));
  startButton_ = new QPushButton(QTr("RefreshDialog", "開始更新"), this);
  connect(startButton_, &QPushButton::clicked, this, [this] { Start(); });
  auto* age = new QHBoxLayout;
  age->addWidget(new QLabel(QTr("RefreshDialog", "只更新超過"), this));
  age->addWidget(ageEdit_);
  age->addWidget(new QLabel(QTr("RefreshDialog", "天的圖塊"), this));
  age->addStretch();
  age->addWidget(startButton_);
  Rows()->addWidget(pathLabel_);
  Rows()->addLayout(age);
}

RefreshDialog::~RefreshDialog() { task_.Stop(); }

void RefreshDialog::Open(const std::string& path) {
  // Any run under way is stopped before path_ changes; the controls are reset here directly.
  task_.Stop();
  path_ = path;
  pathLabel_->setText((IsSetFile(path) ? QTr("RefreshDialog", "專案組: %1") : QTr("RefreshDialog", "專案: %1")).arg(U(path)));
  logView()->Clear();
  resultLabel()->clear();
  stopButton()->setEnabled(false);
  startButton_->setEnabled(true);
  ageEdit_->setEnabled(true);
  show();
  raise();
}

void RefreshDialog::Start() {
  // Repeated clicks during a run and a call before Open set a path do nothing.
  if (task_.Active() || path_.empty()) return;
  std::vector<std::string> paths{path_};
  // A set that cannot be read is reported on the result line and in a box, and nothing starts.
  if (IsSetFile(path_)) {
    const Result<ProjectSet> set = ReadProjectSet(path_);
    if (!set) {
      resultLabel()->setText(QTr("RefreshDialog", "無法更新: %1").arg(U(set.error().Message)));
      seam_.ShowMessage(this, QTr("RefreshDialog", "無法更新: %1").arg(U(set.error().Message)));
      return;
    }
    paths = set->ProjectPaths;
  }
  // Each project's own source, whatever is chosen now.
  std::vector<std::pair<std::string, WorkerConfig>> projects;
  for (const std::string& p : paths) projects.emplace_back(p, ProjectWorkerConfig(p, settings_));
  RefreshOptions options;
  // Blank text gives toLongLong 0, so OlderThanSeconds is 0, the header's "none: every tile".
  options.OlderThanSeconds = ageEdit_->text().trimmed().toLongLong() * kSecondsPerDay;
  const ReportFn report = BeginLines(QTr("RefreshDialog", "更新中: %1").arg(U(path_)));
  // Stay disabled until Finished or AbandonRun enables them again.
  startButton_->setEnabled(false);
  ageEdit_->setEnabled(false);
  // Points into task_, which the destructor stops before the window goes.
  const std::atomic<bool>* stop = &task_.CancelFlag();
  // Runs on the refresh's thread; the window joins it before it goes.
  const RefreshProgressFn progress = [this](const std::string& path, long long done, long long due) {
    QMetaObject::invokeMethod(this, [this, path, done, due] {
      // A late update after the run ended must not overwrite the result line.
      if (task_.Active())
        resultLabel()->setText(QTr("RefreshDialog", "更新中: %1: %2 / %3").arg(U(path), QString::number(done), QString::number(due)));
    }, Qt::QueuedConnection);
  };
  // The job holds copies only; Finished is its completion handler.
  task_.Start([projects, options, stop, report, progress] {
    return RefreshProjects(projects, options, stop, report, progress);
  }, [this](const RefreshRun& run) { Finished(run); });
}

void RefreshDialog::Finished(const RefreshRun& run) {
  // Remaining queued log lines appear before the result text.
  EndLines();
  startButton_->setEnabled(true);
  ageEdit_->setEnabled(true);
  resultLabel()->setText(U(RefreshRunText(run)));
  // Only what needs the user's eye gets a box: the counts stay in the window.
  if (!run.Total.Tally.NoAnswer.empty()) seam_.ShowMessage(this, U(run.Total.Tally.NoAnswer));
  for (const std::string& problem : run.Problems) seam_.ShowMessage(this, QTr("RefreshDialog", "無法更新: %1").arg(U(problem)));
  if (OnFinished) OnFinished(run.Total);
}

void RefreshDialog::AbandonRun() {
  task_.Stop();
  startButton_->setEnabled(true);
  ageEdit_->setEnabled(true);
  RefreshResult stopped;
  stopped.Tally.Stopped = true;
  if (OnFinished) OnFinished(stopped);
}

}  // namespace quorvane
