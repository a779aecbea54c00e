#pragma once
#include "settings/AppSettings.h"
#include "facts/TileFactsWriter.h"
#include "job/JobOutcome.h"
#include "job/StartPlan.h"
#include "project/JobFields.h"
#include "project/JobLog.h"
#include "project/JobNames.h"
#include "project/JobParams.h"
#include "run/WorkerPool.h"
#include "run/RunTally.h"
#include "run/WorkerLines.h"
#include "platform/FolderLock.h"
#include "settings/TileSource.h"
#include "workers/TileDonor.h"
#include "workers/TileFeed.h"
#include "workers/TransportWatch.h"

#include <functional>
#include <memory>

#include <QTimer>
#include <string>
#include <vector>

namespace quorvane {

class BadTileFeed;
class SharedTiles;

// What the controller needs of the window that drives it (or of a headless runner).
class JobView {
public:
  virtual ~JobView() = default;
  virtual JobFields Fields() const = 0;
  // The shape of a new job's area when it is not the rectangle of the fields (which then
  // hold the shape's bounding box); nullptr for a rectangle.
  virtual std::shared_ptr<const AreaShape> Shape() const { return nullptr; }
  // A modal message box with one fixed text.
  virtual void ShowMessage(const std::string& text) = 0;
  // The platform's error box for an error that a step did not handle.
  virtual void ShowError(const std::string& message) = 0;
  // A Yes/No question before something that cannot be taken back; true goes on. Without a
  // person to ask (a script), it goes on.
  virtual bool Confirm(const std::string& question) {
    (void)question;
    return true;
  }
  // The caption or the result labels changed.
  virtual void StateChanged() = 0;
  // A press that started nothing (see PressOutcome), before Press returns: its box, if any.
  virtual void NotStarted(const PressOutcome& outcome) {
    if (!outcome.Message.empty()) ShowMessage(outcome.Message);
  }
  // The box at the end of a run (kJobDone, kJobStopped, a source that did not answer, the
  // counts, kJobNotSaved): end.Text().
  virtual void ShowEnd(const RunEnd& end) { ShowMessage(end.Text()); }
};

// Told of the controller's steps as they happen: for whoever measures them (the job
// benchmark) or runs a job without a window (the command line).
class JobObserver {
public:
  virtual ~JobObserver() = default;
  virtual void JobStarted() {}
  virtual void TickStarted() {}
  // Every line the log gains, as it is added.
  virtual void LineAdded(const std::string& line) { (void)line; }
  // A line worth showing at once where nobody reads the log: what stopped a worker or the
  // run (an error, a refusal, a source given up), a tile the service does not have, a save
  // that failed. It was added to the log too.
  virtual void Alerted(const std::string& line) { (void)line; }
  // Worker k (1-based) ended on an error (a tile that could not be stored, say).
  virtual void WorkerFailed(int k) { (void)k; }
  // lines: the log's lines after the save.
  virtual void LogSaved(long long lines, double seconds) {
    (void)lines;
    (void)seconds;
  }
  // The run has finished (just before the box at its end): what it did, and whether the
  // log and the progress were saved.
  virtual void Finished(const RunTally& tally, bool saved) {
    (void)tally;
    (void)saved;
  }
};

inline constexpr const char* kDownloadCaption = "  下載  ";
inline constexpr const char* kStopCaption = "停止";
// The Download/Stop command and the job timer. (The box at the end says more than the
// bare kJobDone when tiles were left or blank: see CompletionMessage.)
//
// Idle --press, every check passed--> Running --press--> Stopping
// Running/Stopping --tick sees RunningCount 0--> Finishing --same tick--> Idle
//
// A press first reloads the proxy settings and the pause, then starts (Idle) or stops.
// A start reads what it knows and plans (PlanStart: refuse, new, resume, fill, another
// thread count, and the questions), then opens the run: takes the tile folder's lock, asks,
// writes the list file and a new project file (a new job), creates the tile folder, writes
// the log header (or continues the old log), creates the workers in slot order and starts
// the timer. A press that started nothing tells the view (NotStarted) and returns why. Every fourth tick
// saves each worker's progress into the project file and appends the log's new lines to
// the log file. The
// tick that finds no worker running stops the timer, appends the completion lines, saves
// the log and the progress a last time, destroys the workers, restores the Download
// caption and says "下載完成!". A stop only asks the workers to end; the timer finishes.
// Workers reach this object only through the thread table's queue, delivered on this
// thread, so nothing here needs a lock.
class JobController {
public:
  enum class State { Idle, Running, Stopping, Finishing };

  JobController(AppSettings& settings, JobView& view, int tickMs = 1000);
  ~JobController();  // ends running workers first (serving their last calls)
  JobController(const JobController&) = delete;
  JobController& operator=(const JobController&) = delete;

  // The command. Errors that a step does not handle (a zoom that is not a number, a
  // project or list file that cannot be written) leave it; the caller shows them.
  PressOutcome Press();
  // The timer handler; errors are shown through the view and the job goes on.
  void Tick();

