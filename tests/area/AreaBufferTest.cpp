#include "AreaFixtures.h"
#include "TempDir.h"
#include "area/AreaFile.h"

#include <geodesic.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quorvane {
namespace {

// Distances on the WGS 84 ellipsoid (PROJ's geodesics), from a place to the nearest of
// a line's points taken every few metres; the line's points sorted along its main axis.
class GroundDistance {
public:
  GroundDistance(const std::vector<LonLat>& line, bool northSouth) : northSouth_(northSouth) {
    geod_init(&earth_, 6378137, 1 / 298.257223563);
    for (size_t i = 0; i + 1 < line.size(); ++i)
      for (int k = 0; k < 20; ++k)
        samples_.push_back({line[i].Lon + (line[i + 1].Lon - line[i].Lon) * k / 20,
                            line[i].Lat + (line[i + 1].Lat - line[i].Lat) * k / 20});
    samples_.push_back(line.back());
    std::sort(samples_.begin(), samples_.end(), [&](const LonLat& a, const LonLat& b) { return Key(a) < Key(b); });
  }

  double To(const LonLat& p) const {
    // Only points within a twentieth of a degree along the axis can be nearest for a few km.
    const auto from = std::lower_bound(samples_.begin(), samples_.end(), Key(p) - 0.05,
                                       [&](const LonLat& a, double v) { return Key(a) < v; });
    double best = INFINITY;
    for (auto s = from; s != samples_.end() && Key(*s) <= Key(p) + 0.05; ++s) {
      double metres = 0;
      geod_inverse(&earth_, p.Lat, p.Lon, s->Lat, s->Lon, &metres, nullptr, nullptr);
      best = std::min(best, metres);
    }
    return best;
  }

private:
  double Key(const LonLat& p) const { return northSouth_ ? p.Lat : p.Lon; }
  geod_geodesic earth_;
  std::vector<LonLat> samples_;
  bool northSouth_;
};

// Every point of the outline, and the middle of each of its edges (the straight lon/lat
// edge the tiles are judged against), lies metres +-1 % from the line.
void ExpectOutlineAt(const AreaShape& shape, const GroundDistance& distance, double metres) {
  ASSERT_EQ(shape.Parts.size(), 1u);
  EXPECT_TRUE(shape.Parts[0].Holes.empty());
  const Ring& ring = shape.Parts[0].Outer;
  ASSERT_GT(ring.size(), 16u);
  double nearest = INFINITY, farthest = 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const LonLat a = ring[i], b = ring[(i + 1) % ring.size()];
    for (const LonLat& p : {a, LonLat{(a.Lon + b.Lon) / 2, (a.Lat + b.Lat) / 2}}) {
      const double d = distance.To(p);
      nearest = std::min(nearest, d);
      farthest = std::max(farthest, d);
    }
  }
  EXPECT_GE(nearest, metres * 0.99);
  EXPECT_LE(farthest, metres * 1.01);
}

struct Corridor {
  const char* Name;
  LonLat From, To;
  bool NorthSouth;
};

TEST(AreaBuffer, CorridorsAreTwoKilometresWideOnTheGroundWhateverTheirLength) {
  const Corridor cases[] = {
      {"50 km track", {10.0, 46.0}, {10.45, 46.3}, false},
      {"800 km north-south", {15.0, 40.0}, {15.0, 47.2}, true},
      // Over 4,000 km east-west: one projection for all of it would be 2 % wide at its ends.
      {"4000 km east-west", {-10.0, 55.0}, {55.0, 55.0}, false},
  };
  for (const Corridor& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::vector<LonLat> track = LineOfPoints(c.From, c.To, 0.01);
    WriteWholeFile(dir.file("t.gpx"), GpxTrack(track));
    auto shape = ReadAreaFile(dir.file("t.gpx"), {.Layer = "", .BufferMetres = 2000});
    ASSERT_TRUE(shape) << shape.error().Message;
    ExpectOutlineAt(*shape, GroundDistance(track, c.NorthSouth), 2000);
  }
}

TEST(AreaBuffer, CircleAroundAPlace) {
  for (double lat : {0.0, 45.0, 70.0}) {
    SCOPED_TRACE(lat);
    TempDir dir;
    WriteWholeFile(dir.file("p.geojson"), R"({"type":"Point","coordinates":[24.5,)" + std::to_string(lat) + "]}");
    auto shape = ReadAreaFile(dir.file("p.geojson"), {.Layer = "", .BufferMetres = 2000});
    ASSERT_TRUE(shape) << shape.error().Message;
    ExpectOutlineAt(*shape, GroundDistance({{24.5, lat}, {24.5, lat}}, true), 2000);
  }
}

TEST(AreaBuffer, APolygonGrowsByTheBufferAndKeepsItsInside) {
  TempDir dir;
  WriteWholeFile(dir.file("p.geojson"), R"({"type":"Polygon","coordinates":[[[10,45],[10.5,45],[10.5,45.4],[10,45.4],[10,45]]]})");
  auto shape = ReadAreaFile(dir.file("p.geojson"), {.Layer = "", .BufferMetres = 2000});
  ASSERT_TRUE(shape) << shape.error().Message;
  std::vector<LonLat> edges;
  const LonLat corners[] = {{10, 45}, {10.5, 45}, {10.5, 45.4}, {10, 45.4}, {10, 45}};
  for (int i = 0; i < 4; ++i)
    for (const LonLat& p : LineOfPoints(corners[i], corners[i + 1], 0.01)) edges.push_back(p);
  ExpectOutlineAt(*shape, GroundDistance(edges, false), 2000);
  const auto g = GeometryOf(*shape);
  OGRPoint middle(10.25, 45.2);
  EXPECT_TRUE(g->Contains(&middle));
}


// A buffer of 1,000 km around a zigzag line: an outline of a few points, spaced by the
// buffer's size, not by metres; a line longer than the bound is refused.
TEST(AreaBuffer, AThousandKilometresAroundAZigzagIsAFewPointsAndALineTooLongIsRefused) {
  TempDir dir;
  std::string zigzag = R"({"type":"LineString","coordinates":[)";
  for (int i = 0; i < 40; ++i)
    zigzag += (i ? "," : "") + std::string("[") + std::to_string(10 + 0.5 * i) + "," + (i % 2 ? "42" : "40") + "]";
  WriteWholeFile(dir.file("z.geojson"), zigzag + "]}");
  auto shape = ReadAreaFile(dir.file("z.geojson"), {.Layer = "", .BufferMetres = 1000000});
  ASSERT_TRUE(shape) << shape.error().Message;
  EXPECT_LT(shape->PointCount(), 5000);
  const auto g = GeometryOf(*shape);
  // 900 km and 1,100 km due north of the point at 20.5 E, 42 N (8.09 and 9.89 degrees).
  OGRPoint near(20.5, 50.09), far(20.5, 51.89);
  EXPECT_TRUE(g->Contains(&near));
  EXPECT_FALSE(g->Contains(&far));

  std::string across = R"({"type":"LineString","coordinates":[)";
  for (int i = 0; i < 31; ++i) across += std::string(i ? "," : "") + (i % 2 ? "[80,0]" : "[-80,0]");
  WriteWholeFile(dir.file("a.geojson"), across + "]}");
  auto refused = ReadAreaFile(dir.file("a.geojson"), {.Layer = "", .BufferMetres = 1000});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message.find("要加緩衝區的線總長超過 500000 公里的上限"), std::string::npos)
      << refused.error().Message;
}

}  // namespace
}  // namespace quorvane
