/*
 * Runs download workers over a project's range for a caller with no event loop. Start creates and
 * starts them one by one. Report, on each worker's thread, counts each event, writes its lines
 * into the BlockLog under the host's mutex, and wakes Wait on every end. Wait polls until the
 * ended count reaches the number of workers, quits them once when stop is raised, then destroys
 * them. The BlockLog members are defined here as well, with the same bodies.
 */
#include "run/FedWorkers.h"

#include "platform/Errors.h"
#include "platform/TextFile.h"

#include <chrono>

namespace quorvane {

BlockLog::BlockLog(std::string path, ReportFn report) : path_(std::move(path)), report_(std::move(report)) {
  ClearStaleSaves(path_);
  log_.ContinueFile(path_);
}

void BlockLog::Add(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.Add(line);
  if (report_) report_(line);
}

void BlockLog::Begin(const std::string& title) {
  Add(std::string(44, '-'));
  Add(title);
  Add("現在時間:" + NowText());
}

Result<void> BlockLog::Save() {
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.SaveToFile(path_);
  } catch (const Exception& e) {
    return Problem{e.Detailed()};
  }
  return {};
}

Result<void> BlockLog::End(const std::string& lastLine) {
  Add(lastLine);
  Add("現在時間:" + NowText());
  return Save();
}

FedWorkerHost::FedWorkerHost(WorkerConfig config, BlockLog& log, LineStyle style)
    : config_(std::move(config)), log_(log), style_(style) {}

// Clearing destroys each DownloadWorker, which the header says joins its thread.
FedWorkerHost::~FedWorkerHost() { workers_.clear(); }

void FedWorkerHost::Report(WorkerEvent e) {
  std::lock_guard<std::mutex> lock(mutex_);
  CountEvent(tally_, e);
  for (const std::string& line : WorkerEventLines(e, style_)) log_.Add(line);
  // Only Ended events move the count Wait compares against the number of workers.
  if (e.As<event::Ended>()) {
    ++ended_;
    endings_.notify_all();
  }
}

std::string FedWorkerHost::Start(int count, const ProjectInfo& project) {
  for (int i = 0; i < count; ++i) {
    // Made first, started after: a thread that cannot be started leaves a whole object.
    workers_.push_back(std::make_unique<DownloadWorker>(
        *this, true, project.Range.MinX, project.Range.MaxX, project.Range.MinY, project.Range.MaxY,
        project.Zoom, count, project.Names.SavePath, project.Names.BaseName, 0, 0));
    try {
      workers_.back()->Start();
    } catch (const std::exception& e) {
      // A worker whose start threw is dropped, so CreatedCount and Wait count only started ones;
      // the ones already started keep running, and the caller still has to Wait.
      workers_.pop_back();
      return e.what();
    }
  }
  return "";
}

void FedWorkerHost::QuitAll() {
  for (const auto& w : workers_) w->Quit();
}

void FedWorkerHost::Wait(const std::atomic<bool>& stop, const std::function<void()>& tick) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool quit = false;
  // The 50 ms wait_for lets tick and stop be checked even when no worker ends.
  while (ended_ < int(workers_.size())) {
    endings_.wait_for(lock, std::chrono::milliseconds(50));
    if (tick) {
      // The lock is released around tick and QuitAll, so workers calling Report are not held up
      // meanwhile.
      lock.unlock();
      tick();
      lock.lock();
    }
    // QuitAll is sent only once, however long stop stays raised.
    if (!quit && stop.load(std::memory_order_relaxed)) {
      quit = true;
      lock.unlock();
      QuitAll();
      lock.lock();
    }
  }
  lock.unlock();
  // Workers are destroyed after the lock is released, since their threads may still call Report
  // while they finish.
  workers_.clear();
}

RunTally FedWorkerHost::Tally() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tally_;
}

}  // namespace quorvane
