#pragma once
#include "settings/AppSettings.h"
#include "run/WorkerPool.h"
#include "tiles/TileRange.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// Runs the workers of one job through the job's worker pool without any window or job
// files: the log is a list of lines (the workers' events worded as a job words them) and the
// calling thread's Qt event loop delivers the workers' events. Needs a QCoreApplication on the calling thread. For tests
// and benchmarks of the workers alone; a whole job runs through JobController.
class HeadlessJob {
public:
  struct Params {
    TileRange Range;
    int Zoom = 13;
    int ThreadCount = 1;
    std::string SavePath;  // ends with "/"
    std::string BaseName;
    std::vector<std::pair<int, int>> Resume;  // per worker; missing entries mean none
  };

  explicit HeadlessJob(AppSettings settings);
  ~HeadlessJob();

  // Called on the main thread after each line reaches the log (tests use it to stop).
  std::function<void(HeadlessJob&, const std::string&)> OnLine;
  // Keep only the number of lines, not their text (benchmarks of millions of tiles).
  bool CountLinesOnly = false;

  // Starts the workers and returns when every one of them has ended.
  void Run(const Params& p);
  // Asks every worker to stop before its next tile, abandoning one under way.
  void Stop() { table_.TerminateAll(); }

  const std::vector<std::string>& Log() const { return log_; }
  // The workers' events as they came (none kept with CountLinesOnly).
  const std::vector<WorkerEvent>& Events() const { return events_; }
  long long LineCount() const { return lineCount_; }
  std::vector<const DownloadWorker*> Workers() const;
  int RunningCount() const { return table_.RunningCount(); }

private:
  void WaitForAll();
  void AddEvent(const WorkerEvent& e);
  void AddLine(const std::string& line);

  AppSettings settings_;
  std::vector<std::string> log_;
  std::vector<WorkerEvent> events_;
  long long lineCount_ = 0;
  WorkerPool table_;
  std::function<void()> quit_;
};

}  // namespace quorvane
