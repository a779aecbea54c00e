// A project's run in the console: the window's controller behind a view of lines.
#include "ConsoleJob.h"
#include "platform/Texts.h"
#include "CliShared.h"

#include "job/JobController.h"
#include "job/JobProgress.h"
#include "project/ProjectFile.h"
#include "project/ProjectOpen.h"
#include "job/SetRun.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sstream>

namespace quorvane {

// The window's controller behind a view of lines.
class ConsoleJob : public JobView, public JobObserver {
public:
  ConsoleJob(const AppSettings& settings, JobFields fields, CliIo& io)
      : settings_(settings), fields_(std::move(fields)), io_(io), controller_(settings_, *this) {
    controller_.SetObserver(this);
  }

  // The Download press: true when a run started (Conclude then follows it to its end).
  bool Begin() {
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
    if (controller_.state() == JobController::State::Idle) return false;
    ran_ = true;
    startDone_ = controller_.TilesDone();
    return true;
  }

  // Until every worker of the run has ended, its end not written yet (a stop goes on to
  // the end).
  void AwaitWorkers() {
    if (ran_) Loop(true);
  }

  // The workers ended by themselves: none was refused, none failed, the source answered
  // and nobody stopped them. A set goes on after such a run unless its end cannot be saved.
  bool EndedCleanly() const {
    if (!ran_ || done_ || stopping_ || failed_ || controller_.state() != JobController::State::Running) return false;
    const WorkerPool& pool = controller_.Threads();
    if (pool.RunningCount() != 0) return false;
    const RunTally t = pool.Tally();
    const auto& watch = pool.Config().Watch;
    return t.Refused == 0 && t.WorkerErrors == 0 && !(watch && watch->Tripped());
  }

  // Stops the run as a Ctrl+C does.
  void Stop() {
    if (ran_ && !done_ && !stopping_ && controller_.state() == JobController::State::Running) {
      stopping_ = true;
      controller_.Press();
    }
  }

  // The run to its end: the exit status of the project.
  int Conclude() {
    if (!ran_) return failed_ ? kExitError : kExitComplete;
    Loop(false);
    ShowProgress(true);
    const RunTally& t = controller_.LastRun();
    Out() << ShownRunSummaryLine(t) << "\n";
    return RunExitStatus(t, stopping_, failed_);
  }

  // What it prints is kept back until Release: another project's end is still being said.
  void Hold() { held_ = true; }
  void Release() {
    held_ = false;
    io_.out << heldOut_.str();
    io_.err << heldErr_.str();
    io_.out.flush();
    io_.err.flush();
    heldOut_.str("");
    heldErr_.str("");
  }
  std::ostream& Out() { return held_ ? heldOut_ : io_.out; }
  std::ostream& Err() { return held_ ? heldErr_ : io_.err; }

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
  void ShowError(const std::string& message) override {
    Print(QTr("ConsoleJob", "錯誤: %1").arg(QString::fromStdString(message)).toStdString());
  }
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
  // The event loop until the run has finished, or (workersOnly) until its workers have all
  // ended unstopped.
  void Loop(bool workersOnly) {
    QEventLoop loop;
    loop_ = &loop;
    bool quit = false;
    QTimer interrupts;
    const auto poll = [&] {
      if (io_.stop.load() && !stopping_ && controller_.state() == JobController::State::Running) {
        stopping_ = true;
        controller_.Press();  // Stop: the workers end, the finish saves and says so
      }
      // Nobody watches a window here: the job finishes as soon as its last worker has
      // ended rather than at the next second's tick (a script waits for it).
      if (controller_.state() != JobController::State::Idle && controller_.Threads().RunningCount() == 0) {
        if (workersOnly && !stopping_) {
          quit = true;
          loop.quit();
        } else {
          controller_.Tick();
        }
      }
      // Often once a worker has ended: a set's next project waits for this one's last worker
      // to be seen. Until then a tenth of a second does for Ctrl+C.
      const bool ending = controller_.state() == JobController::State::Running &&
                          controller_.Threads().RunningCount() < controller_.Threads().Size();
      interrupts.setInterval(ending ? 5 : 100);
    };
    QObject::connect(&interrupts, &QTimer::timeout, poll);
    interrupts.start();
    poll();
    if (!done_ && !quit) loop.exec();
    loop_ = nullptr;
  }

