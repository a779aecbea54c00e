// A worker's share of the walk: the tiles and their numbers exactly as walking every tile of
// the range and taking every n-th would give them, after any resume position.
#include "workers/TileFeed.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quorvane;

namespace {

// The reference walk takes columns in the outer loop and rows in the inner one, numbering tiles
// from 1; a worker takes each number past skip whose remainder by count equals its index, so with
// count 3 worker 0 gets 3, 6, 9.
std::vector<FedTile> Walked(const TileRange& r, int zoom, int index, int count, long long skip) {
  std::vector<FedTile> out;
  long long seq = 0;
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y) {
      ++seq;
      if (seq > skip && seq % count == index) out.push_back({Tile{zoom, x, y}, seq, std::nullopt});
    }
  return out;
}

TEST(WalkFeed, GivesTheWorkersShareInWalkOrderWithItsNumbers) {
  // The cases include 64 workers on 35 tiles, which leaves most of them with nothing, and skips of
  // 4 and 9 on the 4-tile range {3, 4, 7, 8}, which leave every worker with nothing.
  const struct {
    TileRange range;
    int count;
    long long skip;
  } cases[] = {
      {{10, 10, 20, 20}, 1, 0},  {{10, 11, 20, 22}, 3, 0},  {{10, 11, 20, 22}, 3, 4},
      {{0, 6, 5, 9}, 4, 0},      {{0, 6, 5, 9}, 4, 17},     {{0, 6, 5, 9}, 64, 3},
      {{3, 4, 7, 8}, 5, 0},      {{3, 4, 7, 8}, 2, 4},      {{3, 4, 7, 8}, 2, 9},
  };
  for (const auto& c : cases)
    for (int index = 0; index < c.count; ++index) {
      WalkFeed feed(c.range, 13, index, c.count, c.skip);
      const std::vector<FedTile> want = Walked(c.range, 13, index, c.count, c.skip);
      // Remaining is checked before the first Next and must equal the exact count.
      EXPECT_EQ(feed.Remaining(), (long long)want.size());
      std::vector<FedTile> got;
      for (FedTile t; feed.Next(t);) got.push_back(t);
      EXPECT_EQ(got, want) << "worker " << index << " of " << c.count << " after " << c.skip;
      EXPECT_EQ(feed.Remaining(), 0);
    }
}

TEST(ListTileFeed, HandsOutEachTileOnceToAnyWorker) {
  ListTileFeed feed({{5, 1, 2}, {5, 3, 4}});
  EXPECT_EQ(feed.Remaining(), 2);
  FedTile a, b, c;
  ASSERT_TRUE(feed.Next(a));
  ASSERT_TRUE(feed.Next(b));
  // Two tiles are handed out once each and in list order; a third call finds nothing left.
  EXPECT_FALSE(feed.Next(c));
  EXPECT_EQ(a.At, (Tile{5, 1, 2}));
  EXPECT_EQ(b.At, (Tile{5, 3, 4}));
  EXPECT_EQ(feed.Remaining(), 0);
}

}  // namespace
