#include "AreaFixtures.h"
#include "TempDir.h"
#include "area/AreaFile.h"
#include "area/TileCoverage.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogr_geometry.h>

#include <array>
#include <functional>
#include <memory>

namespace quorvane {
namespace {

// Every square of the grid near the shape, judged by GEOS against the shape (or against
// judge, the file as GDAL alone reads it): a square is the shape's when their insides meet,
// not when they only touch along a line or at a point.
void ExpectSameAsGeos(const AreaShape& shape, int zoom, const OGRGeometry* given = nullptr) {
  const TileCoverage coverage(shape, zoom);
  const auto own = GeometryOf(shape);
  const OGRGeometry* judge = given ? given : own.get();
  ASSERT_TRUE(judge);
  const AreaBox box = shape.Bounds();
  const int last = (1 << zoom) - 1;
  const int x0 = std::max(0, LongitudeToTileX(box.West, zoom) - 2), x1 = std::min(last, LongitudeToTileX(box.East, zoom) + 2);
  const int y0 = std::max(0, LatitudeToTileY(box.South, zoom) - 2), y1 = std::min(last, LatitudeToTileY(box.North, zoom) + 2);
  long long inside = 0;
  for (int x = x0; x <= x1; ++x)
    for (int y = y0; y <= y1; ++y) {
      OGRPolygon square;
      OGRLinearRing ring;
      const double w = double(TileXToLongitude(x, zoom)), e = double(TileXToLongitude(x + 1, zoom));
      const double s = double(TileYToLatitude(y, zoom)), n = double(TileYToLatitude(y + 1, zoom));
      ring.addPoint(w, s);
      ring.addPoint(e, s);
      ring.addPoint(e, n);
      ring.addPoint(w, n);
      ring.addPoint(w, s);
      square.addRing(&ring);
      const bool shares = judge->Intersects(&square) && !judge->Touches(&square);
      inside += shares;
      EXPECT_EQ(coverage.Contains({zoom, x, y}), shares) << "zoom " << zoom << " tile " << x << "_" << y;
    }
  EXPECT_EQ(coverage.Count(), inside);
  EXPECT_GT(inside, 0);
}

AreaShape PolygonWithHole() {
  AreaPolygon p;
  p.Outer = {{120.9, 23.1}, {121.6, 23.3}, {121.4, 24.2}, {121.0, 23.9}};
  p.Holes = {{{121.1, 23.4}, {121.3, 23.4}, {121.25, 23.8}}};
  return AreaShape{{p}};
}

TEST(TileCoverage, MatchesGeosForAPolygonWithAHole) {
  for (int zoom : {8, 10, 12}) ExpectSameAsGeos(PolygonWithHole(), zoom);
}

TEST(TileCoverage, MatchesGeosForTwoPartsAndTellsHoleTilesApart) {
  AreaShape shape = PolygonWithHole();
  AreaPolygon second;
  second.Outer = {{-3.5, 50.2}, {-2.0, 50.1}, {-2.5, 51.0}};
  shape.Parts.push_back(second);
  for (int zoom : {7, 9, 11}) ExpectSameAsGeos(shape, zoom);
  // A tile wholly inside the hole is no tile of the area.
  const TileCoverage c(PolygonWithHole(), 14);
  EXPECT_FALSE(c.Contains(TileOfPlace(121.22, 23.5, 14)));
  EXPECT_TRUE(c.Contains(TileOfPlace(121.05, 23.3, 14)));
}

// The files as users bring them, read by ReadAreaFile, against GEOS at three zooms each.
struct FileCase {
  const char* Name;
  const char* File;
  std::function<void(const std::string& path)> Write;
  double Buffer;
  std::array<int, 3> Zooms;
};

TEST(TileCoverage, MatchesGeosForShapesReadFromFiles) {
  const FileCase cases[] = {
      {"polygon with a hole", "hole.geojson",
       [](const std::string& path) {
         WriteWholeFile(path, AreaGeoJson(PolygonWithHole()));
       },
       0, {9, 11, 13}},
      // Zones 32 and 33 meet at 12 E; the file is in zone 33's metres.
      {"multipolygon across two UTM zones", "zones.shp",
       [](const std::string& path) {
         WriteVectorFile(path, "ESRI Shapefile", 32633,
                         {{"zones", {"MULTIPOLYGON(((11.2 47.9,11.9 47.8,11.8 48.4,11.3 48.3,11.2 47.9)),"
                                     "((11.95 48.5,12.9 48.45,12.6 49.1,12.0 49.0,11.95 48.5),"
                                     "(12.2 48.7,12.4 48.7,12.3 48.9,12.2 48.7)))"}}});
       },
       0, {8, 10, 12}},
      {"GPX track with 2 km buffer", "track.gpx",
       [](const std::string& path) {
         std::vector<LonLat> track = LineOfPoints({8.6, 46.5}, {8.9, 46.7}, 0.01);
         for (const LonLat& p : LineOfPoints({8.9, 46.7}, {8.85, 46.95}, 0.01)) track.push_back(p);
         WriteWholeFile(path, GpxTrack(track));
       },
       2000, {10, 12, 14}},
      {"KML polygon", "park.kml",
       [](const std::string& path) {
         WriteWholeFile(path,
                        "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark>"
                        "<Polygon><outerBoundaryIs><LinearRing><coordinates>-122.6,37.6,0 -122.2,37.55,0 "
                        "-122.05,37.9,0 -122.4,38.0,0 -122.5,37.8,0 -122.6,37.6,0</coordinates></LinearRing>"
                        "</outerBoundaryIs></Polygon></Placemark></Document></kml>");
       },
       0, {9, 11, 13}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    c.Write(dir.file(c.File));
    auto shape = ReadAreaFile(dir.file(c.File), {.Layer = "", .BufferMetres = c.Buffer});
    ASSERT_TRUE(shape) << shape.error().Message;
    // The polygons as GDAL reads and moves them, without this library; the corridor is
    // ours to make (its width is checked on the ground elsewhere).
    const std::unique_ptr<OGRGeometry> judge = c.Buffer > 0 ? GeometryOf(*shape) : GdalShapeOf(dir.file(c.File));
    ASSERT_TRUE(judge);
    if (c.Buffer == 0) {
      const auto own = GeometryOf(*shape);
      const std::unique_ptr<OGRGeometry> apart(own->SymDifference(judge.get()));
      ASSERT_TRUE(apart);
      EXPECT_LT(OGR_G_Area(OGRGeometry::ToHandle(apart.get())), 1e-12);
    }
    for (int zoom : c.Zooms) ExpectSameAsGeos(*shape, zoom, judge.get());
  }
}

// The same rule on every side: a rectangle laid exactly on tile edges holds the tiles inside
// it and none beyond; a side moved into the next tiles (by a third of a tile) takes them on
// that side alone; a diamond with its corners on tile corners holds no tile that meets it
// at a corner only.
TEST(TileCoverage, TilesThatOnlyTouchTheShapeAreNotChosenOnAnySide) {
  const int zoom = 10;
  auto x = [&](double c) { return double(TileXToLongitude(c, zoom)); };
  auto y = [&](double r) { return double(TileYToLatitude(r, zoom)); };
  const struct {
    const char* Name;
    double West, South, East, North;  // columns and rows of the grid
    int FirstColumn, LastColumn, FirstRow, LastRow;
  } cases[] = {
      {"on tile edges", 540, 600, 545, 604, 540, 544, 600, 603},
      {"west beyond", 539.67, 600, 545, 604, 539, 544, 600, 603},
      {"east beyond", 540, 600, 545.33, 604, 540, 545, 600, 603},
      {"south beyond", 540, 599.67, 545, 604, 540, 544, 599, 603},
      {"north beyond", 540, 600, 545, 604.33, 540, 544, 600, 604},
      {"within on every side", 540.33, 600.33, 544.67, 603.67, 540, 544, 600, 603},
      {"one tile", 541, 601, 542, 602, 541, 541, 601, 601},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    AreaPolygon p;
    p.Outer = {{x(c.West), y(c.South)}, {x(c.East), y(c.South)}, {x(c.East), y(c.North)}, {x(c.West), y(c.North)}};
    const AreaShape shape{{p}};
    ExpectSameAsGeos(shape, zoom);
    const TileCoverage coverage(shape, zoom);
    EXPECT_EQ(coverage.MinRow(), c.FirstRow);
    EXPECT_EQ(coverage.MaxRow(), c.LastRow);
    for (int row = c.FirstRow; row <= c.LastRow; ++row)
      EXPECT_EQ(coverage.Row(row), (std::vector<ColumnRun>{{c.FirstColumn, c.LastColumn}})) << "row " << row;
    EXPECT_EQ(coverage.Count(), (long long)(c.LastColumn - c.FirstColumn + 1) * (c.LastRow - c.FirstRow + 1));
  }
  // Steps and a hole on tile edges inside the shape: the tiles on either side of an inner
  // edge are judged as GEOS judges them.
  AreaPolygon steps;
  steps.Outer = {{x(540), y(600)}, {x(543), y(600)}, {x(543), y(602)}, {x(545), y(602)}, {x(545), y(604)}, {x(540), y(604)}};
  steps.Holes = {{{x(541), y(601)}, {x(542), y(601)}, {x(542), y(603)}, {x(541), y(603)}}};
  ExpectSameAsGeos(AreaShape{{steps}}, zoom);
  EXPECT_EQ(TileCoverage(AreaShape{{steps}}, zoom).Count(), 3 * 2 + 5 * 2 - 2);
  AreaPolygon diamond;
  diamond.Outer = {{x(542), y(600)}, {x(544), y(602)}, {x(542), y(604)}, {x(540), y(602)}};
  ExpectSameAsGeos(AreaShape{{diamond}}, zoom);
  const TileCoverage c(AreaShape{{diamond}}, zoom);
  EXPECT_EQ(c.MinRow(), 600);
  EXPECT_EQ(c.MaxRow(), 603);
  // The tiles beyond each of its four corners, which meet it at that point alone.
  for (const auto& [column, row] : std::vector<std::pair<int, int>>{
           {541, 599}, {542, 599}, {544, 601}, {544, 602}, {541, 604}, {542, 604}, {539, 601}, {539, 602}})
    EXPECT_FALSE(c.Contains({zoom, column, row})) << column << "_" << row;
}

// A tall rectangle at the deepest zoom: its rows are alike and kept once, so the coverage
// holds a few runs whatever its height, and answers as if it held every row.
TEST(TileCoverage, AlikeRowsAreKeptOnceWhateverTheirNumber) {
  const int zoom = 30;
  AreaPolygon p;
  p.Outer = {{10.0, -60.0}, {10.001, -60.0}, {10.001, 70.0}, {10.0, 70.0}};
  const TileCoverage c(AreaShape{{p}}, zoom);
  const int west = LongitudeToTileX(10.0, zoom), east = LongitudeToTileX(10.001, zoom);
  const int south = LatitudeToTileY(-60.0, zoom), north = LatitudeToTileY(70.0, zoom);
  EXPECT_EQ(c.MinRow(), south);
  EXPECT_EQ(c.MaxRow(), north);
  EXPECT_LE(c.RunCount(), 3);
  EXPECT_EQ(c.Count(), (long long)(east - west + 1) * (north - south + 1));
  for (const int row : {south, south + 1, (south + north) / 2, north - 1, north}) {
    EXPECT_EQ(c.Row(row), (std::vector<ColumnRun>{{west, east}})) << row;
    EXPECT_TRUE(c.Contains({zoom, west, row}));
    EXPECT_FALSE(c.Contains({zoom, east + 1, row}));
  }
  EXPECT_FALSE(c.Contains({zoom, west, north + 1}));
  EXPECT_EQ(c.SameRowsUntil(south + 1), north);  // every row alike, its first and last too
  EXPECT_EQ(c.CountIn(TileRange{west, east, south + 10, south + 19}), 10LL * (east - west + 1));
}

// Rows that differ are counted from the edges before any is built: a thin slanted strip at
// the deepest zoom would keep a row apart for each of its hundreds of millions of rows, and
// is refused; alike rows (the tall rectangle) cost nothing and pass.
TEST(TileCoverage, RowsToKeepAreCountedBeforeAndBounded) {
  AreaPolygon tall, slanted;
  tall.Outer = {{10.0, -60.0}, {10.001, -60.0}, {10.001, 70.0}, {10.0, 70.0}};
  slanted.Outer = {{10.0, -60.0}, {10.001, -60.0}, {40.0, 70.0}};
  const struct {
    AreaPolygon shape;
    int zoom;
    bool refused;
  } cases[] = {{tall, 30, false}, {slanted, 30, true}, {slanted, 22, true}, {slanted, 14, false}, {tall, 14, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.zoom) + (c.refused ? " refused" : " taken"));
    const AreaShape shape{{c.shape}};
    const Result<void> ok = CheckCoverageRows(shape, c.zoom);
    EXPECT_EQ(!ok, c.refused);
    EXPECT_EQ(CoverageRowsToKeep(shape, c.zoom) > kCoverageMaxRows, c.refused);
    if (c.refused) {
      EXPECT_NE(ok.error().Message.find("縮放等級 " + std::to_string(c.zoom)), std::string::npos) << ok.error().Message;
      EXPECT_NE(ok.error().Message.find(std::to_string(kCoverageMaxRows)), std::string::npos) << ok.error().Message;
      continue;
    }
    // What is kept is within the count.
    const TileCoverage kept(shape, c.zoom);
    EXPECT_GT(kept.Count(), 0);
    EXPECT_LE(kept.RunCount(), CoverageRowsToKeep(shape, c.zoom));
  }
}

TEST(TileCoverage, AnEmptyShapeHoldsNoTile) {
  const TileCoverage c(AreaShape{}, 10);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_FALSE(c.Contains({10, 0, 0}));
}

}  // namespace
}  // namespace quorvane