  void Print(const std::string& line) {
    if (shown_) Err() << "\r\033[K";
    Err() << line << "\n";
    shown_ = false;
  }
  void ShowProgress(bool last) {
    // Held: the set's count still stands at the project before.
    if (held_) return;
    const long long done = controller_.TilesDone();
    const double seconds = double(clock_.elapsed()) / 1000.0;
    const double measured = seconds > 0.5 ? double(done - startDone_) / seconds : 0;
    const double perSecond = ExpectedRate(measured, controller_.RunSourceUsed().RequestsPerSecond());
    const std::string text =
        set_ ? ProgressText(set_->Name, set_->Set->Done(controller_.TileCount() - done), set_->Set->Total(), perSecond,
                            set_->BlankBefore + controller_.BlankCount())
             : ProgressText(fields_.Project, done, controller_.TileCount(), perSecond, controller_.BlankCount());
    if (io_.terminal) {
      Err() << "\r\033[K" << text;
      shown_ = true;
      if (last) {
        Err() << "\n";
        shown_ = false;
      }
    } else if (last || clock_.elapsed() - lastPlain_ >= 5000) {
      lastPlain_ = clock_.elapsed();
      Err() << text << "\n";
    }
    Err().flush();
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
  bool held_ = false;
  std::ostringstream heldOut_, heldErr_;
};


ProjectRun::ProjectRun(std::string path, const AppSettings& settings, CliIo& io, const SetLine* set)
    : path_(std::move(path)), settings_(settings), io_(io), set_(set) {}

ProjectRun::~ProjectRun() = default;

bool ProjectRun::Start() {
  const Result<ProjectInfo> opening = OpenProject(path_);
  if (!opening) {
    const std::string line = path_ + ": " + opening.error().Message + "\n";
    if (held_) heldErr_ += line;
    else io_.err << line;
    code_ = kExitError;
    return false;
  }
  job_ = std::make_unique<ConsoleJob>(settings_, ReadProjectFields(path_, settings_.DefaultZoom, settings_.DefaultThreadCount), io_);
  job_->ShowAsPartOf(set_);
  if (held_) job_->Hold();
  job_->Out() << path_ << "\n";
  job_->Out().flush();
  try {
    if (job_->Begin()) return true;
    code_ = job_->Conclude();
  } catch (const std::exception& e) {
    // What a step did not handle, as the window's error box would show it.
    job_->Err() << ShownError(e) << "\n";
    code_ = kExitError;
  }
  concluded_ = true;
  return false;
}

void ProjectRun::AwaitWorkers() {
  if (!job_ || concluded_) return;
  try {
    job_->AwaitWorkers();
  } catch (const std::exception& e) {
    job_->Err() << ShownError(e) << "\n";
    code_ = kExitError;
    concluded_ = true;
  }
}

bool ProjectRun::EndedCleanly() const { return job_ && !concluded_ && job_->EndedCleanly(); }

void ProjectRun::Hold() {
  held_ = true;
  if (job_) job_->Hold();
}

void ProjectRun::Release() {
  held_ = false;
  io_.err << heldErr_;
  heldErr_.clear();
  if (job_) job_->Release();
}

int ProjectRun::Conclude(long long* blanks, MemberEnd* end) {
  if (job_ && !concluded_) {
    try {
      code_ = job_->Conclude();
    } catch (const std::exception& e) {
      job_->Err() << ShownError(e) << "\n";
      code_ = kExitError;
    }
    concluded_ = true;
  }
  if (job_) {
    if (blanks) *blanks += job_->BlankCount();
    if (end) *end = job_->End(code_);
  }
  return code_;
}

int RunOneProject(const std::string& path, const AppSettings& settings, CliIo& io, const SetLine* set,
                  long long* blanks, MemberEnd* end) {
  ProjectRun run(path, settings, io, set);
  run.Start();
  return run.Conclude(blanks, end);
}

}  // namespace quorvane
