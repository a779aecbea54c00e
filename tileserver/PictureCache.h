#pragma once
#include "LruCache.h"
#include "warp/GridWarper.h"

#include <string>

namespace quorvane {

namespace tileserver {

// Decoded source tiles shared by the warps of neighbouring Web Mercator tiles: least
// recently used dropped first, bounded by their pixels' memory. Any thread.
class PictureCache {
public:
  explicit PictureCache(size_t maxBytes) : lru_(maxBytes, Cost) {}

  // found: whether the key is there (its picture may be null: a file that does not decode).
  SourcePicture Get(const std::string& key, bool& found);
  void Put(const std::string& key, SourcePicture picture) { lru_.Put(key, std::move(picture)); }
  size_t bytes() const { return lru_.bytes(); }

private:
  static size_t Cost(const std::string& key, const SourcePicture& picture);
  LruCache<SourcePicture> lru_;
};

}  // namespace tileserver

}  // namespace quorvane
