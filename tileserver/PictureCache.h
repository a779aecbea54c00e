#pragma once
#include "warp/GridWarper.h"

#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvane {

namespace tileserver {

// Decoded source tiles shared by the warps of neighbouring Web Mercator tiles: least
// recently used dropped first, bounded by their pixels' memory. Any thread.
class PictureCache {
public:
  explicit PictureCache(size_t maxBytes) : maxBytes_(maxBytes) {}

  // found: whether the key is there (its picture may be null: a file that does not decode).
  SourcePicture Get(const std::string& key, bool& found);
  void Put(const std::string& key, SourcePicture picture);
  size_t bytes() const;

private:
  struct Entry {
    std::string Key;
    SourcePicture Picture;
  };
  static size_t Cost(const Entry& e);

  const size_t maxBytes_;
  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;
};

}  // namespace tileserver

}  // namespace quorvane
