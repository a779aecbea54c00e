#pragma once
#include "workers/WorkerConfig.h"
#include "workers/WorkerEvent.h"

namespace quorvane {

// What a download worker needs of whoever runs it (the worker pool). The constructor reads
// Config on the thread that creates it; the worker's own thread reports, never waiting for
// that thread.
class WorkerHost {
public:
  virtual ~WorkerHost() = default;
  virtual const WorkerConfig& Config() const = 0;
  // An event of the worker's; its last one is event::Ended.
  virtual void Report(WorkerEvent e) = 0;
};

}  // namespace quorvane
