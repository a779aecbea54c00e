#include "workers/DownloadWorker.h"

#include "platform/Errors.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace quorvane {

namespace {

// Tiles numbered 1..upTo that fall to the worker with this index of threadCount.
long long ShareUpTo(long long upTo, int index, int threadCount) {
  if (upTo <= 0) return 0;
  if (index == 0) return upTo / threadCount;
  return upTo >= index ? (upTo - index) / threadCount + 1 : 0;
}

}  // namespace

DownloadWorker::DownloadWorker(WorkerHost& host, bool createSuspended, int minX, int maxX, int minY,
                         int maxY, int zoom, int threadCount, std::string savePath,
                         std::string baseName, int resumeX, int resumeY)
    : host_(host),
      MinX(minX),
      MaxX(maxX),
      MinY(minY),
      MaxY(maxY),
      Zoom(zoom),
      ThreadCount(threadCount),
      ResumeX(resumeX),
      ResumeY(resumeY),
      SleepSeconds(host.Config().SleepSeconds),
      SavePath(std::move(savePath)),
      BaseName(std::move(baseName)),
      ThreadIndex_(host.CreatedCount()),
      proxy_(host.Config().Proxy),
      source_(host.Config().Source),
      pacer_(host.Config().Pacer),
      watch_(host.Config().Watch),
      feed_(host.Config().Feed) {
  const long long total = ((long long)MaxX - MinX + 1) * ((long long)MaxY - MinY + 1);
  finishedSeq_.store(std::clamp(SkipCount(), 0LL, total), std::memory_order_relaxed);
  // Until the walk says otherwise (a worker whose client cannot be made never walks).
  tally_.Left = feed_ ? 0 : ShareUpTo(total, ThreadIndex_, ThreadCount) - TilesDone();
  if (!createSuspended) Start();
}

DownloadWorker::~DownloadWorker() { WaitFor(); }

std::pair<int, int> DownloadWorker::Progress() const {
  const uint64_t v = progress_.load(std::memory_order_acquire);
  return {int(int32_t(uint32_t(v >> 32))), int(int32_t(uint32_t(v)))};
}

void DownloadWorker::SetProgress(int x, int y) {
  progress_.store((uint64_t(uint32_t(x)) << 32) | uint32_t(y), std::memory_order_release);
}

void DownloadWorker::Report(const std::string& line) {
  host_.Report(line);
}


long long DownloadWorker::TilesDone() const {
  if (feed_) return fedDone_.load(std::memory_order_relaxed);
  return ShareUpTo(finishedSeq_.load(std::memory_order_relaxed), ThreadIndex_, ThreadCount);
}

long long DownloadWorker::SkipCount() const {
  const long long rows = (long long)MaxY - MinY + 1;
  return (ResumeX != 0 && ResumeY != 0) ? ((long long)ResumeX - MinX) * rows + ((long long)ResumeY - MinY) + 1 : 0;
}

void DownloadWorker::Walk(THttpClient& client) {
  const std::string tileFolder = SavePath + BaseName + "/";
  const std::string k = std::to_string(ThreadIndex_ + 1);
  const long long rows = (long long)MaxY - MinY + 1;
  const long long skip = SkipCount();
  const ReportFn report = [this](const std::string& line) { Report(line); };
  const FetchManners manners{pacer_.get(), true, &tally_.Counts, watch_.get(), Zoom};
  const long long total = ((long long)MaxX - MinX + 1) * rows;
  // The last tile number finished (or skipped by the resume): what is left is counted from it.
  long long finished = std::min(skip, total);
  finishedSeq_.store(finished, std::memory_order_relaxed);
  struct CountLeft {
    Tally& tally;
    const long long& finished;
    long long total;
    int index, count;
    ~CountLeft() { tally.Left = ShareUpTo(total, index, count) - ShareUpTo(finished, index, count); }
  } countLeft{tally_, finished, total, ThreadIndex_, ThreadCount};

  long long seq = 0;
  for (long long x = MinX; x <= MaxX; ++x) {
    // Whole columns at or below the skip count cost only the count.
    if (seq + rows <= skip) {
      if (Terminated()) return;
      seq += rows;
      continue;
    }
    for (long long y = MinY; y <= MaxY; ++y) {
      if (Terminated()) return;
      if (watch_ && watch_->Tripped()) {
        tally_.Unreached = true;
        return;
      }
      ++seq;
      if (seq <= skip || seq % ThreadCount != ThreadIndex_) continue;
      const int X = int(x), Y = int(y);
      const std::optional<FetchOutcome> outcome = FetchOne(client, X, Y, tileFolder, report, manners);
      // An aborted tile is not finished: the progress stays before it, so a resume
      // fetches it again.
      if (!outcome) return;
      if (outcome == FetchOutcome::Saved)
        Report("Thread" + k + ":seq=" + std::to_string(seq) + ", file=" + std::to_string(X) + "-" +
               std::to_string(Y) + ".jpg  ->ok!");
      SetProgress(X, Y);
      finished = seq;
      finishedSeq_.store(finished, std::memory_order_relaxed);
      if (outcome == FetchOutcome::Saved && SleepSeconds > 0)
        Pause(SleepSeconds);
    }
  }
}

