#pragma once
#include "app/AppSettings.h"
#include "tiles/TileRange.h"
#include "workers/DownThread.h"
#include "workers/WorkerHost.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Runs the workers of one job without any window: the log window is a list of lines and
// the calling thread's Qt event loop serves the workers' Synchronize calls. Needs a
// QCoreApplication on the calling thread. Used by tests and benchmarks.
class HeadlessJob : public WorkerHost {
public:
  struct Params {
    TileRange Range;
    int Zoom = 13;
    int ThreadCount = 1;
    std::string SavePath;  // ends with "/"
    std::string BaseName;
    std::vector<std::pair<int, int>> Resume;  // per worker; missing entries mean none
  };

  explicit HeadlessJob(AppSettings settings) : settings_(std::move(settings)) {}
  ~HeadlessJob() override;

  // Called on the main thread after each line reaches the log (tests use it to stop).
  std::function<void(HeadlessJob&, const std::string&)> OnLine;
  // Keep only the number of lines, not their text (benchmarks of millions of tiles).
  bool CountLinesOnly = false;

  // Starts the workers and returns when every one of them has ended.
  void Run(const Params& p);
  // Asks every worker to stop before its next tile.
  void Stop();

  const std::vector<std::string>& Log() const { return log_; }
  long long LineCount() const { return lineCount_; }
  const std::vector<std::unique_ptr<TDownThread>>& Workers() const { return workers_; }
  int RunningCount() const { return running_; }

  int CreatedCount() const override { return created_; }
  const AppSettings& Settings() const override { return settings_; }
  void AddLogLine(const std::string& line) override;
  void LowerRunningCount() override;

private:
  AppSettings settings_;
  std::vector<std::string> log_;
  long long lineCount_ = 0;
  std::vector<std::unique_ptr<TDownThread>> workers_;
  int created_ = 0;
  int running_ = 0;
  std::function<void()> quit_;
};
