/*
 * Tests that ReadAreaFile turns vector files into an AreaShape of degrees. The formats covered are
 * GeoJSON, KML, KMZ, GPX, Shapefile, GeoPackage and FlatGeobuf, and the tests check holes, layers
 * picked by name, buffering of lines and points, and mending of self-crossing rings. Each test
 * writes its fixtures into a fresh TempDir with the AreaFixtures helpers, reads them back, and
 * compares parts, corners, bounds, tile coverage or GEOS containment. Refused files must give one
 * message that starts with the file's path and holds the reason, and where standard error is
 * captured, GDAL must print nothing during the read.
 */
#include "AreaFixtures.h"
#include "TempDir.h"
#include "area/AreaFile.h"
#include "area/AreaOpen.h"
#include "area/TileCoverage.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace quorvane {
namespace {

// One feature whose outer ring has five positions, the last repeating the first, and one hole of
// four positions; the hole's third position (121.25, 23.8) is the one checked after reading.
constexpr const char* kHoleJson =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":{"type":"Polygon",)"
    R"("coordinates":[[[120.9,23.1],[121.6,23.3],[121.4,24.2],[121.0,23.9],[120.9,23.1]],)"
    R"([[121.1,23.4],[121.3,23.4],[121.25,23.8],[121.1,23.4]]]}}]})";

// Wraps the given placemarks in a KML document, so several polygons or folders can share one file.
std::string Kml(const std::string& placemarks) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>" +
         placemarks + "</Document></kml>\n";
}

// One placemark named p; coordinates are space-separated lon,lat or lon,lat,height groups, the
// last repeating the first.
std::string KmlPolygon(const std::string& coordinates) {
  return "<Placemark><name>p</name><Polygon><outerBoundaryIs><LinearRing><coordinates>" + coordinates +
         "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark>";
}

// Every point of the shape within tolerance of one of the corners (and the other way round).
void ExpectCorners(const AreaShape& shape, const std::vector<LonLat>& corners, double tolerance = 1e-7) {
  ASSERT_EQ(shape.Parts.size(), 1u);
  const Ring& outer = shape.Parts[0].Outer;
  ASSERT_EQ(outer.size(), corners.size());
  for (const LonLat& c : corners) {
    bool found = false;
    for (const LonLat& p : outer) found |= std::abs(p.Lon - c.Lon) < tolerance && std::abs(p.Lat - c.Lat) < tolerance;
    EXPECT_TRUE(found) << c.Lon << "," << c.Lat;
  }
}

TEST(AreaFile, ReadsGeoJsonWithItsHole) {
  TempDir dir;
  WriteWholeFile(dir.file("a.geojson"), kHoleJson);
  auto shape = ReadAreaFile(dir.file("a.geojson"));
  ASSERT_TRUE(shape) << shape.error().Message;
  ASSERT_EQ(shape->Parts.size(), 1u);
  // Four, not five: the repeated closing position of the ring is not kept in Outer.
  EXPECT_EQ(shape->Parts[0].Outer.size(), 4u);
  ASSERT_EQ(shape->Parts[0].Holes.size(), 1u);
  EXPECT_EQ(shape->Parts[0].Holes[0][2], (LonLat{121.25, 23.8}));
}

TEST(AreaFile, ReadsKmlAndKmzWithHeightsDropped) {
  TempDir dir;
  // Each position carries a different height, so the corner check shows the third value is dropped
  // rather than misread as a coordinate.
  const std::string kml = Kml(KmlPolygon("11.1,47.1,500 11.4,47.1,600 11.4,47.3,700 11.1,47.3,800 11.1,47.1,500"));
  WriteWholeFile(dir.file("a.kml"), kml);
  WriteKmz(dir.file("a.kmz"), kml);
  const std::vector<LonLat> corners{{11.1, 47.1}, {11.4, 47.1}, {11.4, 47.3}, {11.1, 47.3}};
  for (const char* name : {"a.kml", "a.kmz"}) {
    SCOPED_TRACE(name);
    auto shape = ReadAreaFile(dir.file(name));
    ASSERT_TRUE(shape) << shape.error().Message;
    ExpectCorners(*shape, corners);
  }
}

