#pragma once
#include "area/TileCoverage.h"
#include "facts/TileFacts.h"
#include "tiles/Tile.h"
#include "workers/WalkShare.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// One tile handed to a worker. Seq: its number in the walk of the range (0 from a queue).
struct FedTile {
  Tile At;
  long long Seq = 0;
  // A refresh's tile: what is known of the stored one (its validators, hash and size).
  std::optional<TileFacts> Known;
  bool operator==(const FedTile&) const = default;
};

// The tiles workers fetch, handed out one at a time: the walk of a job's range (one per
// worker, its share) or a queue shared by every worker (the bad tiles a repair or a filling
// run finds).
class TileFeed {
public:
  virtual ~TileFeed() = default;
  // The next tile to fetch, or false when there is none left. Any thread.
  virtual bool Next(FedTile& t) = 0;
  // Tiles not handed out yet (for a queue that finds them as it goes, those it expects).
  virtual long long Remaining() const = 0;
};

// One worker's share of the walk of range at zoom: every tile numbered from 1 column by
// column (west to east, south to north within a column), the numbers whose remainder by
// count is index, after the first skip numbers. With a coverage (a job on a shape) the tiles
// outside it are passed over: they keep their numbers, so a resume position means the same.
class WalkFeed final : public TileFeed {
public:
  WalkFeed(const TileRange& range, int zoom, int index, int count, long long skip,
           std::shared_ptr<const TileCoverage> coverage = nullptr)
      : range_(range), zoom_(zoom), index_(index), count_(count), total_(range.Count()),
        skip_(std::clamp(skip, 0LL, total_)), coverage_(std::move(coverage)) {
    // The first number past skip that falls to index.
    const long long first = skip + 1;
    next_ = first + ((index - first % count) % count + count) % count;
  }
  bool Next(FedTile& t) override {
    const long long rows = range_.Rows();
    for (; next_ <= total_; next_ += count_) {
      const long long at = next_ - 1;
      const Tile tile{zoom_, int(range_.MinX + at / rows), int(range_.MinY + at % rows)};
      if (coverage_ && !coverage_->Contains(tile)) continue;
      t = {tile, next_, std::nullopt};
      next_ += count_;
      return true;
    }
    return false;
  }
  long long Remaining() const override {
    if (coverage_)
      return ShareCount(range_, coverage_.get(), index_, count_, total_) -
             ShareCount(range_, coverage_.get(), index_, count_, next_ - 1);
    return next_ > total_ ? 0 : (total_ - next_) / count_ + 1;
  }
  // The tiles of its share, those it skips included.
  long long ShareSize() const { return ShareCount(range_, coverage_.get(), index_, count_, total_); }
  // The tiles of its share it skips: finished by an earlier run.
  long long Skipped() const { return ShareCount(range_, coverage_.get(), index_, count_, skip_); }

private:
  const TileRange range_;
  const int zoom_, index_, count_;
  const long long total_, skip_;
  const std::shared_ptr<const TileCoverage> coverage_;
  long long next_;  // not shared: the walk is its worker's own
};

// A queue over a list found beforehand.
class ListTileFeed final : public TileFeed {
public:
  explicit ListTileFeed(std::vector<Tile> tiles) : tiles_(std::move(tiles)) {}
  bool Next(FedTile& t) override {
    const size_t at = next_.fetch_add(1, std::memory_order_relaxed);
    if (at >= tiles_.size()) return false;
    t = {tiles_[at], 0, std::nullopt};
    return true;
  }
  long long Remaining() const override {
    const size_t at = next_.load(std::memory_order_relaxed);
    return at >= tiles_.size() ? 0 : (long long)(tiles_.size() - at);
  }
  long long Size() const { return (long long)tiles_.size(); }

private:
  const std::vector<Tile> tiles_;
  std::atomic<size_t> next_{0};
};

}  // namespace quorvane
