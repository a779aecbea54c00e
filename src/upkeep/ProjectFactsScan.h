#pragma once
#include "area/TileCoverage.h"
#include "facts/TileFactsStore.h"
#include "upkeep/ProjectRepair.h"
#include "run/RunTally.h"
#include "platform/Result.h"

#include <atomic>
#include <string>

namespace quorvane {

// What a tidy found: the files it took facts from, and the facts it dropped or kept.
struct TidyFindings {
  long long Added = 0;    // files that had no facts: time, size and hash taken from the file
  long long Removed = 0;  // facts of files that are gone (or are no tile: blank, damaged)
  long long Known = 0;    // files whose facts were already there
  // Files written since their facts were (another size, or a later modification time): the
  // facts are taken from the file again.
  long long Renewed = 0;
  TidyFindings& operator+=(const TidyFindings& o) {
    Added += o.Added;
    Removed += o.Removed;
    Known += o.Known;
    Renewed += o.Renewed;
    return *this;
  }
};
// A tidy asks for nothing: its tally says only whether it was stopped.
using TidyResult = RunResult<TidyFindings>;

// Brings the tile facts database of the project whose file is projectPath in line with its
// tile folder, with no request: every whole tile of the project (inside its shape) without
// facts gets the file's modification time as its fetch time, its size and hash; facts of
// places that hold no tile are dropped. Off the window's thread; stop (may be nullptr) ends
// it early with what was done kept. The problem: no project, busy, a database that cannot
// be written. Memory: the names of the tile folder's tiles (8 bytes each) and a page of facts.
Result<TidyResult> TidyProjectFacts(const std::string& projectPath, const std::atomic<bool>* stop,
                                    const ReportFn& report);

// The same for a caller that holds the tile folder's lock and writes its own log block (a
// refresh): store is the project's database, the places those of range (and coverage, may
// be nullptr) in tileFolder. Throws Exception when the database cannot be read or written.
TidyResult TidyFolderFacts(TileFactsStore& store, const std::string& tileFolder, const TileRange& range,
                           const TileCoverage* coverage, const std::string& blank,
                           const std::atomic<bool>* stop);

// The block's last line for a result: "整理結束: ...".
std::string TidySummaryLine(const TidyResult& r);

}  // namespace quorvane