TEST(AreaFile, KmlFoldersTogetherMakeTheArea) {
  TempDir dir;
  WriteWholeFile(dir.file("f.kml"),
                 Kml("<Folder><name>north</name>" + KmlPolygon("10,50 10.2,50 10.2,50.2 10,50") +
                     "</Folder><Folder><name>south</name>" + KmlPolygon("10,40 10.2,40 10.2,40.2 10,40") + "</Folder>"));
  auto both = ReadAreaFile(dir.file("f.kml"));
  ASSERT_TRUE(both) << both.error().Message;
  // With no layer given, the polygons of both folders become parts of one area.
  EXPECT_EQ(both->Parts.size(), 2u);
  // A folder name serves as the layer name; picking "south" leaves only the part whose north edge
  // is 40.2.
  auto one = ReadAreaFile(dir.file("f.kml"), {.Layer = "south", .BufferMetres = 0});
  ASSERT_TRUE(one) << one.error().Message;
  ASSERT_EQ(one->Parts.size(), 1u);
  EXPECT_NEAR(one->Bounds().North, 40.2, 1e-9);
}

// A waypoint far east, a route in the middle, a track of two segments in the west.
constexpr const char* kGpx = R"(<?xml version="1.0"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="46.0" lon="12.0"><name>hut</name></wpt>
<rte><name>r</name><rtept lat="46.0" lon="10.0"/><rtept lat="46.1" lon="10.1"/></rte>
<trk><name>t</name>
<trkseg><trkpt lat="46.0" lon="8.0"/><trkpt lat="46.05" lon="8.05"/></trkseg>
<trkseg><trkpt lat="45.5" lon="8.0"/><trkpt lat="45.55" lon="8.0"/></trkseg>
</trk>
</gpx>
)";

TEST(AreaFile, GpxTracksAndRoutesButNotWaypointsUnlessNamed) {
  TempDir dir;
  WriteWholeFile(dir.file("t.gpx"), kGpx);
  auto shape = ReadAreaFile(dir.file("t.gpx"), {.Layer = "", .BufferMetres = 1000});
  ASSERT_TRUE(shape) << shape.error().Message;
  // 1000 m is about 0.009 degrees of latitude; in longitude it is 1000 / (111320 * cos 45.5°) ≈
  // 0.0128 degrees at the southern segment, and about 0.013 at 46.1 N for the route's east end.
  const AreaBox box = shape->Bounds();
  // Both track segments and the route; the waypoint at 12 E stays out.
  EXPECT_NEAR(box.West, 8.0 - 1000 / (111320 * std::cos(45.5 * M_PI / 180)), 0.002);
  EXPECT_NEAR(box.South, 45.5 - 0.009, 0.001);
  EXPECT_NEAR(box.East, 10.1 + 0.013, 0.002);
  EXPECT_NEAR(box.North, 46.1 + 0.009, 0.001);
  // Three parts: two track segments and the route, each buffered separately.
  EXPECT_EQ(shape->Parts.size(), 3u);

  // The waypoint is taken only when the "waypoints" layer is named, and is then buffered like any
  // point.
  auto hut = ReadAreaFile(dir.file("t.gpx"), {.Layer = "waypoints", .BufferMetres = 1000});
  ASSERT_TRUE(hut) << hut.error().Message;
  EXPECT_NEAR(hut->Bounds().West, 12.0 - 0.013, 0.001);
  EXPECT_NEAR(hut->Bounds().East, 12.0 + 0.013, 0.001);
}

TEST(AreaFile, ShapefileInUtmComesBackInDegrees) {
  TempDir dir;
  const std::vector<LonLat> corners{{14.2, 49.9}, {14.8, 49.9}, {14.8, 50.3}, {14.2, 50.3}};
  // The polygon is written in EPSG 32633, so the file holds projected metres that the reader must
  // move back to degrees.
  WriteVectorFile(dir.file("park.shp"), "ESRI Shapefile", 32633,
                  {{"park", {"POLYGON((14.2 49.9,14.8 49.9,14.8 50.3,14.2 50.3,14.2 49.9))"}}});
  auto shape = ReadAreaFile(dir.file("park.shp"));
  ASSERT_TRUE(shape) << shape.error().Message;
  ExpectCorners(*shape, corners, 1e-6);
}

