#pragma once
#include "upkeep/BadTiles.h"
#include "workers/TileFeed.h"

#include <atomic>
#include <mutex>
#include <string>

namespace quorvane {

// The bad places of a range (see BadTileFinder) handed out to workers as they are found, in
// walk order: nothing is kept per place, so a folder of millions of bad tiles costs no more
// memory than one of ten. expected: how many there are, as counted beforehand (for
// Remaining). stop (may be nullptr) and Stop() end the finding; a worker looking through a
// long run of good places is let go at once.
class BadTileFeed final : public TileFeed {
public:
  // coverage: a project on a shape, whose places outside it are none of its own. whole:
  // the places the count before found whole (see CountTileStates), never opened again.
  BadTileFeed(std::string tileFolder, const TileRange& range, int zoom, std::string blank,
              long long expected, const std::atomic<bool>* stop = nullptr,
              std::shared_ptr<const TileCoverage> coverage = nullptr,
              std::shared_ptr<const WholePlaces> whole = nullptr);
  bool Next(FedTile& t) override;
  long long Remaining() const override;
  // Any thread.
  void Stop() { stopped_.store(true, std::memory_order_relaxed); }

private:
  std::atomic<bool> stopped_{false};
  const int zoom_;
  const long long expected_;
  mutable std::mutex mutex_;
  BadTileFinder finder_;
  long long handed_ = 0;
};

}  // namespace quorvane
