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
// judge, the file as GDAL alone reads it).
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
      const bool touches = judge->Intersects(&square);
      inside += touches;
      EXPECT_EQ(coverage.Contains({zoom, x, y}), touches) << "zoom " << zoom << " tile " << x << "_" << y;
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

// A shape laid exactly on tile edges touches the squares beyond them too.
TEST(TileCoverage, EdgesOnTileBoundariesTouchTheNeighbours) {
  const int zoom = 10;
  const double w = double(TileXToLongitude(540, zoom)), e = double(TileXToLongitude(545, zoom));
  const double s = double(TileYToLatitude(600, zoom)), n = double(TileYToLatitude(604, zoom));
  AreaPolygon p;
  p.Outer = {{w, s}, {e, s}, {e, n}, {w, n}};
  ExpectSameAsGeos(AreaShape{{p}}, zoom);
  const TileCoverage c(AreaShape{{p}}, zoom);
  EXPECT_EQ(c.Count(), 7 * 6);
}

TEST(TileCoverage, AnEmptyShapeHoldsNoTile) {
  const TileCoverage c(AreaShape{}, 10);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_FALSE(c.Contains({10, 0, 0}));
}

}  // namespace
}  // namespace quorvane