TEST(AreaFile, GeoPackageLayerIsPickedByName) {
  TempDir dir;
  WriteVectorFile(dir.file("m.gpkg"), "GPKG", 4326,
                  {{"park", {"POLYGON((5 45,5.5 45,5.5 45.5,5 45))"}},
                   {"lake", {"POLYGON((6 46,6.2 46,6.2 46.2,6 46))"}},
                   {"trail", {"LINESTRING(7 47,7.2 47.2)"}}});
  // Only the named layer is read; its triangle of three distinct corners comes back on its own.
  auto park = ReadAreaFile(dir.file("m.gpkg"), {.Layer = "lake", .BufferMetres = 0});
  ASSERT_TRUE(park) << park.error().Message;
  ExpectCorners(*park, {{6, 46}, {6.2, 46}, {6.2, 46.2}});
  auto trail = ReadAreaFile(dir.file("m.gpkg"), {.Layer = "trail", .BufferMetres = 500});
  ASSERT_TRUE(trail) << trail.error().Message;
  // A line layer is read only with a buffer; 500 m is about 0.0045 degrees of latitude below 47.
  EXPECT_NEAR(trail->Bounds().South, 47 - 0.0045, 0.0005);
  // With several layers and none named, the read is refused, and the message lists every layer
  // name in file order.
  auto none = ReadAreaFile(dir.file("m.gpkg"));
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().Message.find("park, lake, trail"), std::string::npos) << none.error().Message;
}

TEST(AreaFile, FlatGeobufIsRead) {
  TempDir dir;
  WriteVectorFile(dir.file("lake.fgb"), "FlatGeobuf", 4326, {{"lake", {"POLYGON((10 45,11 45,11 46,10 45))"}}});
  auto shape = ReadAreaFile(dir.file("lake.fgb"));
  ASSERT_TRUE(shape) << shape.error().Message;
  ExpectCorners(*shape, {{10, 45}, {11, 45}, {11, 46}});
}

// By the odd-even rule, the doubly wound square would be a hole; after mending it is solid.
TEST(AreaFile, ASelfCrossingRingIsMendedNotOddEvenFilled) {
  // The ring goes round the square 2..4 x 1..3 twice: inside, not a hole, once mended.
  TempDir dir;
  WriteWholeFile(dir.file("loop.geojson"),
                 R"({"type":"Polygon","coordinates":[[[0,0],[6,0],[6,3],[2,3],[2,1],[4,1],[4,5],[0,5],[0,0]]]})");
  auto shape = ReadAreaFile(dir.file("loop.geojson"));
  ASSERT_TRUE(shape) << shape.error().Message;
  const auto g = GeometryOf(*shape);
  EXPECT_TRUE(g->IsValid());
  // (3, 2) lies in the twice-wound square, (1, 4) in the part wound once, and (5, 4) in the notch
  // the ring goes around.
  OGRPoint twice(3, 2), once(1, 4), outside(5, 4);
  EXPECT_TRUE(g->Contains(&twice));
  EXPECT_TRUE(g->Contains(&once));
  EXPECT_FALSE(g->Intersects(&outside));
}

// A buffered shape is saved and read back; equal GeoJSON text means no point moved or was dropped
// along the way.
TEST(AreaFile, SavedShapeReadsBackPointForPoint) {
  TempDir dir;
  WriteWholeFile(dir.file("a.geojson"), kHoleJson);
  auto shape = ReadAreaFile(dir.file("a.geojson"), {.Layer = "", .BufferMetres = 300});
  ASSERT_TRUE(shape) << shape.error().Message;
  ASSERT_TRUE(SaveAreaGeoJson(dir.file("b.geojson"), *shape));
  auto again = ReadAreaFile(dir.file("b.geojson"));
  ASSERT_TRUE(again) << again.error().Message;
  EXPECT_EQ(AreaGeoJson(*again), AreaGeoJson(*shape));
}

