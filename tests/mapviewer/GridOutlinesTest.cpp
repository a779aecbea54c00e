#include "AreaDraw.h"
#include "GridOutlines.h"
#include "OtherGridFixture.h"
#include "ViewGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace quorvane;

namespace {

std::unique_ptr<GridOutlines> OutlinesOf(const TileMatrixSet& grid, int level,
                                         const TileRange& region) {
  auto made = GridOutlines::Make(grid, level, region);
  EXPECT_TRUE(made) << (made ? "" : made.error().Message);
  return made ? std::move(*made) : nullptr;
}

TEST(ViewerGridOutlines, AUtmTileIsItsCornersAndEdgesAsGdalTransformsThem) {
  const TileMatrixSet grid = UtmTestGrid();
  auto projection = GridProjection::Make(grid.Crs);
  ASSERT_TRUE(projection);
  const int level = kUtmTestLevel;
  const struct { int x, y; } tiles[] = {{20, 100}, {0, 0}, {199, 199}, {150, 30}};
  for (const auto& t : tiles) {
    constexpr int kSteps = 4;
    const auto outline = GridBoxOutline(**projection, grid.TileBox({level, t.x, t.y}), kSteps);
    ASSERT_TRUE(outline) << t.x << "_" << t.y;
    ASSERT_EQ(outline->size(), 4 * kSteps);
    // The same points, from the grid's definition, through GDAL to Web Mercator.
    const std::vector<QPointF> expected = UtmTileOnMap(t.x, t.y, kSteps);
    for (int i = 0; i < outline->size(); ++i) {
      EXPECT_NEAR((*outline)[i].x(), expected[size_t(i)].x(), 1e-10)
          << t.x << "_" << t.y << " point " << i;
      EXPECT_NEAR((*outline)[i].y(), expected[size_t(i)].y(), 1e-10)
          << t.x << "_" << t.y << " point " << i;
    }
  }
  // West of the zone's middle meridian the grid's north is turned against the map's: the
  // tile's north edge is not level on the map.
  const std::vector<QPointF> turned = UtmTileOnMap(20, 100, 1);
  const QPointF north = turned[1] - turned[0];
  EXPECT_GT(std::abs(std::atan2(north.y(), north.x())) * 180 / M_PI, 1.0);
}

TEST(ViewerGridOutlines, AWorldCrs84QuadTileIsALongitudeLatitudeRectangle) {
  const TileMatrixSet grid = *WellKnownGrid("WorldCRS84Quad");
  auto projection = GridProjection::Make(grid.Crs);
  ASSERT_TRUE(projection);
  // The map goes no further north or south than this.
  const double mapLimit = LonLatOf(QPointF(0, 0)).Lat;
  const struct {
    int level, x, y;
  } tiles[] = {{0, 0, 0}, {0, 1, 0}, {3, 5, 2}, {3, 12, 7}, {10, 1700, 700}, {17, 218000, 74000}};
  for (const auto& t : tiles) {
    const double span = 180.0 / std::ldexp(1.0, t.level);
    const double west = -180 + span * t.x, east = west + span;
    const double south = std::max(-90 + span * t.y, -mapLimit),
                 north = std::min(-90 + span * (t.y + 1), mapLimit);
    const auto outline = GridBoxOutline(**projection, grid.TileBox({t.level, t.x, t.y}), 4);
    ASSERT_TRUE(outline);
    const QPointF nw = NormalizedOf({west, north}), se = NormalizedOf({east, south});
    const QRectF box = outline->boundingRect();
    EXPECT_NEAR(box.left(), nw.x(), 1e-12) << t.level << "/" << t.x << "/" << t.y;
    EXPECT_NEAR(box.right(), se.x(), 1e-12) << t.level << "/" << t.x << "/" << t.y;
    EXPECT_NEAR(box.top(), nw.y(), 1e-7) << t.level << "/" << t.x << "/" << t.y;
    EXPECT_NEAR(box.bottom(), se.y(), 1e-7) << t.level << "/" << t.x << "/" << t.y;
    // Every point on the rectangle's edge: nothing turned or bent.
    for (const QPointF& p : *outline) {
      const double off = std::min({std::abs(p.x() - box.left()), std::abs(p.x() - box.right()),
                                   std::abs(p.y() - box.top()), std::abs(p.y() - box.bottom())});
      EXPECT_LT(off, 1e-12) << t.level << "/" << t.x << "/" << t.y;
    }
  }
}

TEST(ViewerGridOutlines, OnlyTheTilesInViewAreWorkedOutHoweverLargeTheLevel) {
  // The test grid's level of 512 m tiles, and a level of 128 m tiles four million a side
  // (16 million million tiles, most of them far beyond the earth).
  TileMatrixSet grid = UtmTestGrid();
  TileMatrix deep = grid.Levels.back();
  deep.CellSize = 0.25;
  deep.MatrixWidth = deep.MatrixHeight = 4000000;
  grid.Levels.push_back(deep);
  const int deepLevel = int(grid.Levels.size()) - 1;
  auto near = OutlinesOf(grid, kUtmTestLevel, {20, 20, 100, 100});
  ASSERT_TRUE(near);
  const double ownZoom = near->NaturalZoom();  // of the 512 m tiles; two more for the deep ones
  const struct {
    const char* name;
    int level;
    double zoom;
  } cases[] = {{"own size", kUtmTestLevel, ownZoom},
               {"tiles at half size", kUtmTestLevel, ownZoom - 1},
               {"tiles at twice their size", kUtmTestLevel, ownZoom + 1},
               {"the huge level", deepLevel, ownZoom + 2}};
  for (const auto& c : cases) {
    auto outlines = OutlinesOf(grid, c.level, grid.LevelRange(c.level));
    ASSERT_TRUE(outlines) << c.name;
    ViewGeometry view;
    view.SetSize({1000, 800});
    const QPointF middle = UtmTileOnMap(20, 100, 1)[0];
    view.CenterOn(middle.x(), middle.y(), int(std::lround(c.zoom)));
    const QRectF seen(view.Normalized({0, 0}), view.Normalized({1000, 800}));
    const auto& cells = outlines->CellsIn(seen, 1, 1, 4);
    // A tile of 512 screen pixels or so: a handful across the view, with the margin round it.
    const double tilePixels =
        512 * std::exp2(view.Zoom() - (c.level == deepLevel ? ownZoom + 2 : ownZoom));
    const double across = (1000 / tilePixels + 3) * 1.5 + 2,
                 down = (800 / tilePixels + 3) * 1.5 + 2;
    EXPECT_LE(double(outlines->CellsWorkedOut()), across * down) << c.name;
    // Every tile the view shows is among them, where its outline says.
    std::set<std::pair<int, int>> worked;
    for (const auto& cell : cells) worked.insert({cell.Tiles.MinX, cell.Tiles.MinY});
    for (int sx = 0; sx <= 1000; sx += 50)
      for (int sy = 0; sy <= 800; sy += 50) {
        const auto tile = outlines->TileAt(view.Normalized(QPointF(sx, sy)));
        ASSERT_TRUE(tile) << c.name;
        EXPECT_TRUE(worked.count(*tile)) << c.name << " " << tile->first << "_" << tile->second;
      }
    for (const auto& cell : cells) {
      ASSERT_EQ(cell.Tiles.Count(), 1) << c.name;
      // The middle of a tile's outline is that tile.
      const QPointF centre = cell.Outline.boundingRect().center();
      const auto at = outlines->TileAt(centre);
      ASSERT_TRUE(at) << c.name;
      EXPECT_EQ(*at, std::make_pair(cell.Tiles.MinX, cell.Tiles.MinY)) << c.name;
    }
  }
}

TEST(ViewerGridOutlines, BlocksOfTilesAreOutlinedAsTheirCornerTilesEdges) {
  const TileMatrixSet grid = UtmTestGrid();
  const TileRange region{10, 29, 90, 109};  // 20 x 20 tiles
  auto outlines = OutlinesOf(grid, kUtmTestLevel, region);
  ASSERT_TRUE(outlines);
  const QRectF all = outlines->RegionBounds();
  ASSERT_FALSE(all.isEmpty());
  const auto& cells = outlines->CellsIn(all.adjusted(-0.001, -0.001, 0.001, 0.001), 8, 8, 1);
  // 8 x 8 blocks from the north-west corner: 3 x 3 of them, the last ones cut short.
  ASSERT_EQ(cells.size(), 9u);
  auto projection = GridProjection::Make(grid.Crs);
  ASSERT_TRUE(projection);
  for (const auto& c : cells) {
    const int firstX = region.MinX + 8 * c.BlockColumn, topY = region.MaxY - 8 * c.BlockRow;
    const TileRange expected{firstX, std::min(firstX + 7, region.MaxX),
                             std::max(topY - 7, region.MinY), topY};
    EXPECT_EQ(c.Tiles.MinX, expected.MinX);
    EXPECT_EQ(c.Tiles.MaxX, expected.MaxX);
    EXPECT_EQ(c.Tiles.MinY, expected.MinY);
    EXPECT_EQ(c.Tiles.MaxY, expected.MaxY);
    // Its corners are the corners of its corner tiles.
    const QPointF nw = UtmTileOnMap(expected.MinX, expected.MaxY, 1)[0];
    const QPointF se = UtmTileOnMap(expected.MaxX, expected.MinY, 1)[2];
    ASSERT_EQ(c.Outline.size(), 4);
    EXPECT_NEAR(c.Outline[0].x(), nw.x(), 1e-10);
    EXPECT_NEAR(c.Outline[0].y(), nw.y(), 1e-10);
    EXPECT_NEAR(c.Outline[2].x(), se.x(), 1e-10);
    EXPECT_NEAR(c.Outline[2].y(), se.y(), 1e-10);
  }
}

}  // namespace
