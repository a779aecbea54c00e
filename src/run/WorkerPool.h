#pragma once
#include "project/ProjectFile.h"
#include "run/RunTally.h"
#include "tiles/TileRange.h"
#include "workers/DownloadWorker.h"
#include "workers/EventQueue.h"
#include "workers/TileFeed.h"
#include "workers/WorkerHost.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// The walk a job's workers share out (see WalkFeed).
struct WorkerWalk {
  TileRange Range;
  int Zoom = 0;
  int ThreadCount = 0;
};

// The feeds of a job's workers 0..ThreadCount-1 (never more than 64): each its share of the
// walk after its resume position (only the tiles of config.Coverage when it has one), or
// config.Feed shared by all when it is set. Tells config.Watch how many of them will fetch:
// a worker without a tile never does, so "every worker's first tile" counts the others.
std::vector<std::shared_ptr<TileFeed>> JobFeeds(const WorkerWalk& walk, const ResumeTable& resume,
                                                const WorkerConfig& config);

// The download workers of one run (a job, a repair, a refresh), and the one place that
// creates them. Worker i takes the i-th feed it was started with (thread number i + 1).
// Its owner lives on one thread, which starts, stops and destroys the workers; where the
// workers' events reach the owner is its choice, made once:
//  - EventLoop: through a queue that the owner's Qt event loop delivers in batches (see
//    EventQueue), so a worker never waits for a window that is busy, and the window is woken
//    once a batch, not once a tile;
//  - WorkerThread: at once on the reporting worker's thread, one event at a time under the
//    pool's lock, for an owner with no event loop that waits for the run (see Wait).
// After a worker's event::Ended the pool counts it out (RunningCount) and in the tally.
class WorkerPool final : public WorkerHost {
public:
  enum class Delivery { EventLoop, WorkerThread };

  // onEvent: a worker's event, delivered as chosen. onLastEnded (may be empty):
  // RunningCount has just dropped to 0, delivered alike.
  WorkerPool(Delivery delivery, EventFn onEvent, std::function<void()> onLastEnded = {});
  ~WorkerPool() override;  // quits and joins every worker

  // Creates a worker for each feed, in order, and starts it; config: what they all share.
  // Answers why a worker could not be started ("" when all were): that one and those after
  // it are not created, those before it run on. The workers of an earlier run must have
  // been destroyed (DestroyAll).
  std::string Start(WorkerConfig config, const std::vector<std::shared_ptr<TileFeed>>& feeds);
  // Asks every worker to stop before its next tile, abandoning within about a second a tile
  // it is fetching (that tile stays unfetched); afterEach(k) runs after worker k (1-based)
  // was told.
  void TerminateAll(const std::function<void(int)>& afterEach = {});
  // As TerminateAll, and a worker's pause after a tile is cut short too: for an owner that
  // must end at once.
  void QuitAll();
  // EventLoop: delivers what the workers reported so far (it is also delivered by itself,
  // soon).
  void DeliverReports();
  // WorkerThread: until every started worker has reported its end; stop (raised any time)
  // quits them. tick (may be empty) is called on this thread about every 50 ms meanwhile.
  void Wait(const std::atomic<bool>& stop, const std::function<void()>& tick = {});
  // Destroys every worker, waiting for its thread (at most about a second once each was
  // told to quit); what they still had queued is dropped.
  void DestroyAll();

  // The last finished tile of each worker, as consistent pairs, in slot order.
  std::vector<std::pair<int, int>> Progress() const;
  int Size() const { return int(workers_.size()); }
  const DownloadWorker& Worker(int i) const { return *workers_[size_t(i)]; }
  // Workers started and not yet counted out (any thread).
  int RunningCount() const { return running_.load(std::memory_order_acquire); }
  // What the delivered events add up to (WorkerThread: any thread; EventLoop: the owner's).
  RunTally Tally() const;

  // WorkerHost
  const WorkerConfig& Config() const override { return config_; }
  void Report(WorkerEvent e) override;

private:
  void Deliver(const WorkerEvent& e);

  const Delivery delivery_;
  EventFn onEvent_;
  std::function<void()> onLastEnded_;
  WorkerConfig config_;
  mutable std::mutex mutex_;  // WorkerThread: one event at a time, and the tally
  std::condition_variable endings_;
  std::atomic<int> running_{0};
  RunTally tally_;
  // Before the workers: they post to it until they are destroyed.
  EventQueue<WorkerEvent> events_;
  std::vector<std::unique_ptr<DownloadWorker>> workers_;
};

}  // namespace quorvane
