#pragma once
#include "run/WorkerLines.h"
#include "workers/WorkerEvent.h"

#include <functional>
#include <string>

namespace quorvane {

// A worker's events worded as a job's log words them, line by line, for tests that read
// the lines.
inline EventFn WordedAs(std::function<void(const std::string&)> onLine) {
  return [onLine = std::move(onLine)](const WorkerEvent& e) {
    for (const std::string& line : WorkerEventLines(e)) onLine(line);
  };
}

}  // namespace quorvane
