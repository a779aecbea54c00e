#include "area/AreaFile.h"
#include "area/TileCoverage.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>
#include <ogr_geometry.h>

#include <memory>

namespace quorvane {
namespace {

std::unique_ptr<OGRGeometry> Geometry(const AreaShape& shape) {
  OGRGeometry* g = nullptr;
  const std::string json = AreaGeoJson(shape);
  const auto start = json.find("{\"type\":\"MultiPolygon\"");
  const auto end = json.rfind("}}]}");
  g = OGRGeometryFactory::createFromGeoJson(json.substr(start, end + 1 - start).c_str());
  return std::unique_ptr<OGRGeometry>(g);
}

// Every square of the grid near the shape, judged by GEOS against the shape.
void ExpectSameAsGeos(const AreaShape& shape, int zoom) {
  const TileCoverage coverage(shape, zoom);
  const auto judge = Geometry(shape);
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

TEST(TileCoverage, AnEmptyShapeHoldsNoTile) {
  const TileCoverage c(AreaShape{}, 10);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_FALSE(c.Contains({10, 0, 0}));
}

}  // namespace
}  // namespace quorvane
