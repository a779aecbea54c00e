#include "workers/DownloadWorker.h"

#include "platform/Errors.h"
#include "tiles/TileGrid.h"
#include "workers/FetchTile.h"
#include "workers/TileDonor.h"
#include "workers/WalkShare.h"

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
      facts_(host.Config().Facts),
      refresh_(host.Config().Refresh),
      donor_(host.Config().Donor),
      wholeOnDisk_(host.Config().WholeOnDisk),
      watch_(host.Config().Watch),
      walking_(!host.Config().Feed),
      blankOnFailure_(host.Config().BlankOnFailure),
      coverage_(walking_ ? host.Config().Coverage : nullptr),
      feed_(walking_ ? std::make_shared<WalkFeed>(TileRange{minX, maxX, minY, maxY}, zoom, ThreadIndex_,
                                                  threadCount, std::max(0LL, SkipCount()), coverage_)
                     : host.Config().Feed) {
  const TileRange range{MinX, MaxX, MinY, MaxY};
  const long long total = range.Count();
  finishedSeq_.store(std::clamp(SkipCount(), 0LL, total), std::memory_order_relaxed);
  if (coverage_) {
    shareTiles_ = ShareCount(range, coverage_.get(), ThreadIndex_, ThreadCount, total);
    doneAtStart_ = ShareCount(range, coverage_.get(), ThreadIndex_, ThreadCount, std::clamp(SkipCount(), 0LL, total));
  }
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

void DownloadWorker::Report(const Tile& at, decltype(WorkerEvent::What) what) {
  // No key: what the worker itself says names the tile by its file.
  host_.Report(WorkerEvent{ThreadIndex_ + 1, at, {}, std::move(what)});
}

long long DownloadWorker::TilesDone() const {
  if (!walking_) return fedDone_.load(std::memory_order_relaxed);
  if (coverage_) return doneAtStart_ + walkedDone_.load(std::memory_order_relaxed);
  return ShareUpTo(finishedSeq_.load(std::memory_order_relaxed), ThreadIndex_, ThreadCount);
}

long long DownloadWorker::Left() const {
  if (!walking_) return holding_ ? 1 : 0;
  if (coverage_) return shareTiles_ - TilesDone();
  const long long total = TileRange{MinX, MaxX, MinY, MaxY}.Count();
  return ShareUpTo(total, ThreadIndex_, ThreadCount) - TilesDone();
}

long long DownloadWorker::SkipCount() const {
  const long long rows = (long long)MaxY - MinY + 1;
  return (ResumeX != 0 && ResumeY != 0) ? ((long long)ResumeX - MinX) * rows + ((long long)ResumeY - MinY) + 1 : 0;
}

event::EndReason DownloadWorker::Run(THttpClient& client) {
  const std::string tileFolder = SavePath + BaseName + "/";
  const EventFn report = [this](const WorkerEvent& e) { host_.Report(e); };
  const FetchManners manners{pacer_.get(), blankOnFailure_, nullptr, watch_.get(), Zoom, facts_.get(), source_.Address};
  const auto givenUp = [this] { return watch_ && watch_->Tripped(); };
  FedTile t;
  for (;;) {
    if (Terminated()) return event::EndReason::Stopped;
    if (givenUp()) return event::EndReason::SourceGivenUp;
    if (!feed_->Next(t)) return event::EndReason::Done;
    holding_ = true;
    const int X = t.At.X, Y = t.At.Y;
    FetchOutcome outcome;
    bool given = false, already = false;
    try {
      if (!refresh_ && wholeOnDisk_ && wholeOnDisk_(TileFileName(tileFolder, X, Y))) {
        // One look at the file, as a seeder does: a whole picture in place is never asked
        // for again, whatever the saved progress says.
        outcome = FetchOutcome::Saved;
        already = true;
      } else if (refresh_ && t.Known) {
        outcome = RefreshTile(client, source_.Url({Zoom, X, Y}), TileKey({Zoom, X, Y}), tileFolder, X, Y, *t.Known,
                              ThreadIndex_ + 1, report, manners);
      } else if (const auto g = donor_ ? donor_->Give(t.At, TileFileName(tileFolder, X, Y)) : std::nullopt) {
        // Another project of the folder holds it: no request.
        if (facts_) facts_->Record(X, Y, g->Facts);
        outcome = FetchOutcome::Saved;
        given = true;
      } else {
        outcome = FetchTile(client, source_.Url({Zoom, X, Y}), TileKey({Zoom, X, Y}), tileFolder, X, Y,
                            ThreadIndex_ + 1, report, manners);
      }
    } catch (const std::exception& e) {
      Report(t.At, event::Error{e.what(), true});
      return event::EndReason::Error;
    }
    if (outcome == FetchOutcome::Refused) return event::EndReason::Refused;
    // An aborted tile is not finished: the progress stays before it, so a resume fetches
    // it again.
    if (outcome == FetchOutcome::Aborted) return event::EndReason::Stopped;
    // The tile under way when the source was given up stays unfinished, as a stopped one;
    // one that was stored all the same is counted.
    if (givenUp()) {
      if (outcome == FetchOutcome::Saved) Report(t.At, event::Stored{t.Seq, false, given, already});
      // Asked and answered: its file is as the source has it, whatever comes next.
      else if (outcome == FetchOutcome::Unchanged || outcome == FetchOutcome::Changed)
        Report(t.At, event::Checked{walking_ ? t.Seq : fedDone_.fetch_add(1, std::memory_order_relaxed) + 1,
                                    outcome == FetchOutcome::Changed});
      return event::EndReason::SourceGivenUp;
    }
    holding_ = false;
    long long seq = t.Seq;
    if (walking_) {
      SetProgress(X, Y);
      finishedSeq_.store(t.Seq, std::memory_order_relaxed);
      walkedDone_.fetch_add(1, std::memory_order_relaxed);
    } else {
      seq = fedDone_.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    if (outcome == FetchOutcome::Saved) {
      Report(t.At, event::Stored{seq, true, given, already});
      if (SleepSeconds > 0 && !given && !already) Pause(SleepSeconds);
    } else if (outcome == FetchOutcome::Unchanged || outcome == FetchOutcome::Changed) {
      Report(t.At, event::Checked{seq, outcome == FetchOutcome::Changed});
      if (SleepSeconds > 0) Pause(SleepSeconds);
    }
  }
}

void DownloadWorker::Execute() {
  event::EndReason why = event::EndReason::Error;
  try {
    // Terminate also ends a tile under way, not only the walk before the next one.
    HttpClient = CreateTileClient(proxy_, source_, &TerminatedFlag());
    why = Run(*HttpClient);
  } catch (const std::exception& e) {
    Report(Tile{Zoom, 0, 0}, event::Error{e.what(), false});
  } catch (...) {
    Report(Tile{Zoom, 0, 0}, event::Error{"unknown error", false});
  }
  HttpClient.reset();
  // Out of memory for the event: the end must still be reported, or the host waits for good.
  for (int tries = 0; tries < 3; ++tries) {
    try {
      Report(Tile{Zoom, 0, 0}, event::Ended{why, Left()});
      return;
    } catch (...) {
    }
  }
}

}  // namespace quorvane
