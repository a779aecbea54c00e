#pragma once
#include "LruCache.h"
#include "TileStore.h"

#include <string>

namespace quorvane {

namespace tileserver {

// Least-recently-used map from key to bytes, bounded by the total size of keys and bytes.
class TileCache {
public:
  explicit TileCache(size_t maxBytes) : lru_(maxBytes, Cost) {}

  TileBytes Get(const std::string& key);
  void Put(const std::string& key, TileBytes bytes);
  size_t bytes() const { return lru_.bytes(); }
  size_t count() const { return lru_.count(); }

private:
  static size_t Cost(const std::string& key, const TileBytes& bytes) {
    return key.size() + bytes->size() + 64;
  }
  LruCache<TileBytes> lru_;
};

}  // namespace tileserver

}  // namespace quorvane
