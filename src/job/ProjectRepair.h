#pragma once
#include "area/TileCoverage.h"
#include "job/FedWorkers.h"
#include "job/TileState.h"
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

// What the tile folder of a project holds that is no tile: every place of its range that is
// missing, empty, the blank picture or not a whole picture (see InspectTile).
struct RepairFindings {
  TileTally Tally;      // the places looked at, by state
  long long Bytes = 0;  // the sizes of the files in those places
  std::vector<std::pair<int, int>> Bad;  // column by column, south to north, as a job walks
  bool Stopped = false;                  // the stop flag ended the look early
};

// One bad place of a range and what is in it.
struct BadTile {
  int X = 0, Y = 0;
  TileState State = TileState::Missing;
  long long Bytes = 0;  // the size of the file there (0 for none)
};

// The bad places of range in tileFolder (ending in "/"), one at a time in the order a job
// walks them (column by column, south to north), judged against the blank picture's bytes
// (may be empty). Holds nothing per place, so a range of 2^40 places costs no more memory
// than one of ten. Not for several threads at once: share it under a lock. With a coverage
// (a project on a shape) a place outside it is no place of the project: never looked at.
class BadTileFinder {
public:
  // stop and alsoStop (each may be nullptr) end the walk: Next answers nothing from then on.
  BadTileFinder(std::string tileFolder, const TileRange& range, std::string blank,
                const std::atomic<bool>* stop = nullptr, const std::atomic<bool>* alsoStop = nullptr,
                std::shared_ptr<const TileCoverage> coverage = nullptr);
  // The next bad place, or nothing at the end of the range or once stop is raised.
  std::optional<BadTile> Next();
  long long Looked() const { return looked_; }  // places looked at so far
  bool Stopped() const { return stopped_; }

private:
  const std::string folder_;
  const TileRange range_;
  const std::string blank_;
  const std::atomic<bool>* const stop_;
  const std::atomic<bool>* const alsoStop_;
  const std::shared_ptr<const TileCoverage> coverage_;
  long long x_, y_;
  long long looked_ = 0;
  bool stopped_ = false;
};

// The counts of range in tileFolder (Bad stays empty), from the folder's own entries: time
// and memory follow the files there, not the size of the range, so a project of 2^40
// places with a few tiles is counted at once. stop (may be nullptr) ends it early.
// With a coverage only its places count (a file outside it is none of the project's).
RepairFindings CountTileStates(const std::string& tileFolder, const TileRange& range,
                               const std::string& blank, const std::atomic<bool>* stop = nullptr,
                               const std::shared_ptr<const TileCoverage>& coverage = nullptr);

// Looks at every place of range in tileFolder (ending in "/") against the blank picture's
// bytes (may be empty). stop (may be nullptr) ends it early.
// keepList true: Bad lists every bad place (8 bytes each: only for small ranges, or use
// BadTileFinder); keepList false: only the counts, as CountTileStates.
RepairFindings FindBadTiles(const std::string& tileFolder, const TileRange& range,
                            const std::string& blank, const std::atomic<bool>* stop = nullptr,
                            bool keepList = true,
                            const std::shared_ptr<const TileCoverage>& coverage = nullptr);

struct RepairResult {
  RepairFindings Found;
  FetchCounts Counts;     // Stored: bad tiles now whole; Waits: "later" answers waited out
  long long Failed = 0;   // fetched and failed again: left as they were
  long long Left = 0;     // not asked for (stopped, or every worker refused)
  bool Refused = false;   // the service refused every worker
  bool Stopped = false;
  std::string NoAnswer;  // the source did not answer and the repair stopped: the message
};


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
