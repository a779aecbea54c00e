#pragma once
#include "area/TileCoverage.h"
#include "run/BlockLog.h"
#include "run/RunTally.h"
#include "upkeep/BadTiles.h"
#include "platform/Result.h"
#include "tiles/TileRange.h"
#include "workers/FetchTile.h"
#include "workers/WorkerConfig.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// A repair's tally: Counts.Stored are bad tiles now whole, Counts.Waits the "later" answers
// waited out, Unfetched() the ones fetched and failed again (left as they were), Left the
// ones not asked for (stopped, or every worker refused); Found what the look found.
using RepairResult = RunResult<RepairFindings>;


// Repairs the project whose file is projectPath: finds its bad tiles (of its shape only,
// when it has one; a shape file that cannot be read refuses the repair) and feeds exactly
// those, as they are found, to the download workers a job runs (from the project's own
// source: see ProjectWorkerConfig), with the project's thread count (never more workers
// than tiles), each request through the source, proxy, pacer and "later" waits of config,
// and the pause after a stored tile. A fetched tile replaces the bad file at once and
// whole; a fetch that fails leaves the place as it was (no blank picture stands in); a
// good tile is never touched. A repair that leaves every place whole records every worker
// as finished in the project file (as a finished job does), and touches it in no other
// case. The project's log gains a block: what was found, each worker's lines, and what was
// fetched. Waits on the calling thread (no
// event loop needed) until done or until stop (may be nullptr) is raised (a request under
// way is let go within about a second); report (may be empty) gets every line of the block
// as it is added, from any thread, one at a time. Running it again after a stop or a kill
// finishes the work. The problem: why nothing was done (no project, a log that cannot be
// saved).
Result<RepairResult> RepairProject(const std::string& projectPath, const WorkerConfig& config,
                           const std::atomic<bool>* stop, const ReportFn& report);

// The block's last line for a result: "修復結束: ...".
std::string RepairSummaryLine(const RepairResult& r);

}  // namespace quorvane
