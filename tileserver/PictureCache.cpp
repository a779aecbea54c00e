#include "PictureCache.h"

namespace quorvane {

namespace tileserver {

size_t PictureCache::Cost(const Entry& e) {
  const size_t pixels = e.Picture ? size_t(e.Picture->Width()) * size_t(e.Picture->Height()) : 0;
  return e.Key.size() + pixels * 4 + 96;
}

SourcePicture PictureCache::Get(const std::string& key, bool& found) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(key);
  found = it != index_.end();
  if (!found) return nullptr;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->Picture;
}

void PictureCache::Put(const std::string& key, SourcePicture picture) {
  Entry entry{key, std::move(picture)};
  if (Cost(entry) > maxBytes_) return;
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

size_t PictureCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

}  // namespace tileserver

}  // namespace quorvane
