#include "TileCache.h"

namespace quorvane {

size_t TileCache::CostOf(const Entry& e) {
  // The bookkeeping of an entry without a picture still costs something, so that a flood of
  // failures cannot grow the cache without bound.
  constexpr size_t kOverhead = 128;
  return kOverhead + (e.Image.isNull() ? 0 : size_t(e.Image.sizeInBytes()));
}

const TileCache::Entry* TileCache::Find(const TileId& id) {
  const auto it = map_.find(id);
  if (it == map_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return &it->second->second;
}

const TileCache::Entry* TileCache::Peek(const TileId& id) const {
  const auto it = map_.find(id);
  return it == map_.end() ? nullptr : &it->second->second;
}

void TileCache::Insert(const TileId& id, Entry entry) {
  if (const auto it = map_.find(id); it != map_.end()) Erase(it->second);
  bytes_ += CostOf(entry);
  order_.emplace_front(id, std::move(entry));
  map_[id] = order_.begin();
  // The newest entry always stays, even when it alone exceeds the budget.
  while (bytes_ > budget_ && order_.size() > 1) Erase(std::prev(order_.end()));
}

void TileCache::Erase(const TileId& id) {
  if (const auto it = map_.find(id); it != map_.end()) Erase(it->second);
}

void TileCache::EraseSource(uint32_t source) {
  for (auto it = order_.begin(); it != order_.end();) {
    const auto next = std::next(it);
    if (it->first.Source == source) Erase(it);
    it = next;
  }
}

void TileCache::EraseIf(bool (*pred)(const Entry&)) {
  for (auto it = order_.begin(); it != order_.end();) {
    const auto next = std::next(it);
    if (pred(it->second)) Erase(it);
    it = next;
  }
}

void TileCache::Erase(Order::iterator it) {
  bytes_ -= CostOf(it->second);
  map_.erase(it->first);
  order_.erase(it);
}

}  // namespace quorvane
