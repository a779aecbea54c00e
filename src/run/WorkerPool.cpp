#include "run/WorkerPool.h"

#include "project/JobParams.h"

#include <algorithm>
#include <chrono>

namespace quorvane {

namespace {

// Tiles numbered up to the resume position (x, y): a worker skips them. (0, 0): none.
long long SkipOf(const TileRange& r, int x, int y) {
  if (x == 0 || y == 0) return 0;
  return std::max(0LL, ((long long)x - r.MinX) * r.Rows() + ((long long)y - r.MinY) + 1);
}

}  // namespace

std::vector<std::shared_ptr<TileFeed>> JobFeeds(const WorkerWalk& walk, const ResumeTable& resume,
                                                const WorkerConfig& config) {
  const int count = std::clamp(walk.ThreadCount, 0, kMaxWorkers);
  std::vector<std::shared_ptr<TileFeed>> feeds;
  feeds.reserve(size_t(count));
  int fetching = 0;
  if (config.Feed) {
    feeds.assign(size_t(count), config.Feed);
    fetching = int(std::min<long long>(count, config.Feed->Remaining()));
  } else {
    for (int i = 0; i < count; ++i) {
      auto share = std::make_shared<WalkFeed>(walk.Range, walk.Zoom, i, count,
                                              SkipOf(walk.Range, resume.X[size_t(i)], resume.Y[size_t(i)]),
                                              config.Coverage);
      // Its whole share, the tiles a resume skips included, as a fresh run counts it.
      fetching += share->ShareSize() > 0;
      feeds.push_back(std::move(share));
    }
  }
  if (config.Watch) config.Watch->SetWorkers(fetching);
  return feeds;
}

WorkerPool::WorkerPool(Delivery delivery, EventFn onEvent, std::function<void()> onLastEnded)
    : delivery_(delivery),
      onEvent_(std::move(onEvent)),
      onLastEnded_(std::move(onLastEnded)),
      events_([this](const WorkerEvent& e) { Deliver(e); }) {}

WorkerPool::~WorkerPool() {
  QuitAll();
  workers_.clear();
}

std::string WorkerPool::Start(WorkerConfig config, const std::vector<std::shared_ptr<TileFeed>>& feeds) {
  config_ = std::move(config);
  workers_.clear();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tally_ = {};
  }
  running_.store(0, std::memory_order_release);
  const size_t count = std::min(feeds.size(), size_t(kMaxWorkers));
  workers_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Made first, started after: a thread that cannot be started leaves a whole object, and
    // the worker is counted in before its end can be delivered.
    workers_.push_back(std::make_unique<DownloadWorker>(*this, feeds[i], int(i)));
    running_.fetch_add(1, std::memory_order_acq_rel);
    try {
      workers_.back()->Start();
    } catch (const std::exception& e) {
      workers_.pop_back();
      running_.fetch_sub(1, std::memory_order_acq_rel);
      return e.what();
    }
  }
  return "";
}

void WorkerPool::TerminateAll(const std::function<void(int)>& afterEach) {
  for (size_t i = 0; i < workers_.size(); ++i) {
    workers_[i]->Terminate();
    if (afterEach) afterEach(int(i) + 1);
  }
}

void WorkerPool::QuitAll() {
  for (const auto& w : workers_) w->Quit();
}

void WorkerPool::DeliverReports() { events_.Deliver(); }

void WorkerPool::Wait(const std::atomic<bool>& stop, const std::function<void()>& tick) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool quit = false;
  while (running_.load(std::memory_order_acquire) > 0) {
    endings_.wait_for(lock, std::chrono::milliseconds(50));
    if (tick) {
      lock.unlock();
      tick();
      lock.lock();
    }
    if (!quit && stop.load(std::memory_order_relaxed)) {
      quit = true;
      lock.unlock();
      QuitAll();
      lock.lock();
    }
  }
}

void WorkerPool::DestroyAll() {
  workers_.clear();
  // What the workers just destroyed still had queued belongs to no run any more.
  events_.Discard();
}

std::vector<std::pair<int, int>> WorkerPool::Progress() const {
  std::vector<std::pair<int, int>> out;
  out.reserve(workers_.size());
  for (const auto& w : workers_) out.push_back(w->Progress());
  return out;
}

RunTally WorkerPool::Tally() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tally_;
}

void WorkerPool::Report(WorkerEvent e) {
  if (delivery_ == Delivery::EventLoop) {
    // An end is delivered at once: the owner waits for it.
    const bool end = e.As<event::Ended>() != nullptr;
    events_.Post(std::move(e), end);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Deliver(e);
}

void WorkerPool::Deliver(const WorkerEvent& e) {
  // WorkerThread: under mutex_ (see Report). EventLoop: on the owner's thread, with no lock,
  // since a box onEvent shows runs a nested event loop that delivers again.
  if (onEvent_) onEvent_(e);
  CountEvent(tally_, e);
  if (!e.As<event::Ended>()) return;
  const bool last = running_.fetch_sub(1, std::memory_order_acq_rel) == 1;
  endings_.notify_all();
  if (last && onLastEnded_) onLastEnded_();
}

}  // namespace quorvane
