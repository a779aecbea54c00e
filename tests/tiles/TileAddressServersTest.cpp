// The placeholders for WMS and WMTS servers: boxes, offsets of the zoom, matrix names.
#include "tiles/TileAddress.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

TEST(TileAddressServers, BoxesInMetresAndDegrees) {
  // Edges worked out by hand: the world is 2 * 20037508.342789244 m wide; rows from the south.
  const struct {
    int x, y, zoom;
    const char *metres, *lonLat, *latLon;
  } cases[] = {
      // The whole world; the north edge is the grid's 85.0511287798...
      {0, 0, 0, "-20037508.343,-20037508.343,20037508.343,20037508.343",
       "-180.000000000,-85.051128780,180.000000000,85.051128780",
       "-85.051128780,-180.000000000,85.051128780,180.000000000"},
      // North-east quarter: its south-west corner is exactly 0,0 (never "-0.000").
      {1, 1, 1, "0.000,0.000,20037508.343,20037508.343", "0.000000000,0.000000000,180.000000000,85.051128780",
       "0.000000000,0.000000000,85.051128780,180.000000000"},
      // Zoom 2, second column, third row from the south: a tile touching both zero lines.
      {1, 2, 2, "-10018754.171,0.000,0.000,10018754.171", "-90.000000000,0.000000000,0.000000000,66.513260443",
       "0.000000000,-90.000000000,66.513260443,0.000000000"},
      // Zoom 18 near Taipei: millimetres matter there (a tile is about 153 m).
      {219544, 149621, 18, "13525073.533,2835660.875,13525226.407,2835813.749",
       "121.497802734,24.673226112,121.499176025,24.674474020",
       "24.673226112,121.497802734,24.674474020,121.499176025"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " z" + std::to_string(c.zoom));
    EXPECT_EQ(TileUrl("http://h/wms?BBOX={bbox}", {}, Tile{c.zoom, c.x, c.y}), std::string("http://h/wms?BBOX=") + c.metres);
    EXPECT_EQ(TileUrl("http://h/wms?BBOX={bbox4326}", {}, Tile{c.zoom, c.x, c.y}), std::string("http://h/wms?BBOX=") + c.lonLat);
    EXPECT_EQ(TileUrl("http://h/wms?BBOX={bbox4326latlon}", {}, Tile{c.zoom, c.x, c.y}),
              std::string("http://h/wms?BBOX=") + c.latLon);
  }
}

TEST(TileAddressServers, NeighboursShareTheirEdgeToTheMillimetre) {
  // East edge of one tile is the west edge of the next, at every zoom down to 30.
  for (int zoom : {5, 17, 24, 30}) {
    const int x = (1 << (zoom - 1)) - 3, y = (1 << (zoom - 1)) + 7;
    const std::string a = TileUrl("{bbox}", {}, Tile{zoom, x, y}), b = TileUrl("{bbox}", {}, Tile{zoom, x + 1, y + 1});
    const auto field = [](const std::string& box, int n) {
      size_t at = 0;
      for (int i = 0; i < n; ++i) at = box.find(',', at) + 1;
      return box.substr(at, box.find(',', at) - at);
    };
    EXPECT_EQ(field(a, 2), field(b, 0)) << zoom;
    EXPECT_EQ(field(a, 3), field(b, 1)) << zoom;
    EXPECT_NE(field(a, 0), field(a, 2)) << zoom;
  }
}

