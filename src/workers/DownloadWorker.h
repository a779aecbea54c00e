#pragma once
#include "platform/HttpClient.h"
#include "platform/Thread.h"
#include "settings/TileSource.h"
#include "workers/FetchTile.h"
#include "workers/WorkerHost.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quorvane {

// One download worker of a job. All workers walk the whole tile rectangle column by column
// (west to east, south to north within a column), numbering every tile from 1, and each
// takes the tiles whose number modulo ThreadCount is its ThreadIndex. Tiles up to its
// resume position are skipped. It ends when its share is done, when Terminate was called
// (checked before each tile; a tile under way is abandoned within about a second, as if
// it had not been started), when the service refuses it or when the job's source does not
// answer (see TransportWatch); in every case its last act is
// to report its end. The pause after a stored tile is not cut short by Terminate, only by
// Quit.
class DownloadWorker final : public TThread {
public:
  // Runs on the main thread; takes ThreadIndex from host.CreatedCount() and the tile
  // source, SleepSeconds and the proxy settings from host.Config(). Starts the thread unless createSuspended.
  DownloadWorker(WorkerHost& host, bool createSuspended, int minX, int maxX, int minY, int maxY,
              int zoom, int threadCount, std::string savePath, std::string baseName, int resumeX,
              int resumeY);
  ~DownloadWorker() override;

  int ThreadIndex() const { return ThreadIndex_; }
  // ProgressX and ProgressY: column and row of the last finished tile (0, 0 until one is
  // finished), read as one pair so a new column never comes with an old row.
  std::pair<int, int> Progress() const;

  // What the worker did in this run; read once it has reported its end.
  struct Tally {
    FetchCounts Counts;
    long long Left = 0;    // tiles of its share not finished (stopped, refused, failed)
    bool Refused = false;  // the service refused it
    bool Unreached = false;  // stopped because the source does not answer (see TransportWatch)
  };
  const Tally& Result() const { return tally_; }
  // Tiles of its share finished so far, those a resume skipped included (any thread).
  long long TilesDone() const;

protected:
  void Execute() override;

private:
  void Report(const std::string& line);
  void SetProgress(int x, int y);
  void Walk(THttpClient& client);
  // The tiles of the job's feed instead of the walk; the progress keys stay as they are.
  void TakeFeed(THttpClient& client);
  // One tile of the walk or the feed; nothing when the worker must end (an error, a refusal
  // given up, an abort, or the source given up by the watch).
  std::optional<FetchOutcome> FetchOne(THttpClient& client, int X, int Y, const std::string& tileFolder,
                                       const ReportFn& report, const FetchManners& manners);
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
  const std::shared_ptr<TransportWatch> watch_;
  const std::shared_ptr<TileFeed> feed_;
  std::atomic<long long> fedDone_{0};
  std::atomic<uint64_t> progress_{0};
  std::atomic<long long> finishedSeq_{0};  // the last tile number finished or skipped
  Tally tally_;
};

}  // namespace quorvane
