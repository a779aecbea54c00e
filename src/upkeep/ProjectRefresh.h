#pragma once
#include "upkeep/ProjectRepair.h"
#include "run/RunTally.h"
#include "platform/Result.h"
#include "workers/WorkerConfig.h"

#include <atomic>
#include <functional>
#include <string>

namespace quorvane {

struct RefreshOptions {
  // Only tiles the server last vouched for longer ago than this are asked (0: every one).
  long long OlderThanSeconds = 0;
  // Told how far the refresh is (tiles answered for, of those due), about four times a
  // second and once at the end, on the calling thread. May be empty.
  std::function<void(long long done, long long asked)> Progress;
};

// What a refresh found before asking: the project's stored tiles, those due, and the ones
// whose facts were gathered from their files.
struct RefreshFindings {
  long long Stored = 0;    // stored tiles of the project (inside its shape)
  long long Asked = 0;     // of those, the ones due (older than the age given)
  long long Gathered = 0;  // files that had no facts: taken from the file before asking
  RefreshFindings& operator+=(const RefreshFindings& o) {
    Stored += o.Stored;
    Asked += o.Asked;
    Gathered += o.Gathered;
    return *this;
  }
};
// A refresh's tally: Counts.Unchanged the tiles the server has as they are (files not
// written), Counts.Changed those replaced by other bytes, Unfetched() those without a usable
// answer (left as they were), Counts.Waits the "later" answers waited out, Left the due ones
// not asked (stopped, refused, source given up).
using RefreshResult = RunResult<RefreshFindings>;

// Asks the project's source again for each stored tile of the project whose file is
// projectPath (older than options say), conditionally (see RefreshTile), with the workers,
// thread count, pacer, waits and Stop of a repair (see RepairProject); facts of files
// without any are first taken from the files (time, size, hash). The project's log
// gains a block ending in RefreshSummaryLine. Waits on the calling thread until done or
// stop (may be nullptr) is raised; report gets every line of the block. The problem: why
// nothing was done (no project, busy, a log that cannot be saved, a database that cannot be
// made).
Result<RefreshResult> RefreshProject(const std::string& projectPath, const WorkerConfig& config,
                                     const RefreshOptions& options, const std::atomic<bool>* stop,
                                     const ReportFn& report);

// "更新結束: ..." with the counts.
std::string RefreshSummaryLine(const RefreshResult& r);

// An age as the log words it: "30 天", "12 小時", "90 分鐘", "3600 秒".
std::string AgeText(long long seconds);

}  // namespace quorvane
