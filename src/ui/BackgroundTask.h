#pragma once
#include <QFuture>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace quorvane {

// One piece of work off the window's thread, the program's one way of doing that:
// QtConcurrent runs it, a QFutureWatcher brings its result to the thread that made the task
// (through that thread's event loop), and Stop() cancels and joins without delivering.
// Destroying the task stops it, so its owner never gets a late result. The work polls
// CancelFlag().
//
// An owner that must not wait for slow work (a dialog closed during a request) abandons it
// instead: Abandon() sets the cancel flag and drops the result without joining. Work that
// may be abandoned holds nothing of its owner nor of the task, only its own copies and
// SharedCancelFlag().
template <typename Result>
class BackgroundTask {
public:
  using Done = std::function<void(const Result&)>;

  BackgroundTask() {
    QObject::connect(&watcher_, &QFutureWatcherBase::finished, &watcher_, [this] { Finished(); });
  }
  ~BackgroundTask() { Stop(); }
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;

  // Stops a task under way first.
  template <typename Work>
  void Start(Work work, Done done) {
    Stop();
    cancel_->store(false);
    done_ = std::move(done);
    active_ = true;
    future_ = QtConcurrent::run(std::move(work));
    watcher_.setFuture(future_);
  }
  void Stop() {
    if (!active_) return;
    cancel_->store(true);
    future_.waitForFinished();
    active_ = false;
  }
  // Cancels the work under way and forgets it: it ends on its own, and its result is never
  // delivered. The next start gets a flag of its own.
  void Abandon() {
    if (!active_) return;
    cancel_->store(true);
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    active_ = false;
    done_ = nullptr;
  }
  // From any thread.
  void Cancel() { cancel_->store(true); }
  // The flag of the work under way, or of the next start when none is.
  const std::atomic<bool>& CancelFlag() const { return *cancel_; }
  // The same flag, for work that may outlive the task.
  std::shared_ptr<const std::atomic<bool>> SharedCancelFlag() const { return cancel_; }
  // Started, and its result not delivered yet.
  bool Active() const { return active_; }

private:
  void Finished() {
    // A stopped or abandoned task, or the signal of an earlier future after a new start.
    if (!active_ || !future_.isFinished()) return;
    active_ = false;
    const Result result = future_.result();
    // The owner may start the next task from inside done: it must not replace the function
    // while it runs.
    const Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(result);
  }

  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  bool active_ = false;
  Done done_;
  QFuture<Result> future_;
  QFutureWatcher<Result> watcher_;
};

}  // namespace quorvane
