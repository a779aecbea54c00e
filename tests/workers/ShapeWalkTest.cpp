// The walk of a job on a shape: each worker's share is the tiles of its share of the
// rectangle's walk that touch the shape, with the rectangle's numbers, and the counts and last
// tiles reckoned from the shape's runs agree with walking every tile.
#include "area/TileCoverage.h"
#include "tiles/TileGrid.h"
#include "workers/TileFeed.h"
#include "workers/WalkShare.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace quorvane;

namespace {

// A ring around the tiles' centres, so which tiles it touches is plain to see.
LonLat Centre(double x, double y, int zoom) {
  return {double(TileXToLongitude(x + 0.5, zoom)), double(TileYToLatitude(y + 0.5, zoom))};
}

constexpr int kZoom = 9;

// A triangle with a hole, and a second small part away from it: rows with two runs, rows
// with none, columns with gaps.
AreaShape Shape() {
  AreaShape s;
  AreaPolygon tri;
  tri.Outer = {Centre(100, 200, kZoom), Centre(130, 200, kZoom), Centre(100, 228, kZoom)};
  tri.Holes = {{Centre(104, 204, kZoom), Centre(110, 204, kZoom), Centre(110, 210, kZoom), Centre(104, 210, kZoom)}};
  AreaPolygon islet;
  islet.Outer = {Centre(126, 222, kZoom), Centre(128, 222, kZoom), Centre(127, 226, kZoom)};
  s.Parts = {tri, islet};
  return s;
}

struct Walk {
  std::vector<FedTile> tiles;  // of one share, in order
};

Walk Walked(const TileRange& r, const TileCoverage& c, int index, int count, long long skip) {
  Walk w;
  long long seq = 0;
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y) {
      ++seq;
      if (seq > skip && seq % count == index && c.Contains({kZoom, x, y})) w.tiles.push_back({Tile{kZoom, x, y}, seq, std::nullopt});
    }
  return w;
}

TEST(ShapeWalk, EachShareIsItsRectangleShareInTheShapeWithTheRectanglesNumbers) {
  const auto coverage = std::make_shared<const TileCoverage>(Shape(), kZoom);
  const TileRange ranges[] = {
      {100, 130, 200, 228},  // the shape's box
      {95, 135, 190, 230},   // larger: whole columns and rows outside
      {105, 128, 203, 226},  // smaller: the shape cut by the range
  };
  for (const TileRange& r : ranges)
    for (int count : {1, 2, 3, 7, 29, 64})
      for (long long skip : {0LL, 1LL, 37LL, r.Count() / 2, r.Count()}) {
        long long all = 0;
        for (int index = 0; index < count; ++index) {
          SCOPED_TRACE(testing::Message() << "range " << r.MinX << ".." << r.MaxX << " worker " << index << " of "
                                          << count << " after " << skip);
          const Walk want = Walked(r, *coverage, index, count, skip);
          WalkFeed feed(r, kZoom, index, count, skip, coverage);
          EXPECT_EQ(feed.Remaining(), (long long)want.tiles.size());
          std::vector<FedTile> got;
          for (FedTile t; feed.Next(t);) got.push_back(t);
          EXPECT_EQ(got, want.tiles);
          EXPECT_EQ(feed.Remaining(), 0);
          if (skip == 0) {
            all += (long long)want.tiles.size();
            const long long last = want.tiles.empty() ? 0 : want.tiles.back().Seq;
            EXPECT_EQ(LastOfShare(r, coverage.get(), index, count), last);
            EXPECT_EQ(ShareCount(r, coverage.get(), index, count, r.Count()), (long long)want.tiles.size());
          } else {
            // Tiles up to skip: the whole share less what follows it.
            const long long whole = (long long)Walked(r, *coverage, index, count, 0).tiles.size();
            EXPECT_EQ(ShareCount(r, coverage.get(), index, count, skip), whole - (long long)want.tiles.size());
          }
        }
        if (skip == 0) {
          EXPECT_EQ(all, coverage->CountIn(r));
        }
      }
}

TEST(ShapeWalk, WithoutACoverageTheCountsAreTheRectanglesShares) {
  const TileRange r{3, 9, 10, 14};  // 35 tiles
  for (int count : {1, 4, 35, 40})
    for (int index = 0; index < count; ++index) {
      long long n = 0, last = 0;
      for (long long seq = 1; seq <= r.Count(); ++seq)
        if (seq % count == index) ++n, last = seq;
      EXPECT_EQ(ShareCount(r, nullptr, index, count, r.Count()), n);
      EXPECT_EQ(LastOfShare(r, nullptr, index, count), last);
    }
}

}  // namespace
