#include "workers/WorkerEvents.h"

#include <QMetaObject>

namespace quorvane {

WorkerEvents::WorkerEvents(LineFn onLine, EndFn onEnd)
    : onLine_(std::move(onLine)), onEnd_(std::move(onEnd)) {}

void WorkerEvents::PostLine(std::string line) { Post({false, std::move(line)}); }

void WorkerEvents::PostEnd() { Post({true, {}}); }

void WorkerEvents::Post(Event e) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(std::move(e));
    // One wake at a time: 64 workers posting thousands of lines a second cost the owner's
    // event loop one call per batch, not one per line.
    wake = !wakeQueued_;
    wakeQueued_ = true;
  }
  if (wake) QMetaObject::invokeMethod(&context_, [this] { Deliver(); }, Qt::QueuedConnection);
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
