#include "job/ProjectRepair.h"

#include "job/JobController.h"
#include "job/JobLog.h"
#include "job/ProjectOpen.h"
#include "job/KeptSource.h"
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
#include <mutex>
#include <thread>

namespace quorvane {

BadTileFinder::BadTileFinder(std::string tileFolder, const TileRange& range, std::string blank,
                             const std::atomic<bool>* stop)
    : folder_(std::move(tileFolder)),
      range_(range),
      blank_(std::move(blank)),
      stop_(stop),
      x_(range.MinX),
      y_(range.MinY) {}

std::optional<BadTile> BadTileFinder::Next() {
  if (range_.Count() <= 0) return std::nullopt;
  while (x_ <= range_.MaxX) {
    // Each place is a stat: the flag is looked at far more often than every 50 ms.
    if (stop_ && stop_->load(std::memory_order_relaxed)) {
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
                             const std::string& blank, const std::atomic<bool>* stop) {
  RepairFindings f;
  for (long long x = range.MinX; x <= range.MaxX; ++x)
    for (long long y = range.MinY; y <= range.MaxY; ++y) {
      if (stop && stop->load(std::memory_order_relaxed)) {
        f.Stopped = true;
        return f;
      }
      long long size = 0;
      Count(f, InspectTile(TileFileName(tileFolder, int(x), int(y)), blank, &size), size);
    }
  return f;
}

}  // namespace

RepairFindings CountTileStates(const std::string& tileFolder, const TileRange& range,
                               const std::string& blank, const std::atomic<bool>* stop) {
  RepairFindings f;
  DIR* dir = opendir(tileFolder.c_str());
  if (!dir) {
    // No folder: every place is missing, as a look at each would find.
    if (errno == ENOENT || errno == ENOTDIR) {
      f.Tally.Missing = range.Count();
      return f;
    }
    return CountByPlaces(tileFolder, range, blank, stop);
  }
  while (const dirent* e = readdir(dir)) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      f.Stopped = true;
      break;
    }
    int x = 0, y = 0;
    if (!ParseTileFileName(e->d_name, x, y) || x < range.MinX || x > range.MaxX ||
        y < range.MinY || y > range.MaxY)
      continue;
    long long size = 0;
    const TileState state = InspectTile(tileFolder + e->d_name, blank, &size);
    if (state == TileState::Missing) continue;  // a folder, or gone since the listing
    Count(f, state, size);
  }
  closedir(dir);
  if (f.Stopped) return f;
  f.Tally.Missing = range.Count() - f.Tally.Total();
  return f;
}

RepairFindings FindBadTiles(const std::string& tileFolder, const TileRange& range,
                            const std::string& blank, const std::atomic<bool>* stop,
                            bool keepList) {
  if (!keepList) return CountTileStates(tileFolder, range, blank, stop);
  RepairFindings f = CountTileStates(tileFolder, range, blank, stop);
  if (f.Stopped) return f;
  BadTileFinder finder(tileFolder, range, blank, stop);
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

struct WorkerOutcome {
  FetchCounts Counts;
  long long Failed = 0;
  bool Refused = false;
};

}  // namespace

