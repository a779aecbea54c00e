#include "upkeep/ProjectRepair.h"

#include "upkeep/BadTileFeed.h"
#include "run/WorkerPool.h"

#include "run/RunTally.h"
#include "project/JobLog.h"
#include "project/ProjectAtWork.h"
#include "project/ProjectFile.h"
#include "project/ProjectOpen.h"
#include "project/ProjectShape.h"
#include "project/KeptSource.h"
#include "run/WorkerLines.h"
#include "platform/Errors.h"
#include "platform/FolderLock.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "tiles/TileAddress.h"
#include "workers/FetchTile.h"
#include "workers/TransportWatch.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quorvane {

std::string RepairSummaryLine(const RepairResult& r) {
  const RunTally& t = r.Tally;
  std::string line = "修復結束: 取得 " + std::to_string(t.Counts.Stored) + " 張, 失敗 " +
                     std::to_string(t.Unfetched()) + " 張, 等待 " + std::to_string(t.Counts.Waits) +
                     " 次, 未處理 " + std::to_string(t.Left) + " 張";
  if (!t.NoAnswer.empty()) line += " (圖源沒有回答)";
  else if (t.AllRefused()) line += " (伺服器拒絕了所有線程)";
  else if (t.Stopped) line += " (被用戶中止)";
  return line;
}

Result<RepairResult> RepairProject(const std::string& projectPath, const WorkerConfig& config,
                                   const std::atomic<bool>* stop, const ReportFn& report) {
  RepairResult result;
  Result<ProjectAtWork> taken = TakeProject(projectPath, &config.Source);
  if (!taken) return taken.error();
  const ProjectInfo& project = taken->Project;
  const std::string tileFolder = taken->TileFolder();
  const std::shared_ptr<const TileCoverage>& coverage = taken->Coverage;
  const std::string& blank = taken->Blank;

  BlockLog log(project.Names.LogPath(), report);
  log.Begin("修復開始...");
  // Counted from the folder's entries first, then walked in order as the workers ask:
  // nothing is kept per place, however large the range.
  result.Found = CountTileStates(tileFolder, project.Range, blank, stop, coverage);
  const RepairFindings& found = result.Found;
  const TileTally& t = found.Tally;
  log.Add("檢查了 " + std::to_string(t.Total()) + " 個圖像位置: 缺少 " + std::to_string(t.Missing) +
          ", 空檔 " + std::to_string(t.Empty) + ", 空圖像 " + std::to_string(t.Blank) + ", 損壞 " +
          std::to_string(t.Damaged));
  // The source this repair fetches from, as every run names it.
  log.Add(SourceLogLine(config.Source, ""));
  if (const Result<void> saved = log.Save(); !saved) return saved.error();

  const std::atomic<bool> never{false};
  const std::atomic<bool>& abort = stop ? *stop : never;
  const long long bad = found.Tally.Bad();
  const int workers = int(std::min<long long>(std::clamp(project.ThreadCount, 1, 64), bad));
  // The job's workers, fed the bad places; a failure leaves the place as it was.
  WorkerConfig fed = config;
  fed.Watch = std::make_shared<TransportWatch>(workers);
  fed.Feed = std::make_shared<BadTileFeed>(tileFolder, project.Range, project.Zoom, blank, bad, &abort, coverage,
                                           found.Whole);
  fed.BlankOnFailure = false;
  fed.TileFolder = tileFolder;
  // The facts of the tiles it fetches, unless the caller keeps them itself.
  if (!fed.Facts && bad > 0 && !found.Stopped) {
    Result<std::shared_ptr<TileFactsWriter>> writer =
        TileFactsWriter::Open(project.Names.FactsPath(), project.Zoom, config.Source.Address);
    if (writer) fed.Facts = *writer;
    else log.Add(FactsProblemLine(writer.error().Message));
  }
  const std::shared_ptr<TileFactsWriter> facts = fed.Facts;
  const std::shared_ptr<TransportWatch> watch = fed.Watch;
  RunTally& tally = result.Tally;
  {
    // Each event becomes the block's lines on the worker's own thread: this one waits.
    WorkerPool pool(WorkerPool::Delivery::WorkerThread, [&log](const WorkerEvent& e) {
      for (const std::string& line : WorkerEventLines(e, kRepairLines)) log.Add(line);
    });
    const std::shared_ptr<TileFeed> feed = fed.Feed;
    std::string notStarted;
    if (!found.Stopped) notStarted = pool.Start(std::move(fed), std::vector<std::shared_ptr<TileFeed>>(size_t(workers), feed));
    // The ones that were let go at once.
    if (!notStarted.empty()) pool.QuitAll();
    pool.Wait(abort);
    tally = pool.Tally();
    if (!notStarted.empty()) log.Add("無法啟動線程: " + notStarted);
  }
  if (facts && facts != config.Facts) {
    // Every worker has ended: the last batch is written here, in a fraction of a second.
    facts->Close();
    if (const std::string problem = facts->Problem(); !problem.empty()) log.Add(FactsProblemLine(problem));
  }

  tally.Workers = workers;
  tally.Stopped = abort.load(std::memory_order_relaxed);
  if (watch->Tripped()) tally.NoAnswer = watch->Message();
  // Every place whole now: the project is done for a run as it is for the status, so a
  // later run does not walk it again from a progress a kill left behind.
  if (!found.Stopped && !tally.Stopped && tally.NoAnswer.empty() && !tally.AllRefused() && tally.Unfetched() == 0 &&
      tally.WorkerErrors == 0 && tally.Left == 0 && tally.Counts.Stored == bad) {
    try {
      SaveProgress(projectPath, FinishedPositions(project.Range, project.ThreadCount, coverage.get()));
    } catch (const std::exception& e) {
      log.Add("專案檔無法儲存: " + std::string(e.what()));
    }
  }
  // Left: of the bad places, the ones not asked for (the workers count only the tile each
  // held; the feed's rest was never handed out). The folder may have changed since the
  // count (a tile put back by hand).
  tally.Left = std::max(0LL, bad - tally.Counts.Stored - tally.Unfetched());
  if (const Result<void> saved = log.End(RepairSummaryLine(result)); !saved) return saved.error();
  return result;
}

}  // namespace quorvane
