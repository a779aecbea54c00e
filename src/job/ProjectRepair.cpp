#include "job/ProjectRepair.h"

#include "job/BadTileFeed.h"

#include "job/JobController.h"
#include "job/JobLog.h"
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

namespace {

// The block in the project's log: kept in memory as the job's log is, saved at its start
// and its end. Lines come from every worker, one at a time.
class RepairLog {
public:
  RepairLog(std::string path, const ReportFn& report) : path_(std::move(path)), report_(report) {
    ClearStaleSaves(path_);
    log_.ContinueFile(path_);
  }
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.Add(line);
    if (report_) report_(line);
  }
  void Save() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.SaveToFile(path_);
  }

private:
  const std::string path_;
  const ReportFn& report_;
  std::mutex mutex_;
  JobLog log_;
};

// Hosts the repair's workers for a caller that may have no event loop: each event becomes
// the block's lines on the worker's own thread, and is counted as a job counts it.
class RepairHost final : public WorkerHost {
public:
  RepairHost(WorkerConfig config, RepairLog& log) : config_(std::move(config)), log_(log) {}
  ~RepairHost() override { workers_.clear(); }  // joins them

  int CreatedCount() const override { return int(workers_.size()); }
  const WorkerConfig& Config() const override { return config_; }
  void Report(WorkerEvent e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    CountEvent(tally_, e);
    for (const std::string& line : WorkerEventLines(e, kRepairLines)) log_.Add(line);
    if (e.As<event::Ended>()) {
      ++ended_;
      endings_.notify_all();
    }
  }

  // Starts count workers on range; answers why one could not be started ("" when all were).
  std::string Start(int count, const ProjectInfo& project) {
    for (int i = 0; i < count; ++i) {
      // Made first, started after: a thread that cannot be started leaves a whole object.
      workers_.push_back(std::make_unique<DownloadWorker>(
          *this, true, project.Range.MinX, project.Range.MaxX, project.Range.MinY,
          project.Range.MaxY, project.Zoom, count, project.Names.SavePath, project.Names.BaseName, 0, 0));
      try {
        workers_.back()->Start();
      } catch (const std::exception& e) {
        workers_.pop_back();
        return e.what();
      }
    }
    return "";
  }
  // Every started worker told to end at once (a pause cut short too).
  void QuitAll() {
    for (const auto& w : workers_) w->Quit();
  }
  // Until every started worker has reported its end; stop (raised any time) quits them.
  void Wait(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool quit = false;
    while (ended_ < int(workers_.size())) {
      endings_.wait_for(lock, std::chrono::milliseconds(50));
      if (!quit && stop.load(std::memory_order_relaxed)) {
        quit = true;
        lock.unlock();
        QuitAll();
        lock.lock();
      }
    }
    lock.unlock();
    workers_.clear();
  }
  const RunTally& Tally() const { return tally_; }

private:
  WorkerConfig config_;
  RepairLog& log_;
  std::mutex mutex_;
  std::condition_variable endings_;
  int ended_ = 0;
  RunTally tally_;
  std::vector<std::unique_ptr<DownloadWorker>> workers_;
};

}  // namespace

Result<RepairResult> RepairProject(const std::string& projectPath, const WorkerConfig& config,
                                   const std::atomic<bool>* stop, const ReportFn& report) {
  RepairResult result;
  const Result<ProjectInfo> opening = OpenProject(projectPath);
  if (!opening) return opening.error();
  const ProjectInfo& project = *opening;
  const std::string tileFolder = project.Names.TileFolder();
  // A project on a shape: only its tiles are looked at and fetched.
  const Result<std::shared_ptr<const TileCoverage>> coverage = LoadProjectCoverage(projectPath, project.Zoom);
  if (!coverage) return coverage.error();
  if (const auto problem = TileSourceProblem(config.Source)) return Problem{*problem};
  if (const auto problem = ZoomProblem(config.Source, project.Zoom)) return Problem{*problem};
  // A tile folder deleted by hand is made again, as a job's start makes it.
  if (!CreateDir(tileFolder)) return Problem{"Create directory " + tileFolder + " Failed."};
  FolderLock lock;
  if (lock.TryLock(tileFolder) == FolderLock::Result::Busy) return Problem{kProjectBusy};
  // Parts of a run that was killed while it replaced a tile.
  ClearPartFolder(tileFolder);
  std::string blank;
  try {
    blank = ReadFileBytes(BlankTilePath());
  } catch (const Exception&) {
    // Without the blank picture no tile is taken for it; everything else is judged as ever.
  }

  RepairLog log(project.Names.LogPath(), report);
  log.Add(std::string(44, '-'));
  log.Add("修復開始...");
  log.Add("現在時間:" + NowText());
  // Counted from the folder's entries first, then walked in order as the workers ask:
  // nothing is kept per place, however large the range.
  result.Found = CountTileStates(tileFolder, project.Range, blank, stop, *coverage);
  const RepairFindings& found = result.Found;
  const TileTally& t = found.Tally;
  log.Add("檢查了 " + std::to_string(t.Total()) + " 個圖像位置: 缺少 " + std::to_string(t.Missing) +
          ", 空檔 " + std::to_string(t.Empty) + ", 空圖像 " + std::to_string(t.Blank) + ", 損壞 " +
          std::to_string(t.Damaged));
  // The source this repair fetches from, as every run names it.
  log.Add(SourceLogLine(config.Source, ""));
  try {
    log.Save();
  } catch (const Exception& e) {
    return Problem{e.Detailed()};
  }

  const std::atomic<bool> never{false};
  const std::atomic<bool>& abort = stop ? *stop : never;
  const long long bad = found.Tally.Bad();
  const int workers = int(std::min<long long>(std::clamp(project.ThreadCount, 1, 64), bad));
  // The job's workers, fed the bad places; a failure leaves the place as it was.
  WorkerConfig fed = config;
  fed.Watch = std::make_shared<TransportWatch>(workers);
  fed.Feed = std::make_shared<BadTileFeed>(tileFolder, project.Range, project.Zoom, blank, bad, &abort, *coverage);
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
    RepairHost host(std::move(fed), log);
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
  log.Add(RepairSummaryLine(result));
  log.Add("現在時間:" + NowText());
  try {
    log.Save();
  } catch (const Exception& e) {
    return Problem{e.Detailed()};
  }
  return result;
}

}  // namespace quorvane