struct Refusal {
  const char* Name;
  const char* File;     // written as is; empty: no file
  // A null Content writes no file, which gives the missing-file case.
  const char* Content;
  // Empty options mean no layer and no buffer.
  AreaFileOptions Options;
  // A piece of text the message must contain.
  const char* Says;
};

TEST(AreaFile, RefusalsNameTheFileAndSayWhy) {
  // In the antimeridian buffer case, 0.01 degrees of longitude at 17 S is about 1,065 m, so a
  // 5,000 m circle around 179.99 reaches past 180.
  const Refusal cases[] = {
      {"missing", "gone.geojson", nullptr, {}, "檔案不存在"},
      {"not vector", "notes.dat", "\x01\x02 not a map at all\n", {}, "不是 GDAL 能讀的向量檔"},
      {"unknown layer", "a.geojson", kHoleJson, {.Layer = "roads", .BufferMetres = 0}, "沒有圖層 roads"},
      {"no geometry", "a.geojson",
       R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"a":1},"geometry":null}]})", {},
       "沒有任何圖形"},
      {"line without buffer", "a.geojson", R"({"type":"LineString","coordinates":[[10,45],[10.5,45.5]]})", {},
       "線或點需要緩衝距離 (公尺)"},
      {"point without buffer", "a.geojson", R"({"type":"Point","coordinates":[10,45]})", {},
       "線或點需要緩衝距離 (公尺)"},
      // The polygon alone would be a smaller area than the file's, and nobody told.
      {"line beside a polygon without buffer", "a.geojson",
       R"({"type":"FeatureCollection","features":[)"
       R"({"type":"Feature","properties":{},"geometry":{"type":"Polygon","coordinates":[[[10,45],[11,45],[11,46],[10,45]]]}},)"
       R"({"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[12,45],[13,46]]}}]})",
       {}, "線或點需要緩衝距離 (公尺)"},
      {"out of range", "a.geojson", R"({"type":"Polygon","coordinates":[[[170,10],[200,10],[190,20],[170,10]]]})", {},
       "座標超出經緯度範圍"},
      {"beyond a pole", "a.geojson", R"({"type":"Polygon","coordinates":[[[10,80],[20,80],[15,95],[10,80]]]})", {},
       "座標超出經緯度範圍"},
      {"over the antimeridian", "a.geojson",
       R"({"type":"Polygon","coordinates":[[[179,-17],[-179,-17],[-179,-16],[179,-16],[179,-17]]]})", {},
       "範圍跨越 180 度經線, 不支援"},
      {"buffer over the antimeridian", "a.geojson", R"({"type":"Point","coordinates":[179.99,-17]})",
       {.Layer = "", .BufferMetres = 5000}, "範圍跨越 180 度經線, 不支援"},
      {"waypoints only", "w.gpx",
       R"(<?xml version="1.0"?><gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1">)"
       R"(<wpt lat="46" lon="12"/></gpx>)",
       {.Layer = "", .BufferMetres = 100}, "沒有任何圖形"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    if (c.Content) WriteWholeFile(dir.file(c.File), c.Content);
    auto shape = ReadAreaFile(dir.file(c.File), c.Options);
    ASSERT_FALSE(shape);
    // An rfind at position 0 that returns 0 is a prefix test: the message must begin with the
    // fixed prefix, the full path and ": ".
    EXPECT_EQ(shape.error().Message.rfind("無法讀取範圍檔 " + dir.file(c.File) + ": ", 0), 0u) << shape.error().Message;
    EXPECT_NE(shape.error().Message.find(c.Says), std::string::npos) << shape.error().Message;
  }
}

