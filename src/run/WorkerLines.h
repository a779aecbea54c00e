#pragma once
#include "workers/WorkerEvent.h"

#include <string>
#include <vector>

namespace quorvane {

// How a run's log words its workers' events. A job logs each stored tile and names the tile
// an error came on; a repair logs neither.
struct LineStyle {
  bool StoredLines = true;
  bool TileInErrors = true;
};
inline constexpr LineStyle kJobLines{};
inline constexpr LineStyle kRepairLines{false, false};

// The log lines of one event (none for some), in their order.
std::vector<std::string> WorkerEventLines(const WorkerEvent& e, const LineStyle& style = kJobLines);

// An event whose last line is worth showing at once where nobody reads the log (a refusal,
// a tile not found, a source given up, a worker's error).
bool IsAlert(const WorkerEvent& e);
// That last line as people are shown it, in the interface's language (the log keeps its own).
std::string ShownAlertText(const WorkerEvent& e, const LineStyle& style = {});

}  // namespace quorvane
