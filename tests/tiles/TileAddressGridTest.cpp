#include "tiles/TileAddress.h"
#include "tiles/TileMatrixSet.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// WorldCRS84Quad's levels as EPSG:4326 names them: latitude first.
TileMatrixSet Epsg4326Quad() {
  TileMatrixSet grid = *WellKnownGrid("WorldCRS84Quad");
  grid.Crs = "EPSG:4326";
  grid.NorthFirst = true;
  return grid;
}

// A projected grid of three levels of 2 x 3 tiles and more, corners and cells chosen so that
// the boxes below can be worked out by hand.
TileMatrixSet ProjectedGrid(const std::string& crs, bool northFirst, int tileSize) {
  TileMatrixSet grid;
  grid.Id = "utm";
  grid.Crs = crs;
  grid.NorthFirst = northFirst;
  for (int i = 0; i < 3; ++i) {
    TileMatrix m;
    m.Id = "L" + std::to_string(i + 10);
    m.CellSize = 10.0 / (1 << i);
    m.Left = 166021.4431;
    m.Top = 9329005.183;
    m.TileWidth = m.TileHeight = tileSize;
    m.MatrixWidth = 2LL << i;
    m.MatrixHeight = 3LL << i;
    grid.Levels.push_back(m);
  }
  return grid;
}