// Files past the stated bounds, in formats outside the list, or broken: each refused with
// the bound or GDAL's own words in our message, and nothing of GDAL's on the terminal.
TEST(AreaFile, BoundsFormatsAndGdalsWordsInTheRefusal) {
  const std::string polygon = KmlPolygon("10,45 11,45 11,46 10,45");
  const struct {
    const char* Name;
    const char* File;
    // Builds the fixture inside the test's TempDir; ASSERTs inside the lambda end only the lambda,
    // not the test.
    std::function<void(TempDir&)> Write;
    std::string Says;
  } cases[] = {
      {"a KMZ inflating past the bound", "bomb.kmz",
       [&](TempDir& dir) {
         // A comment of 64 MiB plus one space inflates to one byte past the bound while
         // compressing to under 1 MiB, so only a check on the inflated size can catch it.
         WriteKmz(dir.file("bomb.kmz"), Kml(polygon + "<!--" + std::string((64 << 20) + 1, ' ') + "-->"));
         ASSERT_LT(std::filesystem::file_size(dir.file("bomb.kmz")), 1u << 20);
       },
       "KMZ 中的 KML 文件解壓後超過大小上限 64 MB"},
      {"a file past the bound", "big.geojson",
       [](TempDir& dir) {
         WriteWholeFile(dir.file("big.geojson"), kHoleJson);
         // truncate extends the file with zero bytes to 67,108,865 bytes, one past 64 MiB, so the
         // size bound trips before any parsing.
         ASSERT_EQ(truncate(dir.file("big.geojson").c_str(), (64 << 20) + 1), 0);
       },
       "big.geojson 超過範圍檔的大小上限 64 MB"},
      {"a shapefile's table past the bound", "park.shp",
       [](TempDir& dir) {
         WriteVectorFile(dir.file("park.shp"), "ESRI Shapefile", 4326, {{"park", {"POLYGON((10 45,11 45,11 46,10 45))"}}});
         // Only the .dbf beside the .shp is enlarged, and the refusal names that file, so files
         // that belong with a shapefile are size-checked too.
         ASSERT_EQ(truncate(dir.file("park.dbf").c_str(), (64 << 20) + 1), 0);
       },
       "park.dbf 超過範圍檔的大小上限 64 MB"},
      {"a VRT, even of a file beside it", "a.vrt",
       [](TempDir& dir) {
         WriteWholeFile(dir.file("a.geojson"), kHoleJson);
         // The VRT only points at a readable GeoJSON beside it, yet it is refused as a format
         // outside the list.
         WriteWholeFile(dir.file("a.vrt"), "<OGRVRTDataSource><OGRVRTLayer name=\"a\"><SrcDataSource>" +
                                               dir.file("a.geojson") + "</SrcDataSource></OGRVRTLayer></OGRVRTDataSource>");
       },
       "不是 GDAL 能讀的向量檔 (只讀 GeoJSON、KML、KMZ、GPX、Shapefile、GeoPackage、FlatGeobuf)"},
      {"more features than the bound", "many.geojson",
       [](TempDir& dir) {
         std::string json = R"({"type":"FeatureCollection","features":[)";
         // The loop runs 0 through 100000, writing 100,001 features, one past the bound; their
         // null geometries leave the count as the only fault.
         for (int i = 0; i <= 100000; ++i) json += std::string(i ? "," : "") + R"({"type":"Feature","properties":{},"geometry":null})";
         WriteWholeFile(dir.file("many.geojson"), json + "]}");
       },
       "圖徵超過 100000 個的上限"},
      {"more points than the bound", "long.geojson",
       [](TempDir& dir) {
         std::string json = R"({"type":"LineString","coordinates":[)";
         // 2,000,001 positions in a single line, one past the point bound.
         for (int i = 0; i <= 2000000; ++i) json += i ? ",[1,2]" : "[1,2]";
         WriteWholeFile(dir.file("long.geojson"), json + "]}");
       },
       "點數超過 2000000 個的上限"},
      {"a KML cut short", "cut.kml",
       [&](TempDir& dir) { WriteWholeFile(dir.file("cut.kml"), Kml(polygon + polygon).substr(0, 300)); },
       "(GDAL: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    c.Write(dir);
    // Standard error is captured only around the read, so anything GDAL prints while the fixture
    // is written is not counted.
    testing::internal::CaptureStderr();
    auto shape = ReadAreaFile(dir.file(c.File), {.Layer = "", .BufferMetres = 100});
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(shape);
    EXPECT_EQ(shape.error().Message.rfind("無法讀取範圍檔 " + dir.file(c.File) + ": ", 0), 0u) << shape.error().Message;
    EXPECT_NE(shape.error().Message.find(c.Says), std::string::npos) << shape.error().Message;
    EXPECT_EQ(printed, "");
  }
}

// GDAL's readers would inflate a zip through /vsizip with no bound: only a KMZ (inflated
// here within the bound) is taken; a zip by any other name or in a folder is refused, one
// lying beside a shapefile is no part of it.
TEST(AreaFile, ZipsOtherThanKmzAreRefused) {
  const std::string kml = Kml(KmlPolygon("10,45 11,45 11,46 10,45"));
  const std::vector<FixtureLayer> park = {{"park", {"POLYGON((10 45,11 45,11 46,10 45))"}}};
  // GDAL writes a zip only under a zip's name.
  const auto zipAs = [&](TempDir& dir, const std::string& name) {
    WriteKmz(dir.file("made.zip"), kml);
    // Renaming after writing gives zip content under names that do not say zip.
    std::filesystem::rename(dir.file("made.zip"), dir.file(name));
  };
  const struct {
    const char* File;
    std::function<void(TempDir&)> Write;
  } cases[] = {
      {"park.shz", [&](TempDir& dir) { WriteVectorFile(dir.file("park.shz"), "ESRI Shapefile", 4326, park); }},
      {"park.shp.zip", [&](TempDir& dir) { WriteVectorFile(dir.file("park.shp.zip"), "ESRI Shapefile", 4326, park); }},
      {"park.gpkg.zip", [&](TempDir& dir) { WriteKmz(dir.file("park.gpkg.zip"), kml); }},
      {"zipped.kml", [&](TempDir& dir) { zipAs(dir, "zipped.kml"); }},
      {"zipped.geojson", [&](TempDir& dir) { zipAs(dir, "zipped.geojson"); }},
      {"folder/a.kmz", [&](TempDir& dir) {
         std::filesystem::create_directory(dir.file("folder"));
         WriteKmz(dir.file("folder/a.kmz"), kml);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TempDir dir;
    c.Write(dir);
    ASSERT_TRUE(std::filesystem::exists(dir.file(c.File)));
    // For the folder case the folder itself is given, and the refusal must still name the KMZ
    // inside it.
    const std::string given = std::string(c.File).starts_with("folder/") ? dir.file("folder") : dir.file(c.File);
    testing::internal::CaptureStderr();
    auto shape = ReadAreaFile(given);
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(shape);
    // The message names the zip's own path, not the path that was given.
    EXPECT_NE(shape.error().Message.find(dir.file(c.File) + " 是壓縮檔, 範圍檔只接受 KMZ"), std::string::npos)
        << shape.error().Message;
    EXPECT_EQ(printed, "");
  }
  // A KMZ given, and a shapefile with the zip it came in beside it, are read.
  TempDir dir;
  WriteKmz(dir.file("a.kmz"), kml);
  WriteVectorFile(dir.file("park.shp"), "ESRI Shapefile", 4326, park);
  // A park.zip beside park.shp must not be taken as part of the shapefile's set, so the shapefile
  // still reads.
  WriteKmz(dir.file("park.zip"), kml);
  EXPECT_TRUE(ReadAreaFile(dir.file("a.kmz")));
  auto shp = ReadAreaFile(dir.file("park.shp"));
  EXPECT_TRUE(shp) << shp.error().Message;
}

// The second line behind the formats and paths: while an area file is read, GDAL's network
// reader asks nothing (a loopback listener sees no connection), and what GDAL says is kept
// for our message, not printed.
TEST(AreaFile, WhileReadingGdalReachesNoNetworkAndPrintsNothing) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  // Value-initialisation leaves sin_port at 0, so bind takes any free loopback port; getsockname
  // reads the chosen port back.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), size), 0);
  // With a listening socket, any connect GDAL made would be queued and show up in the poll below
  // even if never accepted.
  ASSERT_EQ(listen(listener, 4), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
  const std::string url = "/vsicurl/http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/area.geojson";
  testing::internal::CaptureStderr();
  std::string said;
  {
    // While the scope lives, GDAL errors are gathered for Said instead of being printed.
    GdalScope scope;
    VSIStatBufL st;
    // A non-zero result means the stat failed, which is expected when no request is sent.
    EXPECT_NE(VSIStatL(url.c_str(), &st), 0);
    // A two-line error checks that Said joins its lines with a space inside " (GDAL: ...)".
    CPLError(CE_Failure, CPLE_AppDefined, "a fault\nover two lines");
    said = scope.Said();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(said, " (GDAL: a fault over two lines)");
  pollfd p{listener, POLLIN, 0};
  // Waiting 200 ms with no readable event means no connection reached the listener.
  EXPECT_EQ(poll(&p, 1, 200), 0) << "GDAL connected";
  close(listener);
}

TEST(AreaFile, ABoxOfTheWholeWorldIsNoCrossingOfTheAntimeridian) {
  TempDir dir;
  WriteWholeFile(dir.file("world.geojson"),
                 R"({"type":"Polygon","coordinates":[[[-180,-80],[180,-80],[180,80],[-180,80],[-180,-80]]]})");
  auto shape = ReadAreaFile(dir.file("world.geojson"));
  ASSERT_TRUE(shape) << shape.error().Message;
  // -180 to 180 is the whole world, not a crossing, so the bounds come back as given.
  EXPECT_EQ(shape->Bounds().West, -180);
  EXPECT_EQ(shape->Bounds().East, 180);
}

TEST(AreaFile, ADrawnStarIsMendedAsItsSavedCopyWillBeRead) {
  // Clicked in star order, the ring crosses itself: the middle pentagon goes round twice.
  AreaShape star;
  star.Parts.push_back({});
  for (int k = 0; k < 5; ++k) {
    // Steps of 144 degrees visit every second point of a regular pentagon: 90, 234, 18, 162 and
    // 306 degrees, on an ellipse 2 degrees wide and 1.5 high around 10 E, 45 N.
    const double a = (90 + k * 144) * M_PI / 180;
    star.Parts[0].Outer.push_back({10 + 2 * std::cos(a), 45 + 1.5 * std::sin(a)});
  }
  auto mended = MendedShape(star);
  ASSERT_TRUE(mended) << mended.error().Message;
  TempDir dir;
  ASSERT_TRUE(SaveAreaGeoJson(dir.file("star.geojson"), *mended));
  auto saved = ReadAreaFile(dir.file("star.geojson"));
  ASSERT_TRUE(saved) << saved.error().Message;
  for (int zoom : {8, 10, 12}) {
    SCOPED_TRACE(zoom);
    // Equal tile counts at three zooms show the saved copy covers the same tiles as the mended
    // shape it came from.
    EXPECT_EQ(TileCoverage(*mended, zoom).Count(), TileCoverage(*saved, zoom).Count());
  }
  // The centre is inside once mended; by the odd-even rule it was a hole.
  EXPECT_TRUE(TileCoverage(*mended, 12).Contains(TileOfPlace(10, 45, 12)));
  // The unmended star, filled by the odd-even rule, leaves its centre tile out.
  EXPECT_FALSE(TileCoverage(star, 12).Contains(TileOfPlace(10, 45, 12)));
  // A valid shape comes back as it was.
  auto same = MendedShape(*saved);
  ASSERT_TRUE(same);
  EXPECT_EQ(AreaGeoJson(*same), AreaGeoJson(*saved));
}

TEST(AreaFile, PartsTouchingBothSidesOfTheAntimeridianAreOneShape) {
  TempDir dir;
  WriteWholeFile(dir.file("fiji.geojson"),
                 R"({"type":"MultiPolygon","coordinates":[[[[179,-17],[180,-17],[180,-16],[179,-16],[179,-17]]],)"
                 R"([[[-180,-17],[-179,-17],[-179,-16],[-180,-16],[-180,-17]]]]})");
  auto shape = ReadAreaFile(dir.file("fiji.geojson"));
  ASSERT_TRUE(shape) << shape.error().Message;
  // The two squares touch 180 from either side; they are accepted and kept as two parts, not
  // refused as a crossing.
  EXPECT_EQ(shape->Parts.size(), 2u);
}

}  // namespace
}  // namespace quorvane
