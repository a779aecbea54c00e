#pragma once
#include "workers/WorkerConfig.h"

#include <string>

namespace quorvane {

// What a download worker needs of the window that runs the job. Every call is made on the
// main thread: the constructor's reads directly, the rest through Synchronize.
class WorkerHost {
public:
  virtual ~WorkerHost() = default;
  // Workers created so far for this job; the next worker's index.
  virtual int CreatedCount() const = 0;
  virtual const WorkerConfig& Config() const = 0;
  // The job log window.
  virtual void AddLogLine(const std::string& line) = 0;
  virtual void LowerRunningCount() = 0;
};

}  // namespace quorvane
