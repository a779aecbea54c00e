#pragma once
#include "platform/Result.h"
#include "tiles/Tile.h"
#include "warp/GridWarper.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quorvane {

// What reading one tile of a grid's level gave a warp: a picture already decoded (a
// project's file), or the bytes a server sent (decoded by the cache), or neither (missing,
// blank, off the shape, not found).
struct SourceRead {
  SourcePicture Picture;
  std::string Encoded;
  bool Failed = false;  // could not be read now (the server down, refusing): not kept
  Problem Failure;
  long long RetryMs = -1;  // the server asked to come back after this long
  bool Corrupt = false;    // something was there, but no picture of the level's tile size
  size_t Bytes = 0;        // as read
};

// Tiles of a grid (its level as Tile::Zoom) shared by the threads of one loader, so that
// the map tiles around a source tile read it once. Two budgets: decoded pictures (large)
// go first, the bytes a server sent (small) stay much longer and are decoded again when
// wanted, so a tile is fetched again only once its bytes have gone too. A tile being read
// by one thread is waited for by the others, never read twice at once. Failures are not
// kept.
class SourceTileCache {
public:
  using Decode = std::function<SourcePicture(const Tile&, const std::string&)>;

  SourceTileCache(size_t decodedBudget, size_t encodedBudget, Decode decode)
      : decodedBudget_(decodedBudget), encodedBudget_(encodedBudget), decode_(std::move(decode)) {}

  // The tile from memory, else what read gives (called without the lock held).
  SourceRead Get(const Tile& tile, const std::function<SourceRead()>& read);

  size_t DecodedBytes() const;
  size_t EncodedBytes() const;
  size_t Count() const;
  // How many times read was called.
  long long Reads() const;
  // Threads waiting now for another's read of the same tile.
  int Waiting() const;

private:
  struct Entry {
    std::shared_ptr<const std::string> Encoded;  // null: nothing to decode again from
    SourcePicture Picture;
    bool Corrupt = false;
  };
  using Order = std::list<std::pair<Tile, Entry>>;
  static size_t DecodedCost(const Entry& e);
  static size_t EncodedCost(const Entry& e);
  void Put(const Tile& tile, Entry entry);
  void Trim();
  void Erase(Order::iterator it);

  const size_t decodedBudget_, encodedBudget_;
  const Decode decode_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  size_t decoded_ = 0, encoded_ = 0;
  long long reads_ = 0;
  int waiting_ = 0;
  Order order_;  // most recently used first
  std::unordered_map<Tile, Order::iterator, TileHash> map_;
  std::unordered_set<Tile, TileHash> reading_;
};

}  // namespace quorvane
