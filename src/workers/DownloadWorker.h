#pragma once
#include "platform/HttpClient.h"
#include "platform/Thread.h"
#include "settings/TileSource.h"
#include "workers/FetchTile.h"
#include "workers/TileFeed.h"
#include "workers/WorkerHost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quorvane {

// One download worker of a job or a repair. It fetches the tiles of a feed: the host's
// queue when its config has one, else its share of the walk of the job's tile rectangle
// (see WalkFeed: every tile numbered from 1 column by column, west to east, south to north
// within a column, the numbers whose remainder by ThreadCount is its ThreadIndex, after its
// resume position; with the config's coverage, only the tiles of the job's shape). It ends when its feed is empty, when Terminate was called (checked
// before each tile; a tile under way is abandoned within about a second, as if it had not
// been started), when the service refuses it, when the run's source does not answer (see
// TransportWatch) or on an error; in every case its last act is to report event::Ended.
// A tile whose file the config's WholeOnDisk finds whole is not asked for: it is reported
// stored (AlreadyThere) and the walk goes on past it.
// Everything it does reaches the host as events (see WorkerEvent.h). The pause after a
// stored tile is not cut short by Terminate, only by Quit.
class DownloadWorker final : public TThread {
public:
  // Runs on the host's thread; takes ThreadIndex from host.CreatedCount() and the tile
  // source, SleepSeconds, the proxy settings and the feed from host.Config(). Starts the
  // thread unless createSuspended.
  DownloadWorker(WorkerHost& host, bool createSuspended, int minX, int maxX, int minY, int maxY,
              int zoom, int threadCount, std::string savePath, std::string baseName, int resumeX,
              int resumeY);
  ~DownloadWorker() override;

  int ThreadIndex() const { return ThreadIndex_; }
  // ProgressX and ProgressY: column and row of the last finished tile of the walk (0, 0
  // until one is finished; a queue's tiles never move it), read as one pair so a new column
  // never comes with an old row.
  std::pair<int, int> Progress() const;
  // Tiles of its share finished so far, those a resume skipped included (any thread).
  long long TilesDone() const;

protected:
  void Execute() override;

private:
  void Report(const Tile& at, decltype(WorkerEvent::What) what);
  void SetProgress(int x, int y);
  // The one loop over the feed; answers why it ended.
  event::EndReason Run(THttpClient& client);
  // Tiles of its share not finished: the rest of its walk, or a queue's tile taken and not
  // finished.
  long long Left() const;
  // Tiles numbered up to the resume position: skipped.
  long long SkipCount() const;

  WorkerHost& host_;
  const int MinX, MaxX, MinY, MaxY, Zoom, ThreadCount, ResumeX, ResumeY;
  const int SleepSeconds;
  const std::string SavePath, BaseName;
  std::unique_ptr<THttpClient> HttpClient;
  const int ThreadIndex_;
  // Copied here so a reload on the main thread cannot race.
  const ProxySettings proxy_;
  const TileSource source_;
  const std::shared_ptr<RequestPacer> pacer_;
  const std::shared_ptr<TileFactsWriter> facts_;
  const bool refresh_;  // asks the fed tiles again conditionally
  const std::shared_ptr<TileDonor> donor_;
  const std::function<bool(const std::string&)> wholeOnDisk_;  // see WorkerConfig::WholeOnDisk
  const std::shared_ptr<TransportWatch> watch_;
  const bool walking_;  // its own walk, not the host's queue
  const bool blankOnFailure_;
  // A job on a shape: the walk's tiles outside it are neither fetched nor counted.
  const std::shared_ptr<const TileCoverage> coverage_;
  const std::shared_ptr<TileFeed> feed_;
  long long shareTiles_ = 0, doneAtStart_ = 0;  // with a coverage: its share's tiles in it
  std::atomic<long long> walkedDone_{0};
  std::atomic<long long> fedDone_{0};
  std::atomic<uint64_t> progress_{0};
  std::atomic<long long> finishedSeq_{0};  // the last tile number of the walk finished or skipped
  bool holding_ = false;  // a queue's tile taken and not finished
};

}  // namespace quorvane
