// A project's run in the console: the window's controller behind a view of lines.
#include "ConsoleJob.h"
#include "CliShared.h"

#include "job/JobController.h"
#include "job/JobProgress.h"
#include "project/ProjectFile.h"
#include "project/ProjectOpen.h"
#include "job/SetRun.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace quorvane {

namespace {

class ConsoleJob : public JobView, public JobObserver {
public:
  ConsoleJob(const AppSettings& settings, JobFields fields, CliIo& io)
      : settings_(settings), fields_(std::move(fields)), io_(io), controller_(settings_, *this) {
    controller_.SetObserver(this);
  }

  // One Download press until the job has finished: the exit status of the project.
  int Run() {
    clock_.start();
    try {
      // A check that refused the start, or the folder busy: the window's box, here a line
      // (NotStarted), and an error. Nothing to fetch is no error.
      const PressOutcome pressed = controller_.Press();
      nothingToFetch_ = pressed.What == PressOutcome::Kind::NothingToFetch;
      if (pressed.Failed()) failed_ = true;
    } catch (const std::exception& e) {
      // What the window shows in its error box; workers already going still finish.
      Print(ShownError(e));
      failed_ = true;
    }
    if (controller_.state() == JobController::State::Idle) return failed_ ? kExitError : kExitComplete;
    ran_ = true;
    startDone_ = controller_.TilesDone();
    QEventLoop loop;
    loop_ = &loop;
    QTimer interrupts;
    interrupts.setInterval(100);
    QObject::connect(&interrupts, &QTimer::timeout, [this] {
      if (io_.stop.load() && !stopping_ &&
          controller_.state() == JobController::State::Running) {
        stopping_ = true;
        controller_.Press();  // Stop: the workers end, the finish saves and says so
      }
      // Nobody watches a window here: the job finishes as soon as its last worker has
      // ended rather than at the next second's tick (a script waits for it).
      if (controller_.state() != JobController::State::Idle && controller_.Threads().RunningCount() == 0)
        controller_.Tick();
    });
    interrupts.start();
    if (!done_) loop.exec();
    loop_ = nullptr;
    ShowProgress(true);
    const RunTally& t = controller_.LastRun();
    io_.out << RunSummaryLine(t) << "\n";
    return RunExitStatus(t, stopping_, failed_);
  }

  // JobView
  JobFields Fields() const override { return fields_; }
  void ShowEnd(const RunEnd& end) override {
    if (!end.Saved) {
      Print(end.Text());
    } else if (end.Tally.Filling && end.Tally.NoAnswer.empty()) {
      // How many of the project's missing tiles this run fetched.
      Print(CompletionParts(end.Tally).Counts);
    }
    // A source that did not answer: its stop message was printed when the log got it, as
    // every line that stops a run is.
    done_ = true;
    if (loop_) loop_->quit();
  }
  void ShowMessage(const std::string& text) override { Print(text); }
  void ShowError(const std::string& message) override { Print("錯誤: " + message); }
  void StateChanged() override {}

  void ShowAsPartOf(const SetLine* set) { set_ = set; }
  long long BlankCount() const { return controller_.BlankCount(); }
  // How the run ended, as a set reads it.
  MemberEnd End(int code) const {
    MemberEnd end;
    end.Ran = ran_;
    end.NothingToFetch = !ran_ && nothingToFetch_ && code == kExitComplete;
    end.Saved = saved_;
    if (ran_) end.Run = controller_.LastRun();
    return end;
  }

  // JobObserver
  void TickStarted() override { ShowProgress(false); }
  // What stops a worker is worth seeing at once; the rest is in the log file.
  void Alerted(const std::string& line) override { Print(line); }
  void WorkerFailed(int) override { failed_ = true; }
  void Finished(const RunTally& tally, bool saved) override {
    saved_ = saved;
    if (!saved || !tally.NoAnswer.empty()) failed_ = true;
  }

private:
  void Print(const std::string& line) {
    if (shown_) io_.err << "\r\033[K";
    io_.err << line << "\n";
    shown_ = false;
  }
  void ShowProgress(bool last) {
    const long long done = controller_.TilesDone();
    const double seconds = double(clock_.elapsed()) / 1000.0;
    const double measured = seconds > 0.5 ? double(done - startDone_) / seconds : 0;
    const double perSecond = ExpectedRate(measured, controller_.RunSourceUsed().RequestsPerSecond());
    const std::string text =
        set_ ? ProgressText(set_->Name, set_->Set->Done(controller_.TileCount() - done), set_->Set->Total(), perSecond,
                            set_->BlankBefore + controller_.BlankCount())
             : ProgressText(fields_.Project, done, controller_.TileCount(), perSecond, controller_.BlankCount());
    if (io_.terminal) {
      io_.err << "\r\033[K" << text;
      shown_ = true;
      if (last) {
        io_.err << "\n";
        shown_ = false;
      }
    } else if (last || clock_.elapsed() - lastPlain_ >= 5000) {
      lastPlain_ = clock_.elapsed();
      io_.err << text << "\n";
    }
    io_.err.flush();
  }

  AppSettings settings_;
  JobFields fields_;
  CliIo& io_;
  JobController controller_;
  QEventLoop* loop_ = nullptr;
  QElapsedTimer clock_;
  qint64 lastPlain_ = 0;
  long long startDone_ = 0;
  bool done_ = false, failed_ = false, saved_ = true, stopping_ = false, shown_ = false, ran_ = false,
       nothingToFetch_ = false;
  const SetLine* set_ = nullptr;
};

}  // namespace

int RunOneProject(const std::string& path, const AppSettings& settings, CliIo& io, const SetLine* set,
                  long long* blanks, MemberEnd* end) {
  const Result<ProjectInfo> opening = OpenProject(path);
  if (!opening) {
    io.err << path << ": " << opening.error().Message << "\n";
    return kExitError;
  }
  io.out << path << "\n";
  io.out.flush();
  ConsoleJob job(settings, ReadProjectFields(path, settings.DefaultZoom, settings.DefaultThreadCount), io);
  job.ShowAsPartOf(set);
  int code;
  try {
    code = job.Run();
  } catch (const std::exception& e) {
    // What a step did not handle, as the window's error box would show it.
    io.err << ShownError(e) << "\n";
    code = kExitError;
  }
  if (blanks) *blanks += job.BlankCount();
  if (end) *end = job.End(code);
  return code;
}

}  // namespace quorvane
