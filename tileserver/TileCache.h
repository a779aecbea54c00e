#pragma once
#include "TileStore.h"

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvane {

namespace tileserver {

// Least-recently-used map from key to bytes, bounded by the total size of keys and bytes.
class TileCache {
public:
  explicit TileCache(size_t maxBytes) : maxBytes_(maxBytes) {}

  TileBytes Get(const std::string& key);
  void Put(const std::string& key, TileBytes bytes);
  size_t bytes() const;
  size_t count() const;

private:
  struct Entry {
    std::string Key;
    TileBytes Bytes;
  };
  static size_t Cost(const Entry& e) { return e.Key.size() + e.Bytes->size() + 64; }

  const size_t maxBytes_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;
};

}  // namespace tileserver

}  // namespace quorvane
