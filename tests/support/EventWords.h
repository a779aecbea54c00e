#pragma once
#include "run/RunTally.h"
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

// Each event counted into tally as a run counts it (see CountEvent), then handed to then.
inline EventFn TalliedIn(RunTally& tally, EventFn then) {
  return [&tally, then = std::move(then)](const WorkerEvent& e) {
    CountEvent(tally, e);
    if (then) then(e);
  };
}

}  // namespace quorvane
