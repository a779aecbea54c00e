#include "tools/RepairDialog.h"

#include "ui/QtText.h"
#include "job/KeptSource.h"

#include "ui/LogView.h"
#include "ui/UiSeam.h"
#include "workers/EventQueue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// The dialog shows the newest lines only; the whole block is in the project's log file.
constexpr size_t kShownLines = 10000;

}  // namespace

RepairDialog::RepairDialog(UiSeam& seam, const AppSettings& settings, QWidget* parent)
    : QDialog(parent), seam_(seam), settings_(settings) {
  setWindowTitle(QString::fromUtf8("修復專案"));
  setWindowModality(Qt::WindowModal);
  logView_ = new LogView(kShownLines, this);
  logView_->setMinimumSize(640, 320);
  resultLabel_ = new QLabel(this);
  resultLabel_->setWordWrap(true);
  stopButton_ = new QPushButton(QString::fromUtf8("停止"), this);
  closeButton_ = new QPushButton(QString::fromUtf8("關閉"), this);
  connect(stopButton_, &QPushButton::clicked, this, [this] { stop(); });
  connect(closeButton_, &QPushButton::clicked, this, [this] { reject(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(stopButton_);
  buttons->addWidget(closeButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(logView_);
  layout->addWidget(resultLabel_);
  layout->addLayout(buttons);
  stopButton_->setEnabled(false);
}

RepairDialog::~RepairDialog() { task_.Stop(); }

void RepairDialog::Start(const std::string& projectPath) {
  task_.Stop();
  // Lines of an earlier repair still queued go with their queue.
  events_ = std::make_unique<EventQueue<std::string>>(
      [this](const std::string& line) { logView_->Append({U(line)}); });
  logView_->Clear();
  resultLabel_->setText(QString::fromUtf8("修復中: ") + U(projectPath));
  stopButton_->setEnabled(true);
  show();
  raise();
  EventQueue<std::string>* events = events_.get();
  // The project's own source, whatever is chosen now.
  const WorkerConfig config = ProjectWorkerConfig(projectPath, settings_);
  const std::atomic<bool>* stop = &task_.CancelFlag();
  task_.Start(
      [projectPath, config, stop, events] {
        return RepairProject(projectPath, config, stop,
                             [events](const std::string& line) { events->Post(line); });
      },
      [this](const Result<RepairResult>& r) { Finished(r); });
}

void RepairDialog::stop() {
  task_.Cancel();
  stopButton_->setEnabled(false);
}

void RepairDialog::Finished(const Result<RepairResult>& result) {
  events_->Deliver();
  stopButton_->setEnabled(false);
  if (!result) {
    resultLabel_->setText(QString::fromUtf8("無法修復: ") + U(result.error().Message));
    seam_.ShowMessage(this, QString::fromUtf8("無法修復: ") + U(result.error().Message));
  } else {
    resultLabel_->setText(U(RepairSummaryLine(*result)));
    if (!result->NoAnswer.empty()) seam_.ShowMessage(this, U(result->NoAnswer));
  }
  if (OnFinished) OnFinished(result ? *result : RepairResult{});
}

void RepairDialog::done(int result) {
  // A repair ends with its dialog; what it fetched so far stays.
  if (task_.Active()) {
    task_.Stop();
    if (events_) events_->Discard();
    stopButton_->setEnabled(false);
    // What it fetched so far is there: the owner looks again all the same.
    RepairResult stopped;
    stopped.Stopped = true;
    if (OnFinished) OnFinished(stopped);
  }
  QDialog::done(result);
}

}  // namespace quorvane
