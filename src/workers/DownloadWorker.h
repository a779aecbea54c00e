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

// One download worker of a run (a job, a repair, a refresh). It fetches the tiles of its
// feed: its own share of the walk of a job's tile rectangle (a WalkFeed: the job's tiles
// numbered column by column, the numbers that fall to its index, after its resume position,
// only those of the job's shape when it has one), or a queue it shares with the run's other
// workers. It ends when its feed is empty, when Terminate was called (checked before each
// tile; a tile under way is abandoned within about a second, as if it had not been
// started), when the service refuses it, when the run's source does not answer (see
// TransportWatch) or on an error; in every case its last act is to report event::Ended.
// A tile whose file the config's WholeOnDisk finds whole is not asked for: it is reported
// stored (AlreadyThere) and the walk goes on past it.
// Everything it does reaches the host as events (see WorkerEvent.h). The pause after a
// stored tile is not cut short by Terminate, only by Quit. It is made on its host's thread
// and runs from Start (TThread) on; WorkerPool is the one place that makes and starts them.
class DownloadWorker final : public TThread {
public:
  // Takes the tile source, its folder, SleepSeconds, the proxy settings and the rest of
  // what a run shares from host.Config(), copied now. index: its place among the run's
  // workers (thread number index + 1).
  DownloadWorker(WorkerHost& host, std::shared_ptr<TileFeed> feed, int index);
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

  WorkerHost& host_;
  const int ThreadIndex_;
  const int SleepSeconds;
  const std::string tileFolder_;
  std::unique_ptr<THttpClient> HttpClient;
  // Copied here so a reload on the main thread cannot race.
  const ProxySettings proxy_;
  const TileSource source_;
  const std::shared_ptr<RequestPacer> pacer_;
  const std::shared_ptr<TileFactsWriter> facts_;
  const bool refresh_;  // asks the fed tiles again conditionally
  const std::shared_ptr<TileDonor> donor_;
  const std::function<bool(const std::string&)> wholeOnDisk_;  // see WorkerConfig::WholeOnDisk
  const std::shared_ptr<TransportWatch> watch_;
  const bool blankOnFailure_;
  const std::shared_ptr<TileFeed> feed_;
  // Its own walk (null: a queue of the run's).
  WalkFeed* const walk_;
  const long long doneAtStart_;  // the walk's tiles a resume skipped
  int zoom_ = 0;  // of the last tile fed, for its end
  std::atomic<long long> walkedDone_{0};
  std::atomic<long long> fedDone_{0};
  std::atomic<uint64_t> progress_{0};
  bool holding_ = false;  // a tile taken and not finished
};

}  // namespace quorvane
