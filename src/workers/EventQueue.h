#pragma once
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvane {

// What background threads report (a worker's events, a repair's lines), handed to the
// thread that owns the queue without ever making a reporter wait: a reporter appends, and
// the owner's event loop is woken once a batch (kBatchMs after its first item, at once for
// an urgent one) to deliver everything queued, in the order it was posted (so each
// reporter's items stay in their order).
template <class T>
class EventQueue {
public:
  // How long items gather before the owner's thread is woken for them.
  static constexpr int kBatchMs = 20;

  using DeliverFn = std::function<void(const T&)>;

  // Runs on the owner's thread, from Deliver.
  explicit EventQueue(DeliverFn deliver) : deliver_(std::move(deliver)) {}
  // Whatever is still queued is dropped; reporters must have ended first.
  ~EventQueue() = default;
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Any thread. urgent: delivered at once with everything before it (the owner waits for it).
  void Post(T item, bool urgent = false) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queued_.push_back(std::move(item));
      // One wake per batch, and a batch gathers for kBatchMs: a worker storing a tile every
      // 200 us would otherwise wake the owner's thread for each one.
      wake = !wakeQueued_;
      wakeQueued_ = true;
    }
    if (urgent) {
      QMetaObject::invokeMethod(&context_, [this] { Deliver(); }, Qt::QueuedConnection);
    } else if (wake) {
      QMetaObject::invokeMethod(&context_, [this] {
        QTimer::singleShot(kBatchMs, &context_, [this] { Deliver(); });
      }, Qt::QueuedConnection);
    }
  }
  // The owner's thread: delivers everything posted so far. Also runs by itself soon after
  // a post, through the owner's event loop.
  void Deliver() {
    std::vector<T> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      batch.swap(queued_);
      wakeQueued_ = false;
    }
    for (const T& item : batch)
      if (deliver_) deliver_(item);
  }
  // The owner's thread: drops everything queued (its reporters are gone).
  void Discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.clear();
  }

private:
  DeliverFn deliver_;
  std::mutex mutex_;
  std::vector<T> queued_;
  bool wakeQueued_ = false;
  // Wakes posted to it are dropped with it, so none reaches a destroyed owner.
  QObject context_;
};

}  // namespace quorvane
