#pragma once
#include "platform/Result.h"
#include "tiles/Tile.h"
#include "warp/GridWarper.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace quorvane {

// What reading one tile of a grid's level gave a warp.
struct SourceRead {
  SourcePicture Picture;   // null: no picture there (missing, blank, off the shape, not found)
  bool Failed = false;     // could not be read now (the server down, refusing): not kept
  Problem Failure;
  long long RetryMs = -1;  // the server asked to come back after this long
  bool Corrupt = false;    // something was there, but no picture of the level's tile size
  size_t Bytes = 0;        // as read
};

// Decoded tiles of a grid (its level as Tile::Zoom) shared by the threads of one loader, so
// that the view tiles around a source tile read it once: bounded in bytes, the least
// recently used go first. A tile being read by one thread is waited for by the others,
// never read twice at once. Failures are not kept.
class SourceTileCache {
public:
  explicit SourceTileCache(size_t budgetBytes) : budget_(budgetBytes) {}

  // The tile from memory, else what read gives (called without the lock held).
  SourceRead Get(const Tile& tile, const std::function<SourceRead()>& read);

  size_t Bytes() const;
  size_t Count() const;
  // How many times read was called.
  long long Reads() const;
  // Threads waiting now for another's read of the same tile.
  int Waiting() const;

private:
  using Order = std::list<std::pair<Tile, SourceRead>>;
  static size_t CostOf(const SourceRead& r);

  const size_t budget_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  size_t bytes_ = 0;
  long long reads_ = 0;
  int waiting_ = 0;
  Order order_;  // most recently used first
  std::unordered_map<Tile, Order::iterator, TileHash> map_;
  std::unordered_set<Tile, TileHash> reading_;
};

}  // namespace quorvane