void DownloadWorker::TakeFeed(THttpClient& client) {
  const std::string tileFolder = SavePath + BaseName + "/";
  const std::string k = std::to_string(ThreadIndex_ + 1);
  const ReportFn report = [this](const std::string& line) { Report(line); };
  const FetchManners manners{pacer_.get(), true, &tally_.Counts, watch_.get(), Zoom};
  int X = 0, Y = 0;
  while (!Terminated() && !(watch_ && watch_->Tripped()) && feed_->Next(X, Y)) {
    // Taken and not finished: left, until it is.
    ++tally_.Left;
    const std::optional<FetchOutcome> outcome = FetchOne(client, X, Y, tileFolder, report, manners);
    if (!outcome) return;
    --tally_.Left;
    const long long done = fedDone_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (outcome == FetchOutcome::Saved)
      Report("Thread" + k + ":seq=" + std::to_string(done) + ", file=" + std::to_string(X) + "-" +
             std::to_string(Y) + ".jpg  ->ok!");
    if (outcome == FetchOutcome::Saved && SleepSeconds > 0) Pause(SleepSeconds);
  }
  if (watch_ && watch_->Tripped()) tally_.Unreached = true;
}

std::optional<FetchOutcome> DownloadWorker::FetchOne(THttpClient& client, int X, int Y,
                                                     const std::string& tileFolder,
                                                     const ReportFn& report, const FetchManners& manners) {
  FetchOutcome outcome;
  try {
    outcome = FetchTile(client, source_.Url({Zoom, X, Y}), TileKey({Zoom, X, Y}), tileFolder, X, Y,
                        ThreadIndex_ + 1, report, manners);
  } catch (const std::exception& e) {
    Report("Thread" + std::to_string(ThreadIndex_ + 1) + " 錯誤: " + e.what() + " (" +
           std::to_string(X) + "-" + std::to_string(Y) + ".jpg)");
    return std::nullopt;
  }
  tally_.Refused = outcome == FetchOutcome::Refused;
  if (outcome == FetchOutcome::Refused || outcome == FetchOutcome::Aborted) return std::nullopt;
  // The tile under way when the source was given up stays unfinished, as a stopped one.
  if (watch_ && watch_->Tripped()) {
    tally_.Unreached = true;
    return std::nullopt;
  }
  return outcome;
}

void DownloadWorker::Execute() {
  const std::string k = std::to_string(ThreadIndex_ + 1);
  try {
    // Terminate also ends a tile under way, not only the walk before the next one.
    HttpClient = CreateTileClient(proxy_, source_, &TerminatedFlag());
    if (feed_) TakeFeed(*HttpClient);
    else Walk(*HttpClient);
  } catch (const std::exception& e) {
    Report("Thread" + k + " 錯誤: " + e.what());
  } catch (...) {
    Report("Thread" + k + " 錯誤: unknown error");
  }
  HttpClient.reset();
  try {
    Report("Thread" + k + " 完成.");
  } catch (...) {
    // Out of memory for the line: the end must still be reported.
  }
  host_.ReportEnd();
}

}  // namespace quorvane
