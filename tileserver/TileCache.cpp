/*
 * Wraps the byte-bounded LRU cache so that a miss reads as a null pointer and a null is never
 * stored, since Cost dereferences the bytes.
 */
#include "TileCache.h"

namespace quorvane {

namespace tileserver {

TileBytes TileCache::Get(const std::string& key) {
  std::optional<TileBytes> bytes = lru_.Get(key);
  return bytes ? *bytes : nullptr;
}

void TileCache::Put(const std::string& key, TileBytes bytes) {
  if (bytes) lru_.Put(key, std::move(bytes));
}

}  // namespace tileserver

}  // namespace quorvane
