#pragma once
#include "platform/Result.h"
#include "project/JobLog.h"

#include <functional>
#include <mutex>
#include <string>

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

}  // namespace quorvane
