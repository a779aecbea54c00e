#pragma once
#include "upkeep/ProjectRepair.h"

#include <QDialog>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvane {

class LogView;
template <class T>
class EventQueue;

// The frame of a window that runs work on a project in the background (a repair, a
// refresh): the lines of its log block as they come, a result line, Stop and Close. Closing
// it ends the run. Window-modal over its parent, so no job starts on the project meanwhile.
class RunLogDialog : public QDialog {
public:
  ~RunLogDialog() override;

  virtual bool Running() const = 0;
  // Asks the run to stop (it ends by itself and says so).
  void stop();
  void done(int result) override;

  LogView* logView() const { return logView_; }
  QLabel* resultLabel() const { return resultLabel_; }
  QPushButton* stopButton() const { return stopButton_; }
  QPushButton* closeButton() const { return closeButton_; }

protected:
  RunLogDialog(const QString& title, QWidget* parent);

  // Where a window adds rows of its own above the log.
  QVBoxLayout* Rows() const { return rows_; }
  // For a run about to start (the one before it joined): the view emptied, the result line
  // set to status, Stop enabled. The answer takes the run's lines from any thread.
  ReportFn BeginLines(const QString& status);
  // The run has ended: its last lines shown, Stop disabled.
  void EndLines();

  // Raise the run's stop flag.
  virtual void CancelRun() = 0;
  // The window closes in the middle of a run: stop and join it, and tell the owner.
  virtual void AbandonRun() = 0;

private:
  LogView* logView_;
  QLabel* resultLabel_;
  QPushButton *stopButton_, *closeButton_;
  QVBoxLayout* rows_;
  std::unique_ptr<EventQueue<std::string>> events_;
};

}  // namespace quorvane
