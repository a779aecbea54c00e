#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace quorvane {

// The tiles a run fetches when it is not a walk of the whole range: whatever finds them (the
// repair's look at a tile folder) hands them out one at a time to every worker.
class TileFeed {
public:
  virtual ~TileFeed() = default;
  // The next tile to fetch, or false when there is none left. Any thread.
  virtual bool Next(int& x, int& y) = 0;
  // Tiles not handed out yet.
  virtual long long Remaining() const = 0;
};

// A feed over a list found beforehand.
class ListTileFeed final : public TileFeed {
public:
  explicit ListTileFeed(std::vector<std::pair<int, int>> tiles) : tiles_(std::move(tiles)) {}
  bool Next(int& x, int& y) override {
    const size_t at = next_.fetch_add(1, std::memory_order_relaxed);
    if (at >= tiles_.size()) return false;
    x = tiles_[at].first;
    y = tiles_[at].second;
    return true;
  }
  long long Remaining() const override {
    const size_t at = next_.load(std::memory_order_relaxed);
    return at >= tiles_.size() ? 0 : (long long)(tiles_.size() - at);
  }
  long long Size() const { return (long long)tiles_.size(); }

private:
  const std::vector<std::pair<int, int>> tiles_;
  std::atomic<size_t> next_{0};
};

}  // namespace quorvane
