/*
 * Implements the request queue under one mutex. Replace rebuilds the waiting list from the view's
 * wishes, skipping duplicates and tiles in flight. Take blocks a loader thread, then moves a tile
 * into inFlight_ until Done. Close wakes every taker with nothing.
 */
#include "RequestQueue.h"

namespace quorvane {

size_t RequestQueue::Replace(const std::vector<TileId>& wanted) {
  size_t dropped = 0;
  {
    std::lock_guard lock(m_);
    std::unordered_set<TileId, TileIdHash> next;
    std::deque<TileId> queue;
    for (const TileId& id : wanted)
      if (!inFlight_.count(id) && next.insert(id).second) queue.push_back(id);
    for (const TileId& id : waiting_)
      if (!next.count(id)) ++dropped;
    waiting_.swap(queue);
    dropped_ += dropped;
  }
  cv_.notify_all();
  return dropped;
}

std::optional<TileId> RequestQueue::Take() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
  // Close wins over queued work: the list was cleared, and takers get nullopt.
  if (closed_) return std::nullopt;
  const TileId id = waiting_.front();
  waiting_.pop_front();
  inFlight_.insert(id);
  return id;
}

void RequestQueue::Done(const TileId& id) {
  std::lock_guard lock(m_);
  inFlight_.erase(id);
}

void RequestQueue::Close() {
  {
    std::lock_guard lock(m_);
    closed_ = true;
    waiting_.clear();
  }
  cv_.notify_all();
}

size_t RequestQueue::Waiting() const {
  std::lock_guard lock(m_);
  return waiting_.size();
}

size_t RequestQueue::InFlight() const {
  std::lock_guard lock(m_);
  return inFlight_.size();
}

size_t RequestQueue::DroppedTotal() const {
  std::lock_guard lock(m_);
  return dropped_;
}

}  // namespace quorvane
