#include "AreaFixtures.h"
#include "area/GridCoverage.h"
#include "area/TileCoverage.h"
#include "grid/GridProjection.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace quorvane {
namespace {

// A quad grid of square tiles halving each level from a corner, in crs's units.
TileMatrixSet QuadGrid(const std::string& crs, double left, double top, double cell0, int tilePixels, int levels) {
  TileMatrixSet g;
  g.Id = crs + " test";
  g.Crs = crs;
  for (int i = 0; i < levels; ++i) {
    TileMatrix m;
    m.Id = std::to_string(i);
    m.CellSize = std::ldexp(cell0, -i);
    m.Left = left;
    m.Top = top;
    m.TileWidth = m.TileHeight = tilePixels;
    m.MatrixWidth = m.MatrixHeight = 1LL << i;
    g.Levels.push_back(m);
  }
  return g;
}

// UTM zone 51N: 0 .. 10,000 km both ways at level 0, to millimetre cells.
TileMatrixSet Utm51() { return QuadGrid("EPSG:32651", 0, 10000000, 10000000.0 / 256, 256, 24); }

// TWD97 TM2 with 512-pixel tiles: 0 .. 3,000 km both ways at level 0, and from level 4 on
// the server's limits: eastings 150 .. 290 km, northings 2,450 .. 2,800 km.
TileMatrixSet Twd97() {
  TileMatrixSet g = QuadGrid("EPSG:3826", 0, 3000000, 3000000.0 / 512, 512, 14);
  for (size_t i = 4; i < g.Levels.size(); ++i) {
    TileMatrix& m = g.Levels[i];
    const double span = m.TileSpanX();
    m.Limits = MatrixLimits{(long long)std::floor(150000 / span), (long long)std::floor(290000 / span),
                            (long long)std::floor((3000000 - 2800000) / span),
                            (long long)std::floor((3000000 - 2450000) / span)};
  }
  return g;
}

// Tiles wider than tall, from a corner on no round number, cells not halving.
TileMatrixSet OddCorner() {
  TileMatrixSet g;
  g.Crs = "EPSG:3826";
  for (double cell : {120.0, 45.5, 17.25}) {
    TileMatrix m;
    m.CellSize = cell;
    m.Left = 93456.5;
    m.Top = 2901234.25;
    m.TileWidth = 512;
    m.TileHeight = 256;
    m.MatrixWidth = (long long)std::ceil(400000 / (cell * 512));
    m.MatrixHeight = (long long)std::ceil(600000 / (cell * 256));
    g.Levels.push_back(m);
  }
  return g;
}

// The Earth as seen from above Taiwan: a system without an area of use, which PROJ cannot
// take past the horizon.
TileMatrixSet Orthographic() {
  return QuadGrid("+proj=ortho +lat_0=23.5 +lon_0=121 +datum=WGS84 +units=m +no_defs +type=crs", -6400000, 6400000,
                  12800000.0 / 256, 256, 12);
}

// WorldCRS84Quad's matrices in another geographic system.
TileMatrixSet Geographic(const std::string& crs) {
  TileMatrixSet g = *WellKnownGrid("WorldCRS84Quad");
  g.Id = crs + " quad";
  g.Crs = crs;
  g.NorthFirst = true;
  return g;
}

OGRSpatialReference Srs(const std::string& crs) {
  OGRSpatialReference s;
  s.SetFromUserInput(crs.c_str());
  s.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return s;
}

// The shape as OGR alone sees it in the grid's system: cut into pieces of at most 0.005
// degrees (a few hundred metres, so its chords stay within centimetres of the curves) and
// moved by OGR's own transformation.
std::unique_ptr<OGRGeometry> JudgeInGrid(const AreaShape& shape, const TileMatrixSet& grid) {
  std::unique_ptr<OGRGeometry> g = GeometryOf(shape);
  if (!g) return nullptr;
  g->segmentize(0.005);
  OGRSpatialReference from = Srs("EPSG:4326"), to = Srs(grid.Crs);
  std::unique_ptr<OGRCoordinateTransformation> move(OGRCreateCoordinateTransformation(&from, &to));
  if (!move || g->transform(move.get()) != OGRERR_NONE) return nullptr;
  return g;
}

OGRPolygon Square(const GridBox& b) {
  OGRPolygon square;
  OGRLinearRing ring;
  ring.addPoint(b.MinX, b.MinY);
  ring.addPoint(b.MaxX, b.MinY);
  ring.addPoint(b.MaxX, b.MaxY);
  ring.addPoint(b.MinX, b.MaxY);
  ring.addPoint(b.MinX, b.MinY);
  square.addRing(&ring);
  return square;
}

// Every tile of the level's range near the shape, judged by GEOS in the grid's system: a
// square is the shape's when their insides meet, not when they only touch.
void ExpectSameAsOgr(const AreaShape& shape, const TileMatrixSet& grid, int level) {
  SCOPED_TRACE(grid.Crs + " level " + std::to_string(level));
  const Result<TileCoverage> coverage = CoverageInGrid(shape, grid, level);
  ASSERT_TRUE(coverage) << coverage.error().Message;
  EXPECT_EQ(coverage->Zoom(), level);
  const std::unique_ptr<OGRGeometry> judge = JudgeInGrid(shape, grid);
  ASSERT_TRUE(judge);
  OGREnvelope e;
  judge->getEnvelope(&e);
  const TileRange range = grid.LevelRange(level);
  auto within = [](double v, int lo, int hi) { return int(std::clamp(std::floor(v), double(lo), double(hi))); };
  const int x0 = within(grid.ColumnAt(level, e.MinX) - 2, range.MinX, range.MaxX);
  const int x1 = within(grid.ColumnAt(level, e.MaxX) + 2, range.MinX, range.MaxX);
  const int y0 = within(grid.RowAt(level, e.MinY) - 2, range.MinY, range.MaxY);
  const int y1 = within(grid.RowAt(level, e.MaxY) + 2, range.MinY, range.MaxY);
  long long inside = 0;
  for (int x = x0; x <= x1; ++x)
    for (int y = y0; y <= y1; ++y) {
      const OGRPolygon square = Square(grid.TileBox({level, x, y}));
      const bool shares = judge->Intersects(&square) && !judge->Touches(&square);
      inside += shares;
      EXPECT_EQ(coverage->Contains({level, x, y}), shares) << "tile " << x << "_" << y;
    }
  EXPECT_EQ(coverage->Count(), inside);
  EXPECT_GT(inside, 0);
}

AreaShape PolygonWithHole() {
  AreaPolygon p;
  p.Outer = {{120.9, 23.1}, {121.6, 23.3}, {121.4, 24.2}, {121.0, 23.9}};
  p.Holes = {{{121.1, 23.4}, {121.3, 23.4}, {121.25, 23.8}}};
  return AreaShape{{p}};
}

AreaShape TwoParts() {
  AreaShape shape = PolygonWithHole();
  AreaPolygon second;
  second.Outer = {{122.2, 24.6}, {124.5, 24.1}, {123.5, 25.9}};
  shape.Parts.push_back(second);
  return shape;
}

struct GridCase {
  const char* Name;
  TileMatrixSet Grid;
  AreaShape Shape;
  std::vector<int> Levels;
};

TEST(GridCoverage, MatchesOgrInGeographicProjectedAndLimitedGrids) {
  const GridCase cases[] = {
      {"CRS84 quad", *WellKnownGrid("WorldCRS84Quad"), TwoParts(), {6, 8, 10}},
      {"EPSG:4326, latitude first in its own order", Geographic("EPSG:4326"), TwoParts(), {7, 9}},
      {"CGCS2000", Geographic("EPSG:4490"), TwoParts(), {8}},
      {"CRS84 quad, rectangle on tile edges", *WellKnownGrid("WorldCRS84Quad"), RectangleShape(0, 0, 45, 45), {2, 3}},
      {"World Mercator", *WellKnownGrid("WorldMercatorWGS84Quad"), TwoParts(), {7, 9, 11}},
      // Up to the pole, beyond the top of the matrix (85.08 N).
      {"World Mercator, to the pole", *WellKnownGrid("WorldMercatorWGS84Quad"), RectangleShape(10, 80, 20, 90), {3, 5}},
      {"UTM 51N", Utm51(), TwoParts(), {7, 9, 11}},
      {"UTM 51N, wide rectangle", Utm51(), RectangleShape(117.5, 28.3, 128.5, 31.1), {6, 7}},
      {"TWD97 TM2, 512 px", Twd97(), PolygonWithHole(), {5, 7, 8}},
      {"Web Mercator as a matrix set of 512-pixel tiles",
       QuadGrid("EPSG:3857", -20037508.342789244, 20037508.342789244, 2 * 20037508.342789244 / 512, 512, 12),
       TwoParts(), {6, 8}},
      {"TWD97 TM2, 512x256-pixel tiles from an odd corner", OddCorner(), PolygonWithHole(), {0, 1, 2}},
      {"an orthographic view of Taiwan, as a PROJ string", Orthographic(), TwoParts(), {8, 10}},
      // Partly beyond the limits of levels 4 on: only the tiles within them.
      {"TWD97 TM2, beyond the limits", Twd97(), RectangleShape(119.0, 21.5, 122.5, 26.0), {3, 5, 7}},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (int level : c.Levels) ExpectSameAsOgr(c.Shape, c.Grid, level);
  }
}

// The whole curve, sampled along each edge in degrees, lies within the tolerance of the
// densified outline in the grid (near the piece between the same two corners).
TEST(GridCoverage, DensifiedEdgesFollowTheirCurvesWithinTheTolerance) {
  struct Case {
    TileMatrixSet Grid;
    AreaShape Shape;
    double Tolerance;
  };
  const Case cases[] = {{Utm51(), RectangleShape(115, 20, 131, 45), 1.0},
                        {Utm51(), RectangleShape(118, 28, 128, 31), 0.05},
                        {Twd97(), PolygonWithHole(), 0.5}};
  for (const Case& c : cases) {
    const Result<GridShape> inGrid = ShapeInGrid(c.Shape, c.Grid, c.Tolerance);
    ASSERT_TRUE(inGrid) << inGrid.error().Message;
    const std::unique_ptr<OGRGeometry> judgeOutline = [&] {
      OGRMultiLineString lines;
      for (const GridPolygon& p : inGrid->Parts) {
        OGRLineString l;
        for (const GridPoint& at : p.Outer) l.addPoint(at.X, at.Y);
        l.addPoint(p.Outer.front().X, p.Outer.front().Y);
        lines.addGeometry(&l);
      }
      return std::unique_ptr<OGRGeometry>(lines.clone());
    }();
    OGRSpatialReference from = Srs("EPSG:4326"), to = Srs(c.Grid.Crs);
    std::unique_ptr<OGRCoordinateTransformation> move(OGRCreateCoordinateTransformation(&from, &to));
    ASSERT_TRUE(move);
    const Ring& outer = c.Shape.Parts[0].Outer;
    double worst = 0;
    for (size_t i = 0; i < outer.size(); ++i) {
      const LonLat a = outer[i], b = outer[(i + 1) % outer.size()];
      for (int k = 0; k <= 1000; ++k) {
        double x = a.Lon + (b.Lon - a.Lon) * k / 1000, y = a.Lat + (b.Lat - a.Lat) * k / 1000;
        ASSERT_TRUE(move->Transform(1, &x, &y));
        OGRPoint at(x, y);
        worst = std::max(worst, judgeOutline->Distance(&at));
      }
    }
    EXPECT_LE(worst, c.Tolerance * 1.01);
    // More points than corners where the curves need them, and not without end.
    EXPECT_GT(inGrid->Parts[0].Outer.size(), outer.size());
    EXPECT_LT(inGrid->Parts[0].Outer.size(), outer.size() * 65536);
  }
}

// A lon/lat rectangle's southern edge is a parallel, curved in UTM (its middle sags south
// of the chord between its corners, by some 12 km here): with the edge's lowest point put
// 3 km below a row's edge, the straight chord would leave out the tiles under it that the
// curve reaches into. The densified edge chooses OGR's tiles.
TEST(GridCoverage, AParallelsCurveInUtmDecidesTiles) {
  const TileMatrixSet grid = Utm51();
  const Result<std::unique_ptr<GridProjection>> utm = GridProjection::Make(grid.Crs);
  ASSERT_TRUE(utm);
  for (int level : {7, 8}) {
    SCOPED_TRACE("level " + std::to_string(level));
    // The row edge nearest 30 N on the zone's central meridian (easting 500 km).
    const double span = grid.Level(level).TileSpanY();
    const double rowEdge = std::round(3320000 / span) * span;
    LonLatPoint lowest;
    ASSERT_TRUE((*utm)->ToLonLat({500000, rowEdge - 3000}, lowest));
    const AreaShape rectangle = RectangleShape(117.5, lowest.Lat, 128.5, lowest.Lat + 2.5);
    const Result<TileCoverage> curved = CoverageInGrid(rectangle, grid, level);
    ASSERT_TRUE(curved) << curved.error().Message;
    const Result<GridShape> corners = ShapeInGrid(rectangle, grid, 0);
    ASSERT_TRUE(corners);
    ASSERT_EQ(corners->Parts[0].Outer.size(), 4u);
    const TileCoverage straight(*corners, grid, level);
    long long differ = 0;
    for (int y = curved->MinRow() - 1; y <= curved->MaxRow() + 1; ++y)
      for (int x = 0; x < (1 << level); ++x) differ += curved->Contains({level, x, y}) != straight.Contains({level, x, y});
    EXPECT_GT(differ, 0);
    ExpectSameAsOgr(rectangle, grid, level);
  }
}

// Web Mercator is TileCoverage itself; any grid's range is its tiles' smallest box.
TEST(GridCoverage, WebMercatorIsTodaysCoverageAndRangesHoldTheTiles) {
  const AreaShape shape = TwoParts();
  for (int zoom : {5, 9, 12}) {
    const TileCoverage today(shape, zoom);
    const Result<TileCoverage> viaGrid = CoverageInGrid(shape, TileMatrixSet{}, zoom);
    ASSERT_TRUE(viaGrid);
    EXPECT_EQ(viaGrid->Count(), today.Count());
    EXPECT_EQ(viaGrid->RunCount(), today.RunCount());
    for (int y = today.MinRow() - 1; y <= today.MaxRow() + 1; ++y) EXPECT_EQ(viaGrid->Row(y), today.Row(y));
  }
  const std::pair<TileMatrixSet, int> grids[] = {
      {TileMatrixSet{}, 10}, {Utm51(), 9}, {Twd97(), 7}, {*WellKnownGrid("WorldCRS84Quad"), 9}};
  for (const auto& [grid, level] : grids) {
    const Result<TileCoverage> c = CoverageInGrid(shape, grid, level);
    const Result<TileRange> r = RangeInGrid(shape, grid, level);
    ASSERT_TRUE(c && r);
    TileRange seen{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    const TileRange all = grid.LevelRange(level);
    for (int y = c->MinRow(); y <= c->MaxRow(); ++y)
      for (int x = all.MinX; x <= all.MaxX; ++x)
        if (c->Contains({level, x, y}))
          seen = {std::min(seen.MinX, x), std::max(seen.MaxX, x), std::min(seen.MinY, y), std::max(seen.MaxY, y)};
    EXPECT_EQ(r->MinX, seen.MinX);
    EXPECT_EQ(r->MaxX, seen.MaxX);
    EXPECT_EQ(r->MinY, seen.MinY);
    EXPECT_EQ(r->MaxY, seen.MaxY);
    EXPECT_EQ(c->CountIn(*r), c->Count());
  }
}

TEST(GridCoverage, AlikeRowsAreKeptOnceInAGeographicGrid) {
  // A tall thin rectangle: its meridians are straight north-south lines in CRS84.
  const TileMatrixSet grid = *WellKnownGrid("WorldCRS84Quad");
  const AreaShape tall = RectangleShape(10, -60, 10.001, 70);
  for (int level : {12, 20}) {
    const Result<TileCoverage> c = CoverageInGrid(tall, grid, level);
    ASSERT_TRUE(c) << c.error().Message;
    const long long rows = (long long)c->MaxRow() - c->MinRow() + 1;
    EXPECT_GT(rows, 1000);
    EXPECT_LE(c->RunCount(), 3);
    EXPECT_EQ(c->Count(), rows * (c->Row(c->MinRow() + 1).front().Last - c->Row(c->MinRow() + 1).front().First + 1));
  }
}

// Problems for the user rather than a crash or a wrong answer.
TEST(GridCoverage, ShapesTheGridCannotHoldAreRefused) {
  struct Case {
    const char* Name;
    TileMatrixSet Grid;
    AreaShape Shape;
    int Level;
    const char* Says;
  };
  const Case cases[] = {
      {"the far side of the world in UTM 51N", Utm51(), RectangleShape(-60, 10, -50, 20), 8, "超出座標系統"},
      {"Taiwan in the Antarctic polar stereographic", QuadGrid("EPSG:3031", -4000000, 4000000, 8000000.0 / 256, 256, 8),
       PolygonWithHole(), 5, "超出座標系統"},
      {"across the antimeridian's far side in TWD97 TM2", Twd97(), RectangleShape(-179, 20, -178, 21), 5,
       "超出座標系統"},
      {"past the horizon of an orthographic view", Orthographic(), RectangleShape(-60, -30, -50, -20), 5,
       "超出座標系統"},
      {"Japan beside Taiwan's limits", Twd97(), RectangleShape(139, 35, 140, 36), 6, "之外"},
      {"south of the UTM grid's matrix", Utm51(), RectangleShape(121, -20, 122, -10), 6, "之外"},
      {"a level the grid lacks", Utm51(), PolygonWithHole(), 24, "沒有縮放等級"},
      {"too many rows apart", Utm51(), RectangleShape(120, 20, 126, 40), 23, "太多列"},
      {"too many rows apart in Web Mercator", TileMatrixSet{}, AreaShape{{AreaPolygon{{{10, -60}, {10.001, -60}, {40, 70}}, {}}}},
       30, "太多列"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Result<TileCoverage> coverage = CoverageInGrid(c.Shape, c.Grid, c.Level);
    ASSERT_FALSE(coverage);
    EXPECT_NE(coverage.error().Message.find(c.Says), std::string::npos) << coverage.error().Message;
    const Result<TileRange> range = RangeInGrid(c.Shape, c.Grid, c.Level);
    EXPECT_FALSE(range);
  }
  // Counted before the sweep: refused at the deep level, accepted a few levels up.
  EXPECT_FALSE(CheckCoverageRowsInGrid(RectangleShape(120, 20, 126, 40), Utm51(), 23));
  EXPECT_TRUE(CheckCoverageRowsInGrid(RectangleShape(120, 20, 126, 40), Utm51(), 15));
  EXPECT_FALSE(CheckCoverageRowsInGrid(RectangleShape(-60, 10, -50, 20), Utm51(), 8));
  // Web Mercator's count is CheckCoverageRows's.
  const AreaShape slanted{{AreaPolygon{{{10, -60}, {10.001, -60}, {40, 70}}, {}}}};
  for (int zoom : {16, 24, 30})
    EXPECT_EQ(bool(CheckCoverageRowsInGrid(slanted, TileMatrixSet{}, zoom)), bool(CheckCoverageRows(slanted, zoom)));
}

TEST(GridCoverage, ARectangleShapeIsItsFourCorners) {
  const AreaShape r = RectangleShape(120.5, 22.25, 121.75, 25.5);
  ASSERT_EQ(r.Parts.size(), 1u);
  EXPECT_EQ(r.PointCount(), 4);
  const AreaBox b = r.Bounds();
  EXPECT_EQ(b.West, 120.5);
  EXPECT_EQ(b.South, 22.25);
  EXPECT_EQ(b.East, 121.75);
  EXPECT_EQ(b.North, 25.5);
  // Its Web Mercator tiles are those of the box's rows and columns (no corner on an edge).
  for (int zoom : {6, 11}) {
    const TileCoverage c(r, zoom);
    const long long columns = LongitudeToTileX(121.75, zoom) - LongitudeToTileX(120.5, zoom) + 1;
    const long long rows = LatitudeToTileY(25.5, zoom) - LatitudeToTileY(22.25, zoom) + 1;
    EXPECT_EQ(c.Count(), columns * rows);
  }
}

}  // namespace
}  // namespace quorvane
