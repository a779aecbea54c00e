#pragma once
#include <QObject>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane {

// What download workers report (log lines, and each worker's end after its last line),
// handed to the thread that owns this object without ever making a worker wait: a worker
// appends to a queue, and the owner's event loop is woken once a batch (kBatchMs after its
// first line, at once for an end) to deliver everything queued, in the order it was posted
// (so each worker's lines stay in their order).
class WorkerEvents {
public:
  // How long lines gather before the owner's thread is woken for them.
  static constexpr int kBatchMs = 20;

  using LineFn = std::function<void(const std::string&)>;
  using EndFn = std::function<void()>;

  // Both run on the owner's thread, from Deliver.
  WorkerEvents(LineFn onLine, EndFn onEnd);
  // Whatever is still queued is dropped; workers that post must have ended first.
  ~WorkerEvents() = default;
  WorkerEvents(const WorkerEvents&) = delete;
  WorkerEvents& operator=(const WorkerEvents&) = delete;

  // Any thread.
  void PostLine(std::string line);
  void PostEnd();
  // The owner's thread: delivers everything posted so far. Also runs by itself soon after
  // a post, through the owner's event loop.
  void Deliver();
  // The owner's thread: drops everything queued (its workers are gone).
  void Discard();

private:
  struct Event {
    bool end;
    std::string line;
  };
  void Post(Event e);

  LineFn onLine_;
  EndFn onEnd_;
  std::mutex mutex_;
  std::vector<Event> queued_;
  bool wakeQueued_ = false;
  // Wakes posted to it are dropped with it, so none reaches a destroyed owner.
  QObject context_;
};

}  // namespace quorvane
