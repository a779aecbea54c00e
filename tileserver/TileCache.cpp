#include "TileCache.h"

namespace quorvane {

namespace tileserver {

TileBytes TileCache::Get(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->Bytes;
}

void TileCache::Put(const std::string& key, TileBytes bytes) {
  Entry entry{key, std::move(bytes)};
  if (!entry.Bytes || Cost(entry) > maxBytes_) return;
  std::lock_guard lock(mutex_);
  if (auto it = index_.find(key); it != index_.end()) {
    bytes_ -= Cost(*it->second);
    order_.erase(it->second);
    index_.erase(it);
  }
  bytes_ += Cost(entry);
  order_.push_front(std::move(entry));
  index_[key] = order_.begin();
  while (bytes_ > maxBytes_) {
    const Entry& last = order_.back();
    bytes_ -= Cost(last);
    index_.erase(last.Key);
    order_.pop_back();
  }
}

size_t TileCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

size_t TileCache::count() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

}  // namespace tileserver

}  // namespace quorvane
