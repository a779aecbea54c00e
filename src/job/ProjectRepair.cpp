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
#include <chrono>
#include <mutex>
#include <thread>

namespace quorvane {

RepairFindings FindBadTiles(const std::string& tileFolder, const TileRange& range,
                            const std::string& blank, const std::atomic<bool>* stop,
                            bool keepList) {
  RepairFindings f;
  for (long long x = range.MinX; x <= range.MaxX; ++x) {
    for (long long y = range.MinY; y <= range.MaxY; ++y) {
      if (stop && stop->load(std::memory_order_relaxed)) {
        f.Stopped = true;
        return f;
      }
      ++f.Tiles;
      long long size = 0;
      const TileState state = InspectTile(TileFileName(tileFolder, int(x), int(y)), blank, &size);
      f.Bytes += size;
      switch (state) {
        case TileState::Missing: ++f.Missing; break;
        case TileState::Empty: ++f.Empty; break;
        case TileState::Blank: ++f.Blank; break;
        case TileState::Damaged: ++f.Damaged; break;
        default: continue;
      }
      if (keepList) f.Bad.emplace_back(int(x), int(y));
    }
  }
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
  const ProjectOpening opening = OpenProject(projectPath);
  if (!opening.Project) {
    result.Problem = opening.Message;
    return result;
  }
  const ProjectInfo& project = *opening.Project;
  const std::string tileFolder = project.Names.TileFolder();
  if (const auto problem = TileSourceProblem(config.Source)) {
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
  result.Found = FindBadTiles(tileFolder, project.Range, blank, stop);
  const RepairFindings& found = result.Found;
  log.Add("檢查了 " + std::to_string(found.Tiles) + " 個圖像位置: 缺少 " +
          std::to_string(found.Missing) + ", 空檔 " + std::to_string(found.Empty) + ", 空圖像 " +
          std::to_string(found.Blank) + ", 損壞 " + std::to_string(found.Damaged));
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
  const size_t bad = found.Bad.size();
  const int workers = int(std::min<size_t>(size_t(std::clamp(project.ThreadCount, 1, 64)), bad));
  TransportWatch watch(workers);
  std::atomic<size_t> next{0};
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
          const size_t at = next.fetch_add(1);
          if (at >= bad) break;
          const auto [x, y] = found.Bad[at];
          const FetchOutcome o = FetchTile(*client, config.Source.Url(x, y, project.Zoom),
                                           TileKey(x, y, project.Zoom), tileFolder, x, y, k, add,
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
  result.Left = (long long)bad - result.Counts.Stored - result.Failed;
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
