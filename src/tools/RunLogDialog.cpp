#include "tools/RunLogDialog.h"

#include "ui/LogView.h"
#include "ui/QtText.h"
#include "workers/EventQueue.h"
#include "platform/Texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// The window shows the newest lines only; the whole block is in the project's log file.
constexpr size_t kShownLines = 10000;

}  // namespace

RunLogDialog::RunLogDialog(const QString& title, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  setWindowModality(Qt::WindowModal);
  logView_ = new LogView(kShownLines, this);
  logView_->setMinimumSize(640, 320);
  resultLabel_ = new QLabel(this);
  resultLabel_->setWordWrap(true);
  stopButton_ = new QPushButton(QTr("RunLogDialog", "停止"), this);
  closeButton_ = new QPushButton(QTr("RunLogDialog", "關閉"), this);
  connect(stopButton_, &QPushButton::clicked, this, [this] { stop(); });
  connect(closeButton_, &QPushButton::clicked, this, [this] { reject(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(stopButton_);
  buttons->addWidget(closeButton_);
  rows_ = new QVBoxLayout;
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(rows_);
  layout->addWidget(logView_);
  layout->addWidget(resultLabel_);
  layout->addLayout(buttons);
  stopButton_->setEnabled(false);
}

RunLogDialog::~RunLogDialog() = default;

ReportFn RunLogDialog::BeginLines(const QString& status) {
  // Lines of an earlier run still queued go with their queue.
  events_ = std::make_unique<EventQueue<std::string>>(
      [this](const std::string& line) { logView_->Append({U(line)}); });
  logView_->Clear();
  resultLabel_->setText(status);
  stopButton_->setEnabled(true);
  EventQueue<std::string>* events = events_.get();
  return [events](const std::string& line) { events->Post(line); };
}

void RunLogDialog::EndLines() {
  if (events_) events_->Deliver();
  stopButton_->setEnabled(false);
}

void RunLogDialog::stop() {
  CancelRun();
  stopButton_->setEnabled(false);
}

void RunLogDialog::done(int result) {
  // A run ends with its window; what it did so far stays.
  if (Running()) {
    AbandonRun();
    if (events_) events_->Discard();
    stopButton_->setEnabled(false);
  }
  QDialog::done(result);
}

}  // namespace quorvane
