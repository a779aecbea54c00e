/*
 * Refreshes the tiles a project already has on disk. It takes the project and brings its tile
 * facts database in line with the folder. It then counts the due rows and runs a worker pool fed
 * by a RefreshFeed that reads those rows from the held store. The workers' new facts go through a
 * separate TileFactsWriter. A damaged database is moved aside and rebuilt from the files once;
 * progress goes to the caller's callback and each step to the project's log block.
 */
#include "upkeep/ProjectRefresh.h"
#include "platform/Texts.h"

#include "facts/TileFactsStore.h"
#include "facts/TileFactsWriter.h"
#include "run/BlockLog.h"
#include "run/WorkerLines.h"
#include "run/WorkerPool.h"
#include "run/RunTally.h"
#include "project/JobLog.h"
#include "project/KeptSource.h"
#include "upkeep/ProjectFactsScan.h"
#include "project/ProjectAtWork.h"
#include "project/ProjectOpen.h"
#include "project/ProjectShape.h"
#include "upkeep/RefreshFeed.h"
#include "project/TileState.h"
#include "platform/Errors.h"
#include "platform/FolderLock.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"
#include "workers/TransportWatch.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>

namespace quorvane {

// Picks the largest whole unit: 172800 gives "2 天", 7200 gives "2 小時", and 90 gives "90 秒" because
// it is no whole number of minutes; 0 or a negative value falls through to seconds.
std::string AgeText(long long seconds) {
  if (seconds > 0 && seconds % 86400 == 0) return std::to_string(seconds / 86400) + " 天";
  if (seconds > 0 && seconds % 3600 == 0) return std::to_string(seconds / 3600) + " 小時";
  if (seconds > 0 && seconds % 60 == 0) return std::to_string(seconds / 60) + " 分鐘";
  return std::to_string(seconds) + " 秒";
}

std::string RefreshSummaryLine(const RefreshResult& r) {
  const RunTally& t = r.Tally;
  std::string line = "更新結束: 沒有變更 " + std::to_string(t.Counts.Unchanged) + " 張, 已變更 " +
                     std::to_string(t.Counts.Changed) + " 張, 失敗 " + std::to_string(t.Unfetched()) +
                     " 張, 等待 " + std::to_string(t.Counts.Waits) + " 次, 未處理 " + std::to_string(t.Left) + " 張";
  // Only the first reason that holds is added: no answer from the source ranks above all threads
  // refused, which ranks above a user stop.
  if (!t.NoAnswer.empty()) line += " (圖源沒有回答)";
  else if (t.AllRefused()) line += " (伺服器拒絕了所有線程)";
  else if (t.Stopped) line += " (被用戶中止)";
  return line;
}

namespace {

bool InProject(int x, int y, const TileRange& range, const TileCoverage* coverage) {
  return x >= range.MinX && x <= range.MaxX && y >= range.MinY && y <= range.MaxY &&
         (!coverage || coverage->Contains({coverage->Zoom(), x, y}));
}

// The project's rows, and of those the ones due (fetched before fetchedBefore; 0: all).
std::pair<long long, long long> CountRows(TileFactsStore& store, const TileRange& range,
                                          const TileCoverage* coverage, long long fetchedBefore,
                                          const std::atomic<bool>* stop) {
  long long all = 0, due = 0;
  int x = INT_MIN, y = INT_MIN;
  for (;;) {
    // Millions of rows: a Stop is not kept waiting for the count.
    if (stop && stop->load(std::memory_order_relaxed)) break;
    // The last row seen is passed as the key for the next page; rows outside the range or coverage
    // are read but not counted.
    const std::vector<TileFactsRow> page = store.Page(x, y, 4096);
    if (page.empty()) break;
    for (const TileFactsRow& row : page) {
      if (!InProject(row.X, row.Y, range, coverage)) continue;
      ++all;
      // fetchedBefore 0 means no age limit, so every project row is due; otherwise a row fetched
      // at 1000 is due once fetchedBefore is 1001 or more.
      if (fetchedBefore == 0 || row.Facts.Fetched < fetchedBefore) ++due;
    }
    x = page.back().X;
    y = page.back().Y;
  }
  return {all, due};
}

}  // namespace

Result<RefreshResult> RefreshProject(const std::string& projectPath, const WorkerConfig& config,
                                     const RefreshOptions& options, const std::atomic<bool>* stop,
                                     const ReportFn& report) {
  RefreshResult result;
  Result<ProjectAtWork> taken = TakeProject(projectPath, &config.Source);
  if (!taken) return taken.error();
  const ProjectInfo& project = taken->Project;
  const std::string tileFolder = taken->TileFolder();
  const std::shared_ptr<const TileCoverage>& coverage = taken->Coverage;
  const std::string& blank = taken->Blank;

  // The database: a damaged one is moved aside and its facts gathered again from the files.
  const std::string factsPath = project.Names.FactsPath();
  Result<std::unique_ptr<TileFactsStore>> opened = OpenOrReplaceDamaged(factsPath);
  if (!opened) return opened.error();
  std::unique_ptr<TileFactsStore> held = std::move(*opened);

  BlockLog log(project.Names.LogPath(), report);
  log.Begin("更新開始...");
  const long long now = (long long)std::time(nullptr);
  // With OlderThanSeconds 3600 and now at 100000, only rows fetched before 96400 are due; 0 or a
  // negative value asks for all rows.
  const long long fetchedBefore = options.OlderThanSeconds > 0 ? now - options.OlderThanSeconds : 0;
  long long all = 0;
  // A file broken inside opens fine and fails at the first broken page: it is moved aside
  // and the facts gathered anew from the files, once.
  for (int attempt = 0;; ++attempt) {
    try {
      // Files without facts (a project made before the database, or whose database was lost)
      // or written since theirs get those the file tells, so they are refreshed all the same.
      // The tags the tidy takes validators from must name this zoom and source.
      held->SetMeta(kFactsZoomKey, std::to_string(project.Zoom));
      held->SetMeta(kFactsSourceKey, AddressWithoutCredentials(config.Source.Address));
      // The tidy runs before the count, so files that had no facts become rows and can be counted
      // as due.
      const TidyResult tidied = TidyFolderFacts(*held, tileFolder, project.Range, coverage.get(), blank, stop);
      result.Found.Gathered = tidied.Found.Added + tidied.Found.Renewed;
      // A stop during the tidy or the count leaves partial numbers; abort is checked again before
      // the pool starts.
      std::tie(all, result.Found.Asked) = CountRows(*held, project.Range, coverage.get(), fetchedBefore, stop);
      break;
    } catch (const Exception& e) {
      // A first failure in a database marked damaged falls through to the move-aside below; any
      // other failure, or a second one, ends the refresh with a problem.
      if (attempt > 0 || !held->Damaged()) return Problem{QTr("ProjectRefresh", "無法寫入圖塊資料庫 %1: %2").arg(QString::fromStdString(factsPath), QString::fromStdString(e.Message())).toStdString()};
    }
    held.reset();
    // After the move-aside, a new database is opened at the same path, and the tidy and count run
    // again on it.
    if (!ReplaceDamaged(factsPath)) return Problem{QTr("ProjectRefresh", "無法移開損壞的圖塊資料庫 %1").arg(QString::fromStdString(factsPath)).toStdString()};
    log.Add("圖塊資料庫已損壞, 移至 " + factsPath + ".damaged");
    opened = TileFactsStore::Open(factsPath, TileFactsStore::Mode::ReadWrite);
    if (!opened) return opened.error();
    held = std::move(*opened);
  }
  TileFactsStore& store = *held;
  result.Found.Stored = all;
  if (result.Found.Gathered > 0)
    log.Add("從檔案取得了 " + std::to_string(result.Found.Gathered) + " 張圖塊的時間, 大小與雜湊");
  std::string asked = "要更新 " + std::to_string(result.Found.Asked) + " 張圖塊 (共 " + std::to_string(all) + " 張";
  if (options.OlderThanSeconds > 0) asked += ", 只更新 " + AgeText(options.OlderThanSeconds) + " 前取得的";
  log.Add(asked + ")");
  log.Add(SourceLogLine(config.Source, ""));
  // The log is saved before any request is made, so the block's opening lines are written even if
  // the run stops later.
  if (const Result<void> saved = log.Save(); !saved) return saved.error();

  const Result<std::shared_ptr<TileFactsWriter>> writer =
      TileFactsWriter::Open(factsPath, project.Zoom, config.Source.Address);
  if (!writer) return writer.error();

  const std::atomic<bool> never{false};
  const std::atomic<bool>& abort = stop ? *stop : never;
  // The project's thread count is kept within 1..64 and never exceeds the rows asked; with 0 rows
  // asked, workers is 0 and the pool gets an empty list of feeds, while the watch below still gets
  // at least 1.
  const int workers = int(std::min<long long>(std::clamp(project.ThreadCount, 1, 64), result.Found.Asked));
  auto feed = std::make_shared<RefreshFeed>(store, tileFolder, project.Range, project.Zoom, coverage,
                                            fetchedBefore, result.Found.Asked, &abort, writer->get());
  WorkerConfig fed = config;
  fed.Watch = std::make_shared<TransportWatch>(std::max(workers, 1));
  fed.Feed = feed;
  fed.BlankOnFailure = false;
  fed.Refresh = true;
  fed.Facts = *writer;
  fed.Donor = nullptr;
  fed.TileFolder = tileFolder;
  const std::shared_ptr<TransportWatch> watch = fed.Watch;
  RunTally& tally = result.Tally;
  {
    // Each event becomes the block's lines on the worker's own thread: this one waits.
    WorkerPool pool(WorkerPool::Delivery::WorkerThread, [&log](const WorkerEvent& e) {
      for (const std::string& line : WorkerEventLines(e, kRepairLines)) log.Add(line);
    });
    // done counts every tile that reached an outcome (unchanged, changed or unfetched), the same
    // sum Left is taken from below.
    const auto done = [&](const RunTally& t) { return t.Counts.Unchanged + t.Counts.Changed + t.Unfetched(); };
    auto last = std::chrono::steady_clock::now();
    const auto tick = [&] {
      if (!options.Progress) return;
      const auto at = std::chrono::steady_clock::now();
      // While waiting, progress is reported at most every 250 ms; after the wait it is reported
      // once more with the final tally.
      if (at - last < std::chrono::milliseconds(250)) return;
      last = at;
      options.Progress(done(pool.Tally()), result.Found.Asked);
    };
    std::string notStarted;
    // A stop raised before this point skips the start; notStarted stays empty and the pool is only
    // waited on.
    if (!abort.load()) notStarted = pool.Start(std::move(fed), std::vector<std::shared_ptr<TileFeed>>(size_t(workers), feed));
    // If the pool could not start its threads, it is told to quit before the wait.
    if (!notStarted.empty()) pool.QuitAll();
    pool.Wait(abort, tick);
    tally = pool.Tally();
    if (options.Progress) options.Progress(done(tally), result.Found.Asked);
    if (!notStarted.empty()) log.Add("無法啟動線程: " + notStarted);
  }
  (*writer)->Close();
  if (const std::string problem = (*writer)->Problem(); !problem.empty())
    log.Add("圖塊資料庫無法寫入 (圖塊不受影響): " + problem);
  if (const std::string problem = feed->Problem(); !problem.empty())
    log.Add("圖塊資料庫無法讀取: " + problem);

  // Rows whose file was gone were never asked.
  result.Found.Asked = std::max(0LL, result.Found.Asked - feed->Gone());
  tally.Workers = workers;
  // Stopped is read from abort after the run, so a stop that came during the tidy or the count
  // also marks the tally.
  tally.Stopped = abort.load(std::memory_order_relaxed);
  // A tripped watch sets NoAnswer, which RefreshSummaryLine ranks above refusals and user stops.
  if (watch->Tripped()) tally.NoAnswer = watch->Message();
  // Left: of the due tiles, the ones not asked (the feed's rest was never handed out).
  tally.Left = std::max(0LL, result.Found.Asked - tally.Counts.Unchanged - tally.Counts.Changed - tally.Unfetched());
  if (const Result<void> saved = log.End(RefreshSummaryLine(result)); !saved) return saved.error();
  return result;
}

}  // namespace quorvane