RepairResult RepairProject(const std::string& projectPath, const WorkerConfig& config,
                           const std::atomic<bool>* stop, const ReportFn& report) {
  RepairResult result;
  const Result<ProjectInfo> opening = OpenProject(projectPath);
  if (!opening) {
    result.Problem = opening.error().Message;
    return result;
  }
  const ProjectInfo& project = *opening;
  const std::string tileFolder = project.Names.TileFolder();
  if (const auto problem = TileSourceProblem(config.Source)) {
    result.Problem = *problem;
    return result;
  }
  if (const auto problem = ZoomProblem(config.Source, project.Zoom)) {
    result.Problem = *problem;
    return result;
  }
  // A tile folder deleted by hand is made again, as a job's start makes it.
  if (!CreateDir(tileFolder)) {
    result.Problem = "Create directory " + tileFolder + " Failed.";
    return result;
  }
  FolderLock lock;
  if (lock.TryLock(tileFolder) == FolderLock::Result::Busy) {
    result.Problem = kProjectBusy;
    return result;
  }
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
  // Counted from the folder's entries first, then walked in order by the workers: nothing
  // is kept per place, however large the range.
  result.Found = CountTileStates(tileFolder, project.Range, blank, stop);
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
    result.Problem = e.Detailed();
    return result;
  }

  const std::atomic<bool> never{false};
  const std::atomic<bool>* const abort = stop ? stop : &never;
  const long long bad = found.Tally.Bad();
  const int workers = int(std::min<long long>(std::clamp(project.ThreadCount, 1, 64), bad));
  TransportWatch watch(workers);
  BadTileFinder finder(tileFolder, project.Range, blank, abort);
  std::mutex finding;
  std::vector<WorkerOutcome> outcomes(static_cast<size_t>(workers));
  std::vector<std::thread> threads;
  const ReportFn add = [&log](const std::string& line) { log.Add(line); };
  // Raised when a worker cannot be started: the ones that were let go at once.
  std::atomic<bool> giveUp{false};
  const auto stopped = [&] {
    return abort->load(std::memory_order_relaxed) || giveUp.load() || watch.Tripped();
  };
  const auto startWorker = [&](int i) {
    threads.emplace_back([&, i] {
      WorkerOutcome& out = outcomes[size_t(i)];
      const int k = i + 1;
      try {
        const auto client = CreateTileClient(config.Proxy, config.Source, abort);
        const FetchManners manners{config.Pacer.get(), false, &out.Counts, &watch, project.Zoom};
        for (;;) {
          if (stopped()) break;
          std::optional<BadTile> place;
          {
            std::lock_guard<std::mutex> hold(finding);
            place = finder.Next();
          }
          if (!place) break;
          const int x = place->X, y = place->Y;
          const FetchOutcome o = FetchTile(*client, config.Source.Url({project.Zoom, x, y}),
                                           TileKey({project.Zoom, x, y}), tileFolder, x, y, k, add,
                                           manners);
          // The tile stays bad: a later repair finds it again.
          if (o == FetchOutcome::Aborted) break;
          if (o == FetchOutcome::Refused) {
            out.Refused = true;
            break;
          }
          if (o == FetchOutcome::Failed || o == FetchOutcome::Unreached) ++out.Failed;
          if (o == FetchOutcome::Saved && config.SleepSeconds > 0 &&
              !WaitUnlessRaised(abort, std::chrono::seconds(config.SleepSeconds)))
            break;
        }
      } catch (const std::exception& e) {
        log.Add("Thread" + std::to_string(k) + " 錯誤: " + e.what());
      }
      log.Add("Thread" + std::to_string(k) + " 完成.");
    });
  };
  std::string notStarted;
  for (int i = 0; i < workers && !found.Stopped; ++i) {
    try {
      startWorker(i);
    } catch (const std::exception& e) {
      giveUp = true;
      notStarted = e.what();
      break;
    }
  }
  for (auto& t : threads) t.join();
  if (!notStarted.empty()) log.Add("無法啟動線程: " + notStarted);

  int refused = 0;
  for (const WorkerOutcome& o : outcomes) {
    result.Counts.Stored += o.Counts.Stored;
    result.Counts.Waits += o.Counts.Waits;
    result.Failed += o.Failed;
    refused += o.Refused ? 1 : 0;
  }
  result.Refused = workers > 0 && refused == workers;
  result.Stopped = abort->load(std::memory_order_relaxed);
  if (watch.Tripped()) result.NoAnswer = watch.Message();
  // The folder may have changed since the count (a tile put back by hand).
  result.Left = std::max(0LL, bad - result.Counts.Stored - result.Failed);
  log.Add(RepairSummaryLine(result));
  log.Add("現在時間:" + NowText());
  try {
    log.Save();
  } catch (const Exception& e) {
    result.Problem = e.Detailed();
  }
  return result;
}

}  // namespace quorvane
