#include "workers/WorkerEvents.h"

#include <QMetaObject>
#include <QTimer>

namespace quorvane {

WorkerEvents::WorkerEvents(LineFn onLine, EndFn onEnd)
    : onLine_(std::move(onLine)), onEnd_(std::move(onEnd)) {}

void WorkerEvents::PostLine(std::string line) { Post({false, std::move(line)}); }

void WorkerEvents::PostEnd() { Post({true, {}}); }

void WorkerEvents::Post(Event e) {
  const bool end = e.end;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(std::move(e));
    // One wake per batch of lines, and a batch gathers for kBatchMs: a worker storing a
    // tile every 200 us would otherwise wake the owner's thread for each one.
    wake = !wakeQueued_;
    wakeQueued_ = true;
  }
  if (end) {
    // An end is delivered at once (with every line before it): the owner waits for it.
    QMetaObject::invokeMethod(&context_, [this] { Deliver(); }, Qt::QueuedConnection);
  } else if (wake) {
    QMetaObject::invokeMethod(&context_, [this] {
      QTimer::singleShot(kBatchMs, &context_, [this] { Deliver(); });
    }, Qt::QueuedConnection);
  }
}

void WorkerEvents::Discard() {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_.clear();
}

void WorkerEvents::Deliver() {
  std::vector<Event> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queued_);
    wakeQueued_ = false;
  }
  for (Event& e : batch) {
    if (e.end) {
      if (onEnd_) onEnd_();
    } else if (onLine_) {
      onLine_(e.line);
    }
  }
}

}  // namespace quorvane
