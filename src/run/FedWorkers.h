#pragma once
#include "run/RunTally.h"
#include "project/JobLog.h"
#include "platform/Result.h"
#include "project/NewJobFiles.h"
#include "run/WorkerLines.h"
#include "workers/DownloadWorker.h"
#include "workers/WorkerHost.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane {

// Takes a line of a repair's or a refresh's log block.
using ReportFn = std::function<void(const std::string&)>;

// A block in a project's log: kept in memory as the job's log is, saved at its start and its
// end. Lines come from every worker, one at a time; report (may be empty) gets each as it is
// added.
class BlockLog {
public:
  BlockLog(std::string path, ReportFn report);
  void Add(const std::string& line);
  // The block's first lines: a rule, the title ("修復開始..."), the time.
  void Begin(const std::string& title);
  // The problem when the log cannot be saved.
  Result<void> Save();
  // The block's last line and the time, saved.
  Result<void> End(const std::string& lastLine);

private:
  const std::string path_;
  const ReportFn report_;
  std::mutex mutex_;
  JobLog log_;
};

// Hosts the workers of a run over a shared feed (a repair, a refresh) for a caller that may
// have no event loop: each event becomes the block's lines on the worker's own thread, and
// is counted as a job counts it.
class FedWorkerHost final : public WorkerHost {
public:
  FedWorkerHost(WorkerConfig config, BlockLog& log, LineStyle style);
  ~FedWorkerHost() override;  // joins the workers

  int CreatedCount() const override { return int(workers_.size()); }
  const WorkerConfig& Config() const override { return config_; }
  void Report(WorkerEvent e) override;

  // Starts count workers on the project's range; answers why one could not be started ("" when
  // all were).
  std::string Start(int count, const ProjectInfo& project);
  // Every started worker told to end at once (a pause cut short too).
  void QuitAll();
  // Until every started worker has reported its end; stop (raised any time) quits them.
  // tick (may be empty) is called on this thread about every 50 ms meanwhile.
  void Wait(const std::atomic<bool>& stop, const std::function<void()>& tick = {});
  // What the workers did so far (any thread).
  RunTally Tally() const;

private:
  WorkerConfig config_;
  BlockLog& log_;
  const LineStyle style_;
  mutable std::mutex mutex_;
  std::condition_variable endings_;
  int ended_ = 0;
  RunTally tally_;
  std::vector<std::unique_ptr<DownloadWorker>> workers_;
};

}  // namespace quorvane