TEST(TileAddressServers, ZoomOffsetsAndMatrixNames) {
  const MatrixIds ids{{3, "EPSG:3857:3"}, {4, "level 4/ä"}};
  const struct {
    const char* address;
    int zoom;
    const char* url;
  } cases[] = {
      {"http://h/tms/1.0.0/l/{z+1}/{x}/{-y}.png", 3, "http://h/tms/1.0.0/l/4/5/2.png"},
      {"http://h/{z-1}/{x}/{y}.png", 3, "http://h/2/5/5.png"},
      {"http://h/{z+12}/{x}/{y}.png", 3, "http://h/15/5/5.png"},
      {"http://h/wmts?TileMatrix={m}&TileCol={x}&TileRow={y}", 3,
       "http://h/wmts?TileMatrix=EPSG:3857:3&TileCol=5&TileRow=5"},
      // A name is put in the address encoded.
      {"http://h/wmts/{m}/{x}/{y}.png", 4, "http://h/wmts/level%204%2F%C3%A4/5/13.png"},
      // A zoom the table does not name stays unfilled, as no server has such a tile.
      {"http://h/wmts/{m}/{x}/{y}.png", 5, "http://h/wmts/{m}/5/29.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(TileUrl(c.address, {}, ids, Tile{c.zoom, 5, 2}), c.url) << c.address;
}

TEST(TileAddressServers, WhatTheNewPlaceholdersNeed) {
  const MatrixIds ids{{0, "0"}};
  const struct {
    const char* address;
    bool withIds;
    const char* says;  // nullptr: accepted
  } cases[] = {
      {"http://h/wms?BBOX={bbox}&WIDTH=256", false, nullptr},
      {"http://h/wms?BBOX={bbox4326}", false, nullptr},
      {"http://h/wms?BBOX={bbox4326latlon}", false, nullptr},
      {"http://h/{z+1}/{x}/{-y}.png", false, nullptr},
      {"http://h/{z-30}/{x}/{y}.png", false, nullptr},
      {"http://h/{m}/{x}/{y}.png", true, nullptr},
      {"http://h/{m}/{x}/{y}.png", false, "圖源地址用了 {m}, 但沒有縮放層級與矩陣識別碼的對照表: http://h/{m}/{x}/{y}.png"},
      {"http://h/{m}/{x}.png", true, "圖源地址無法區分圖塊 (需要 {z}, {x} 與 {y} 或 {-y}, 或 {q}, 或 {k}): http://h/{m}/{x}.png"},
      {"http://h/{z+0}/{x}/{y}.png", false, "圖源地址中有不認識的佔位符 {z+0}: http://h/{z+0}/{x}/{y}.png"},
      {"http://h/{z+31}/{x}/{y}.png", false, "圖源地址中有不認識的佔位符 {z+31}: http://h/{z+31}/{x}/{y}.png"},
      {"http://h/{z+01}/{x}/{y}.png", false, "圖源地址中有不認識的佔位符 {z+01}: http://h/{z+01}/{x}/{y}.png"},
      {"http://h/{z*2}/{x}/{y}.png", false, "圖源地址中有不認識的佔位符 {z*2}: http://h/{z*2}/{x}/{y}.png"},
      {"http://h/wms?BBOX={BBOX}", false, "圖源地址中有不認識的佔位符 {BBOX}: http://h/wms?BBOX={BBOX}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto problem = TileAddressProblem(c.address, {}, c.withIds ? ids : MatrixIds{});
    if (c.says) EXPECT_EQ(problem, std::string(c.says));
    else EXPECT_EQ(problem, std::nullopt);
  }
}

TEST(TileAddressServers, MatrixTablesReadBackAndBadOnesAreNamed) {
  const MatrixIds ids{{0, "EPSG:3857:0"}, {1, "EPSG:3857:1"}, {12, "a=b"}};
  EXPECT_EQ(MatrixIdsText(ids), "0=EPSG:3857:0,1=EPSG:3857:1,12=a=b");
  const auto back = ParseMatrixIds(MatrixIdsText(ids));
  ASSERT_TRUE(back) << back.error().Message;
  EXPECT_EQ(*back, ids);
  ASSERT_TRUE(ParseMatrixIds(""));
  EXPECT_TRUE(ParseMatrixIds("")->empty());
  for (const char* bad : {"0", "=x", "0=", "31=x", "-1=x", "1=a,1=b", "0=a,", "x=1", "007=a", "0=a\nb"}) {
    const auto read = ParseMatrixIds(bad);
    ASSERT_FALSE(read) << bad;
    EXPECT_EQ(read.error().Message,
              std::string("縮放層級與矩陣識別碼的對照表有誤 (應為 \"縮放=識別碼\", 以逗號分隔): ") + bad);
  }
}

}  // namespace