TEST(TileAddressGrid, PlaceholdersCountFromTheLevelsOwnMatrix) {
  const std::string address = "http://127.0.0.1/t/{z}/{m}/{x}/{y}/{-y}/{z+1}";
  const struct {
    TileMatrixSet grid;
    Tile tile;  // Y from the south of the level's matrix
    const char* url;
  } cases[] = {
      // Level 0 of WorldCRS84Quad is 2 x 1: the only row is row 0 from either side.
      {Epsg4326Quad(), {0, 1, 0}, "http://127.0.0.1/t/0/0/1/0/0/1"},
      // Level 2 is 8 x 4: the second row from the south is the third from the top.
      {Epsg4326Quad(), {2, 5, 1}, "http://127.0.0.1/t/2/2/5/2/1/3"},
      // 6 x 12 at level 2 of the projected grid; {m} is the level's own name.
      {ProjectedGrid("EPSG:32651", false, 256), {2, 7, 0}, "http://127.0.0.1/t/2/L12/7/11/0/3"},
      {ProjectedGrid("EPSG:32651", false, 512), {1, 3, 5}, "http://127.0.0.1/t/1/L11/3/0/5/2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(TileUrl(address, {}, {}, c.grid, c.tile), c.url);
    EXPECT_EQ(TileAddressProblem(address, {}, {}, c.grid), std::nullopt);
  }
}

TEST(TileAddressGrid, TheBoxIsInTheGridsUnitsInTheOrderTheRequestNeeds) {
  const std::string v111 = "http://127.0.0.1/wms?SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&BBOX={bbox}";
  const std::string v130 = "http://127.0.0.1/wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&BBOX={bbox}";
  const std::string v130lower = "http://127.0.0.1/wms?bbox={bbox}&service=WMS&version=1.3.0";
  // A version that merely starts like 1.3.0 is not it.
  const std::string v1300 = "http://127.0.0.1/wms?VERSION=1.3.00&BBOX={bbox}";
  TileMatrixSet crs84 = *WellKnownGrid("WorldCRS84Quad");
  const struct {
    std::string address;
    TileMatrixSet grid;
    Tile tile;
    const char* box;
  } cases[] = {
      // Level 1 of the geographic quad: 90-degree tiles; X 1, Y 0 is the south-west quarter's east half.
      {v111, Epsg4326Quad(), {1, 1, 0}, "-90.000000000,-90.000000000,0.000000000,0.000000000"},
      {v130, Epsg4326Quad(), {1, 1, 0}, "-90.000000000,-90.000000000,0.000000000,0.000000000"},
      {v111, Epsg4326Quad(), {1, 2, 1}, "0.000000000,0.000000000,90.000000000,90.000000000"},
      // Latitude first only for 1.3.0 in a latitude-first system.
      {v130, Epsg4326Quad(), {2, 5, 2}, "0.000000000,45.000000000,45.000000000,90.000000000"},
      {v130lower, Epsg4326Quad(), {2, 5, 2}, "0.000000000,45.000000000,45.000000000,90.000000000"},
      {v1300, Epsg4326Quad(), {2, 5, 2}, "45.000000000,0.000000000,90.000000000,45.000000000"},
      {v111, Epsg4326Quad(), {2, 5, 2}, "45.000000000,0.000000000,90.000000000,45.000000000"},
      {v130, crs84, {2, 5, 2}, "45.000000000,0.000000000,90.000000000,45.000000000"},
      // Level 3 holds 22.5-degree tiles: the odd ones need the decimals.
      {v111, crs84, {3, 9, 6}, "22.500000000,45.000000000,45.000000000,67.500000000"},
      // The projected grid in metres to the millimetre: 2560 m tiles at level 0, from the
      // top-left corner; X 1, Y 0 is the bottom row of three.
      {v111, ProjectedGrid("EPSG:32651", false, 256), {0, 1, 0}, "168581.443,9321325.183,171141.443,9323885.183"},
      {v130, ProjectedGrid("EPSG:32651", false, 256), {0, 1, 0}, "168581.443,9321325.183,171141.443,9323885.183"},
      // A northing-first projected system (SWEREF99 TM) swaps for 1.3.0 only.
      {v130, ProjectedGrid("EPSG:3006", true, 256), {0, 1, 0}, "9321325.183,168581.443,9323885.183,171141.443"},
      {v111, ProjectedGrid("EPSG:3006", true, 256), {0, 1, 0}, "168581.443,9321325.183,171141.443,9323885.183"},
      // 512-pixel tiles at 5 m cells are 2560 m too: level 1's X 0, Y 5 is the top-left tile.
      {v111, ProjectedGrid("EPSG:32651", false, 512), {1, 0, 5}, "166021.443,9326445.183,168581.443,9329005.183"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address + " " + c.grid.Crs + " " + std::to_string(c.tile.Zoom) + "/" + std::to_string(c.tile.X) +
                 "/" + std::to_string(c.tile.Y));
    const std::string url = TileUrl(c.address, {}, {}, c.grid, c.tile);
    std::string expected = c.address;
    const size_t at = expected.find("{bbox}");
    expected.replace(at, 6, c.box);
    EXPECT_EQ(url, expected);
    EXPECT_EQ(TileAddressProblem(c.address, {}, {}, c.grid), std::nullopt);
  }
}

TEST(TileAddressGrid, WebMercatorStaysExactlyAsItWas) {
  const TileMatrixSet mercator;
  const MatrixIds ids{{3, "EPSG:3857:3"}, {13, "13"}};
  const std::string addresses[] = {
      "https://{s}.example.test/{z}/{x}/{y}/{-y}/{q}/{k}.jpg",
      "http://127.0.0.1/kh?v=1&t=",
      "http://127.0.0.1/wms?VERSION=1.3.0&CRS=EPSG:3857&BBOX={bbox}",
      "http://127.0.0.1/wms?VERSION=1.3.0&CRS=EPSG:4326&BBOX={bbox4326latlon}",
      "http://127.0.0.1/wms?VERSION=1.1.1&SRS=EPSG:4326&BBOX={bbox4326}",
      "http://127.0.0.1/wmts/{m}/{y}/{x}/{z-1}",
  };
  const Tile tiles[] = {{0, 0, 0}, {3, 3, 2}, {13, 6860, 4683}};
  for (const std::string& address : addresses)
    for (const Tile& tile : tiles) {
      SCOPED_TRACE(address + " z" + std::to_string(tile.Zoom));
      EXPECT_EQ(TileUrl(address, {"a", "b"}, ids, mercator, tile), TileUrl(address, {"a", "b"}, ids, tile));
      EXPECT_EQ(TileAddressProblem(address, {"a", "b"}, ids, mercator), TileAddressProblem(address, {"a", "b"}, ids));
    }
}

TEST(TileAddressGrid, WebMercatorKeysAreRefusedInAnotherGrid) {
  const TileMatrixSet grid = Epsg4326Quad();
  const std::string label = GridLabel(grid);
  const struct {
    std::string address;
    const char* says;  // before ": address"
  } cases[] = {
      {"http://127.0.0.1/{q}.png", "圖源地址的 {q} 只適用於 Web 麥卡托格網, 此圖源的格網是 "},
      {"http://127.0.0.1/{z}/{k}.png", "圖源地址的 {k} 只適用於 Web 麥卡托格網, 此圖源的格網是 "},
      {"http://127.0.0.1/wms?BBOX={bbox4326}", "圖源地址的 {bbox4326} 只適用於 Web 麥卡托格網, 此圖源的格網是 "},
      {"http://127.0.0.1/wms?BBOX={bbox4326latlon}",
       "圖源地址的 {bbox4326latlon} 只適用於 Web 麥卡托格網, 此圖源的格網是 "},
      {"http://127.0.0.1/kh?t=", "圖源地址沒有佔位符 (在地址後加上字母代碼) 只適用於 Web 麥卡托格網, 此圖源的格網是 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(TileAddressProblem(c.address, {}, {}, grid), std::string(c.says) + label + ": " + c.address);
    // The same address is fine for Web Mercator.
    EXPECT_EQ(TileAddressProblem(c.address, {}, {}, TileMatrixSet{}), std::nullopt);
  }
  EXPECT_NE(label.find("EPSG:4326"), std::string::npos);
}

TEST(TileAddressGrid, TheOtherChecksStillHoldInAnotherGrid) {
  TileMatrixSet unnamed = ProjectedGrid("EPSG:32651", false, 256);
  for (TileMatrix& m : unnamed.Levels) m.Id.clear();
  const struct {
    std::string address;
    TileMatrixSet grid;
    MatrixIds ids;
    bool fine;
  } cases[] = {
      {"http://127.0.0.1/{m}/{x}/{y}", ProjectedGrid("EPSG:32651", false, 256), {}, true},
      {"http://127.0.0.1/{m}/{x}/{y}", unnamed, {}, false},
      {"http://127.0.0.1/{m}/{x}/{y}", unnamed, {{0, "a"}, {1, "b"}, {2, "c"}}, true},
      {"http://127.0.0.1/{x}/{y}", unnamed, {}, false},
      {"http://127.0.0.1/{s}/{z}/{x}/{y}", unnamed, {}, false},
      {"http://127.0.0.1/{z}/{x}/{y", unnamed, {}, false},
      {"ftp://127.0.0.1/{z}/{x}/{y}", unnamed, {}, false},
      {"http://127.0.0.1/wms?BBOX={bbox}", unnamed, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto problem = TileAddressProblem(c.address, {}, c.ids, c.grid);
    EXPECT_EQ(problem == std::nullopt, c.fine) << problem.value_or("");
    if (!c.fine) {
      // The same refusal a Web Mercator source gets, with the same words.
      EXPECT_EQ(problem, TileAddressProblem(c.address, {}, c.ids));
    }
  }
  // Unnamed levels take their names from the table.
  EXPECT_EQ(TileUrl("http://127.0.0.1/{m}/{x}/{y}", {}, {{1, "b"}}, unnamed, {1, 2, 3}), "http://127.0.0.1/b/2/2");
}

}  // namespace
