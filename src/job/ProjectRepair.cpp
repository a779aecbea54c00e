#include "job/ProjectRepair.h"

#include "job/BadTileFeed.h"
#include "job/FedWorkers.h"

#include "job/JobController.h"
#include "job/JobLog.h"
#include "job/ProjectAtWork.h"
#include "job/ProjectFile.h"
#include "job/ProjectOpen.h"
#include "job/ProjectShape.h"
#include "job/KeptSource.h"
#include "job/WorkerLines.h"
#include "platform/Errors.h"
#include "platform/FolderLock.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"
#include "tiles/TileAddress.h"
#include "workers/DownloadWorker.h"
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

BadTileFinder::BadTileFinder(std::string tileFolder, const TileRange& range, std::string blank,
                             const std::atomic<bool>* stop, const std::atomic<bool>* alsoStop,
                             std::shared_ptr<const TileCoverage> coverage)
    : folder_(std::move(tileFolder)),
      range_(range),
      blank_(std::move(blank)),
      stop_(stop),
      alsoStop_(alsoStop),
      coverage_(std::move(coverage)),
      x_(range.MinX),
      y_(range.MinY) {}

std::optional<BadTile> BadTileFinder::Next() {
  if (range_.Count() <= 0) return std::nullopt;
  while (x_ <= range_.MaxX) {
    // Each place is a stat: the flag is looked at far more often than every 50 ms.
    if ((stop_ && stop_->load(std::memory_order_relaxed)) ||
        (alsoStop_ && alsoStop_->load(std::memory_order_relaxed))) {
      stopped_ = true;
      return std::nullopt;
    }
    BadTile t;
    t.X = int(x_);
    t.Y = int(y_);
    if (++y_ > range_.MaxY) {
      y_ = range_.MinY;
      ++x_;
    }
    if (coverage_ && !coverage_->Contains({coverage_->Zoom(), t.X, t.Y})) continue;
    ++looked_;
    t.State = InspectTile(TileFileName(folder_, t.X, t.Y), blank_, &t.Bytes);
    if (t.State != TileState::Stored) return t;
  }
  return std::nullopt;
}

namespace {

void Count(RepairFindings& f, TileState state, long long size) {
  f.Tally.Add(state);
  f.Bytes += size;
}

// Place by place, for a folder whose entries cannot be listed (one that may be searched
// but not read): slow for a large range, but in flat memory and stopped at once.
RepairFindings CountByPlaces(const std::string& tileFolder, const TileRange& range,
                             const std::string& blank, const std::atomic<bool>* stop,
                             const TileCoverage* coverage) {
  RepairFindings f;
  for (long long x = range.MinX; x <= range.MaxX; ++x)
    for (long long y = range.MinY; y <= range.MaxY; ++y) {
      if (stop && stop->load(std::memory_order_relaxed)) {
        f.Stopped = true;
        return f;
      }
      if (coverage && !coverage->Contains({coverage->Zoom(), int(x), int(y)})) continue;
      long long size = 0;
      Count(f, InspectTile(TileFileName(tileFolder, int(x), int(y)), blank, &size), size);
    }
  return f;
}

}  // namespace

RepairFindings CountTileStates(const std::string& tileFolder, const TileRange& range,
                               const std::string& blank, const std::atomic<bool>* stop,
                               const std::shared_ptr<const TileCoverage>& coverage) {
  RepairFindings f;
  const long long places = coverage ? coverage->CountIn(range) : range.Count();
  DIR* dir = opendir(tileFolder.c_str());
  if (!dir) {
    // No folder: every place is missing, as a look at each would find.
    if (errno == ENOENT || errno == ENOTDIR) {
      f.Tally.Missing = places;
      return f;
    }
    return CountByPlaces(tileFolder, range, blank, stop, coverage.get());
  }
  while (const dirent* e = readdir(dir)) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      f.Stopped = true;
      break;
    }
    int x = 0, y = 0;
    if (!ParseTileFileName(e->d_name, x, y) || x < range.MinX || x > range.MaxX ||
        y < range.MinY || y > range.MaxY || (coverage && !coverage->Contains({coverage->Zoom(), x, y})))
      continue;
    long long size = 0;
    const TileState state = InspectTile(tileFolder + e->d_name, blank, &size);
    if (state == TileState::Missing) continue;  // a folder, or gone since the listing
    Count(f, state, size);
  }
  closedir(dir);
  if (f.Stopped) return f;
  f.Tally.Missing = places - f.Tally.Total();
  return f;
}

