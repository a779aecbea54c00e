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

DownloadWorker::DownloadWorker(WorkerHost& host, std::shared_ptr<TileFeed> feed, int index)
    : host_(host),
      ThreadIndex_(index),
      SleepSeconds(host.Config().SleepSeconds),
      tileFolder_(host.Config().TileFolder),
      proxy_(host.Config().Proxy),
      source_(host.Config().Source),
      pacer_(host.Config().Pacer),
      facts_(host.Config().Facts),
      refresh_(host.Config().Refresh),
      donor_(host.Config().Donor),
      wholeOnDisk_(host.Config().WholeOnDisk),
      watch_(host.Config().Watch),
      blankOnFailure_(host.Config().BlankOnFailure),
      feed_(std::move(feed)),
      walk_(dynamic_cast<WalkFeed*>(feed_.get())),
      doneAtStart_(walk_ ? walk_->Skipped() : 0) {}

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
  if (!walk_) return fedDone_.load(std::memory_order_relaxed);
  return doneAtStart_ + walkedDone_.load(std::memory_order_relaxed);
}

long long DownloadWorker::Left() const {
  // Its thread, once the loop is over: what the walk has not handed out yet is its own.
  return (walk_ ? walk_->Remaining() : 0) + (holding_ ? 1 : 0);
}

event::EndReason DownloadWorker::Run(THttpClient& client) {
  const std::string& tileFolder = tileFolder_;
  const EventFn report = [this](const WorkerEvent& e) { host_.Report(e); };
  const FetchManners manners{pacer_.get(), blankOnFailure_, watch_.get(), facts_.get(), source_.Address};
  const auto givenUp = [this] { return watch_ && watch_->Tripped(); };
  FedTile t;
  for (;;) {
    if (Terminated()) return event::EndReason::Stopped;
    if (givenUp()) return event::EndReason::SourceGivenUp;
    if (!feed_->Next(t)) return event::EndReason::Done;
    holding_ = true;
    zoom_ = t.At.Zoom;
    const int X = t.At.X, Y = t.At.Y;
    // The tile, where it goes and how it is asked for.
    const auto request = [&] {
      return FetchRequest{t.At, source_.Url(t.At), TileKey(t.At), tileFolder, ThreadIndex_ + 1, manners};
    };
    FetchOutcome outcome;
    bool given = false, already = false;
    try {
      if (!refresh_ && wholeOnDisk_ && wholeOnDisk_(TileFileName(tileFolder, X, Y))) {
        // One look at the file, as a seeder does: a whole picture in place is never asked
        // for again, whatever the saved progress says.
        outcome = FetchOutcome::Saved;
        already = true;
      } else if (refresh_ && t.Known) {
        outcome = RefreshTile(client, request(), *t.Known, report);
      } else if (const auto g = donor_ ? donor_->Give(t.At, TileFileName(tileFolder, X, Y)) : std::nullopt) {
        // Another project of the folder holds it: no request.
        if (facts_) facts_->Record(X, Y, g->Facts);
        outcome = FetchOutcome::Saved;
        given = true;
      } else {
        outcome = FetchTile(client, request(), report);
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
        Report(t.At, event::Checked{walk_ ? t.Seq : fedDone_.fetch_add(1, std::memory_order_relaxed) + 1,
                                    outcome == FetchOutcome::Changed});
      return event::EndReason::SourceGivenUp;
    }
    holding_ = false;
    long long seq = t.Seq;
    if (walk_) {
      SetProgress(X, Y);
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
    Report(Tile{zoom_, 0, 0}, event::Error{e.what(), false});
  } catch (...) {
    Report(Tile{zoom_, 0, 0}, event::Error{"unknown error", false});
  }
  HttpClient.reset();
  // Out of memory for the event: the end must still be reported, or the host waits for good.
  for (int tries = 0; tries < 3; ++tries) {
    try {
      Report(Tile{zoom_, 0, 0}, event::Ended{why, Left()});
      return;
    } catch (...) {
    }
  }
}

}  // namespace quorvane
