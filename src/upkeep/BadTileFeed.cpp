/*
 * Shares one BadTileFinder among several workers. Each Next call takes the next place under the
 * mutex, then inspects that place's file outside the lock. It skips stored tiles and hands out the
 * rest as tiles of the single zoom. Each handed tile is counted, so Remaining can subtract it from
 * the expected total.
 */
#include "upkeep/BadTileFeed.h"

#include <algorithm>

namespace quorvane {

BadTileFeed::BadTileFeed(std::string tileFolder, const TileRange& range, int zoom, std::string blank,
                         long long expected, const std::atomic<bool>* stop,
                         std::shared_ptr<const TileCoverage> coverage, std::shared_ptr<const WholePlaces> whole)
    : zoom_(zoom),
      expected_(expected),
      finder_(std::move(tileFolder), range, std::move(blank), stop, &stopped_, std::move(coverage), std::move(whole)) {}

bool BadTileFeed::Next(FedTile& t) {
  for (;;) {
    std::optional<std::pair<int, int>> place;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      place = finder_.NextPlace();
    }
    if (!place) return false;
    // Its file is read outside the lock: the other workers take their places meanwhile.
    const BadTile bad = finder_.Look(place->first, place->second);
    if (bad.State == TileState::Stored) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++handed_;
    }
    t = {Tile{zoom_, bad.X, bad.Y}, 0, std::nullopt};
    return true;
  }
}

long long BadTileFeed::Remaining() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // handed_ can pass expected_ when more bad places turn up than the earlier count found;
  // Remaining then reports 0 rather than a negative.
  return std::max(0LL, expected_ - handed_);
}

}  // namespace quorvane
