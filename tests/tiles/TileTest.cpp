/*
 * Checks the Tile value type: its row counted from the north, its ordering by zoom, then column,
 * then row, and its hash. It also checks how ClipToGrid cuts a tile range down to the grid of one
 * zoom.
 */
#include "tiles/Tile.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace quorvane;

namespace {

// The expected values are 2^zoom - 1 - row. At zoom 13 there are 8192 rows, so row 5000 is 8191 -
// 5000 = 3191 from the north. At zoom 30 the value needs long long.
TEST(Tile, RowsFromTheNorthMirrorTheFileNamesRows) {
  struct Case {
    Tile tile;
    long long fromNorth;
  } cases[] = {
      {{0, 0, 0}, 0},
      {{1, 0, 0}, 1},
      {{1, 1, 1}, 0},
      {{13, 6000, 5000}, 3191},
      {{30, 0, 0}, (1LL << 30) - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tile.RowFromNorth(), c.fromNorth) << c.tile.Zoom;
}

TEST(Tile, OrderedByZoomThenColumnThenRowAndHashedApart) {
  EXPECT_LT((Tile{3, 7, 7}), (Tile{4, 0, 0}));
  EXPECT_LT((Tile{4, 0, 9}), (Tile{4, 1, 0}));
  EXPECT_LT((Tile{4, 1, 0}), (Tile{4, 1, 1}));
  EXPECT_EQ((Tile{4, 1, 2}), (Tile{4, 1, 2}));
  // Swapped column and row, or another zoom, are other tiles.
  std::unordered_set<Tile, TileHash> set{{4, 1, 2}, {4, 2, 1}, {5, 1, 2}, {4, 1, 2}};
  // Four tiles go in, the repeated {4, 1, 2} collapses, and three remain.
  EXPECT_EQ(set.size(), 3u);
}

TEST(Tile, ClipToGridKeepsOnlyTheGridsPart) {
  struct Case {
    TileRange in;
    int zoom;
    TileRange out;
    long long count;
  } cases[] = {
      {{0, 3, 0, 3}, 2, {0, 3, 0, 3}, 16},          // the whole grid
      {{-5, 10, -1, 2}, 2, {0, 3, 0, 2}, 12},       // over every edge
      {{4, 9, 0, 3}, 2, {4, 3, 0, 3}, 0},           // east of it: nothing
      {{-9, -1, 0, 0}, 3, {0, -1, 0, 0}, 0},        // west of it: nothing
      {{0, 2147483647, 5, 5}, 30, {0, (1 << 30) - 1, 5, 5}, 1LL << 30},
  };
  // Each bound is clamped to 0..2^zoom - 1. A range wholly outside keeps Min above Max (4..3 or
  // 0..-1), so it counts 0 tiles. In the last case INT_MAX is clamped to 2^30 - 1, which gives
  // 2^30 tiles in one row, a count only a long long holds.
  for (const Case& c : cases) {
    const TileRange r = ClipToGrid(c.in, c.zoom);
    EXPECT_EQ(r.MinX, c.out.MinX);
    EXPECT_EQ(r.MaxX, c.out.MaxX);
    EXPECT_EQ(r.MinY, c.out.MinY);
    EXPECT_EQ(r.MaxY, c.out.MaxY);
    EXPECT_EQ(r.Count(), c.count);
  }
}

}  // namespace
