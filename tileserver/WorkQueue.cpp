/*
 * A first-in, first-out queue of connections shared by threads under one mutex. Push wakes one
 * waiting Pop, and Shutdown wakes them all.
 */
#include "WorkQueue.h"

#include <utility>

namespace quorvane {

namespace tileserver {

void WorkQueue::Push(Connection* c) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(c);
  }
  ready_.notify_one();
}

Connection* WorkQueue::Pop() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return shutdown_ || !queue_.empty(); });
  // After Shutdown, Pop returns nullptr even while connections remain; TakeAll hands those back.
  if (shutdown_) return nullptr;
  Connection* c = queue_.front();
  queue_.pop_front();
  return c;
}

bool WorkQueue::Empty() {
  std::lock_guard lock(mutex_);
  return queue_.empty();
}

void WorkQueue::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
  }
  ready_.notify_all();
}

std::deque<Connection*> WorkQueue::TakeAll() {
  std::lock_guard lock(mutex_);
  // Moves all waiting connections out and leaves the queue empty.
  return std::exchange(queue_, {});
}

}  // namespace tileserver

}  // namespace quorvane
