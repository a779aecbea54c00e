#include "SourceTileCache.h"

namespace quorvane {

size_t SourceTileCache::CostOf(const SourceRead& r) {
  // A tile without a picture still costs its bookkeeping, so a flood of holes stays bounded.
  constexpr size_t kOverhead = 128;
  return kOverhead + (r.Picture ? size_t(r.Picture->Width()) * r.Picture->Height() * 4 : 0);
}

SourceRead SourceTileCache::Get(const Tile& tile, const std::function<SourceRead()>& read) {
  std::unique_lock lock(m_);
  for (;;) {
    if (const auto it = map_.find(tile); it != map_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
    if (!reading_.count(tile)) break;
    ++waiting_;
    cv_.wait(lock);
    --waiting_;
  }
  reading_.insert(tile);
  ++reads_;
  lock.unlock();
  SourceRead r;
  try {
    r = read();
  } catch (...) {
    lock.lock();
    reading_.erase(tile);
    cv_.notify_all();
    throw;
  }
  lock.lock();
  reading_.erase(tile);
  if (!r.Failed) {
    bytes_ += CostOf(r);
    order_.emplace_front(tile, r);
    map_[tile] = order_.begin();
    // The newest stays, even alone over the budget.
    while (bytes_ > budget_ && order_.size() > 1) {
      const auto last = std::prev(order_.end());
      bytes_ -= CostOf(last->second);
      map_.erase(last->first);
      order_.erase(last);
    }
  }
  cv_.notify_all();
  return r;
}

size_t SourceTileCache::Bytes() const {
  std::lock_guard lock(m_);
  return bytes_;
}

size_t SourceTileCache::Count() const {
  std::lock_guard lock(m_);
  return map_.size();
}

int SourceTileCache::Waiting() const {
  std::lock_guard lock(m_);
  return waiting_;
}

long long SourceTileCache::Reads() const {
  std::lock_guard lock(m_);
  return reads_;
}

}  // namespace quorvane