  State state() const { return state_; }
  std::string Caption() const { return state_ == State::Idle ? kDownloadCaption : kStopCaption; }
  const std::string& RangeText() const { return rangeText_; }  // the tile range label
  const std::string& CountText() const { return countText_; }  // the tile count label
  const JobLog& Log() const { return log_; }
  // SavePath + LogFileName of the latest start that set them; "" before any start.
  std::string LogFilePath() const { return savePath_.empty() ? "" : savePath_ + names_.LogFileName; }
  const JobNames& Names() const { return names_; }
  bool Resumed() const { return resumed_; }
  // The latest start fetched the bad tiles of a finished project instead of walking it.
  bool Filling() const { return filling_; }
  // The source of the latest start, its name and whether it is the project's own.
  const TileSource& RunSourceUsed() const { return runSource_; }
  const std::string& RunSourceName() const { return runSourceName_; }
  const WorkerPool& Threads() const { return threads_; }
  // The tiles of the latest start, and how many of them are finished (its workers' shares up
  // to where each has come, what a resume skipped included); after the finish, LastRun().Done.
  long long TileCount() const { return tileCount_; }
  long long TilesDone() const;
  // Tiles of this run whose fetch failed so far (the blank picture stood in for them).
  long long BlankCount() const { return run_.Failed - run_.Kept; }
  // What the latest finished run did (see RunTally).
  const RunTally& LastRun() const { return lastRun_; }
  int TimerTicks() const { return ticks_; }
  bool TimerActive() const { return timer_.isActive(); }
  // A line of the user's own (a source chosen meanwhile) in the running job's log.
  void AddNote(const std::string& line) { AddLine(line); }
  // Not owned; nullptr for none.
  void SetObserver(JobObserver* observer) { observer_ = observer; }
  // How the workers' events are worded in the log (WorkerEventLines by default).
  using LineFormat = std::function<std::vector<std::string>(const WorkerEvent&)>;
  void SetLineFormat(LineFormat format) {
    format_ = std::move(format);
    ownFormat_ = false;
  }

private:
  PressOutcome Start();
  // Acts on a plan that was not refused: the lock, the questions, the files, the bad tiles
  // of a filling run; then Launch.
  PressOutcome OpenRun(const JobFields& f, const StartPlan& plan);
  // The run's state, log and labels, the timer and the workers.
  void Launch(const JobFields& f, const PreparedJob& job, const ResumeTable& resume);
  void Stop();
  void Finish();
  void SaveProgressNow();
  void WriteHeader(const JobFields& f, const PreparedJob& job);
  // The bad tiles of the project for a filling run; false when there is none.
  bool FindTilesToFill(const PreparedJob& job);
  // The other projects of the folder that hold tiles of this one's source and zoom, searched
  // by the first worker that asks (SayDonors says them in the log once that is done).
  std::shared_ptr<TileDonor> FindTileDonors(const std::string& projectPath, int zoom);
  void SayDonors();
  void ContinueLog();
  void AddLine(const std::string& line);
  // line goes into the log; shown (line when empty) to the observer.
  void Alert(const std::string& line, const std::string& shown = "");
  void OnWorkerEvent(const WorkerEvent& e);
  void SaveLog();
  // The run's tile facts writer (null when the database cannot be opened: said in the log).
  std::shared_ptr<TileFactsWriter> OpenFacts(int zoom);
  // Says once in the log that the facts are no longer written.
  void SayFactsProblem();
  void CloseFacts();

  AppSettings& settings_;
  JobView& view_;
  JobLog log_;
  WorkerPool threads_;
  QTimer timer_;
  FolderLock tileFolderLock_;  // held from a start to its finish
  State state_ = State::Idle;
  std::string savePath_;
  JobNames names_;
  bool resumed_ = false;
  bool filling_ = false;
  bool leftTilesFit_ = true;  // see LeftTilesFit: false skips no tile found on disk
  bool tilesOnDisk_ = true;   // the tile folder was there before the start
  bool stopPressed_ = false;
  long long fillFound_ = 0;
  std::shared_ptr<BadTileFeed> feed_;  // the tiles a filling run fetches
  std::shared_ptr<TransportWatch> watch_;
  // The facts of the tiles this run stores, written on the writer's own thread.
  std::shared_ptr<TileFactsWriter> facts_;
  std::shared_ptr<SharedTiles> sharing_;  // until its donors are said
  bool factsProblemSaid_ = false;
  TileSource runSource_;
  std::string runSourceName_;
  TileRange range_;
  std::shared_ptr<const TileCoverage> coverage_;  // the latest start's shape; null: a rectangle
  int threadCount_ = 0;
  int ticks_ = 0;
  bool inTick_ = false;
  std::string rangeText_, countText_;
  long long tileCount_ = 0;
  RunTally run_;
  RunTally lastRun_;
  LineFormat format_;
  bool ownFormat_ = true;  // format_ is WorkerEventLines: alerts are shown in their translation
  JobObserver* observer_ = nullptr;
};

}  // namespace quorvane
