#pragma once
#include "workers/WorkerConfig.h"

#include <string>

namespace quorvane {

// What a download worker needs of whoever runs the job. The constructor reads CreatedCount
// and Config on the main thread; the worker's own thread reports, never waiting for the
// main thread.
class WorkerHost {
public:
  virtual ~WorkerHost() = default;
  // Workers created so far for this job; the next worker's index.
  virtual int CreatedCount() const = 0;
  virtual const WorkerConfig& Config() const = 0;
  // A line for the job log; then, after the worker's last line, its end.
  virtual void Report(const std::string& line) = 0;
  virtual void ReportEnd() = 0;
};

}  // namespace quorvane