RepairFindings FindBadTiles(const std::string& tileFolder, const TileRange& range,
                            const std::string& blank, const std::atomic<bool>* stop,
                            bool keepList, const std::shared_ptr<const TileCoverage>& coverage) {
  if (!keepList) return CountTileStates(tileFolder, range, blank, stop, coverage);
  RepairFindings f = CountTileStates(tileFolder, range, blank, stop, coverage);
  if (f.Stopped) return f;
  BadTileFinder finder(tileFolder, range, blank, stop, nullptr, coverage);
  while (const auto t = finder.Next()) f.Bad.emplace_back(t->X, t->Y);
  f.Stopped = finder.Stopped();
  return f;
}

std::string RepairSummaryLine(const RepairResult& r) {
  std::string line = "修復結束: 取得 " + std::to_string(r.Counts.Stored) + " 張, 失敗 " +
                     std::to_string(r.Failed) + " 張, 等待 " + std::to_string(r.Counts.Waits) +
                     " 次, 未處理 " + std::to_string(r.Left) + " 張";
  if (!r.NoAnswer.empty()) line += " (圖源沒有回答)";
  else if (r.Refused) line += " (伺服器拒絕了所有線程)";
  else if (r.Stopped) line += " (被用戶中止)";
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
  fed.Feed = std::make_shared<BadTileFeed>(tileFolder, project.Range, project.Zoom, blank, bad, &abort, coverage);
  fed.BlankOnFailure = false;
  // The facts of the tiles it fetches, unless the caller keeps them itself.
  if (!fed.Facts && bad > 0 && !found.Stopped) {
    Result<std::shared_ptr<TileFactsWriter>> writer =
        TileFactsWriter::Open(project.Names.FactsPath(), project.Zoom, config.Source.Address);
    if (writer) fed.Facts = *writer;
    else log.Add(FactsProblemLine(writer.error().Message));
  }
  const std::shared_ptr<TileFactsWriter> facts = fed.Facts;
  const std::shared_ptr<TransportWatch> watch = fed.Watch;
  RunTally tally;
  {
    FedWorkerHost host(std::move(fed), log, kRepairLines);
    std::string notStarted;
    if (!found.Stopped) notStarted = host.Start(workers, project);
    // The ones that were let go at once.
    if (!notStarted.empty()) host.QuitAll();
    host.Wait(abort);
    tally = host.Tally();
    if (!notStarted.empty()) log.Add("無法啟動線程: " + notStarted);
  }
  if (facts && facts != config.Facts) {
    // Every worker has ended: the last batch is written here, in a fraction of a second.
    facts->Close();
    if (const std::string problem = facts->Problem(); !problem.empty()) log.Add(FactsProblemLine(problem));
  }

  result.Counts.Stored = tally.Counts.Stored;
  result.Counts.Waits = tally.Counts.Waits;
  // Fetched and failed: left as they were, whether the server answered or not.
  result.Failed = tally.Failed + tally.Counts.Unreached;
  result.Refused = workers > 0 && tally.Refused == workers;
  result.Stopped = abort.load(std::memory_order_relaxed);
  if (watch->Tripped()) result.NoAnswer = watch->Message();
  // The folder may have changed since the count (a tile put back by hand).
  result.Left = std::max(0LL, bad - result.Counts.Stored - result.Failed);
  // Every place whole now: the project is done for a run as it is for the status, so a
  // later run does not walk it again from a progress a kill left behind.
  if (!found.Stopped && !result.Stopped && result.NoAnswer.empty() && !result.Refused && result.Failed == 0 &&
      tally.WorkerErrors == 0 && tally.Left == 0 && result.Counts.Stored == bad) {
    try {
      SaveProgress(projectPath, FinishedPositions(project.Range, project.ThreadCount, coverage.get()));
    } catch (const std::exception& e) {
      log.Add("專案檔無法儲存: " + std::string(e.what()));
    }
  }
  if (const Result<void> saved = log.End(RepairSummaryLine(result)); !saved) return saved.error();
  return result;
}

}  // namespace quorvane
