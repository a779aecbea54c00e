#include "grid/CrsInfo.h"
#include "grid/GridKeys.h"
#include "grid/GridProjection.h"
#include "tiles/TileGrid.h"
#include "tiles/TileMatrixSet.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvane {
namespace {

TEST(CrsCode, ManyNamesOfOneSystem) {
  const std::pair<const char*, const char*> cases[] = {
      {"urn:ogc:def:crs:EPSG::3857", "EPSG:3857"},
      {"urn:ogc:def:crs:EPSG:6.18.3:3857", "EPSG:3857"},
      {"http://www.opengis.net/def/crs/EPSG/0/4326", "EPSG:4326"},
      {"EPSG:900913", "EPSG:3857"},
      {"epsg:3826", "EPSG:3826"},
      {"CRS:84", "OGC:CRS84"},
      {"urn:ogc:def:crs:OGC:1.3:CRS84", "OGC:CRS84"},
      {"http://www.opengis.net/def/crs/OGC/1.3/CRS84", "OGC:CRS84"},
      {"+proj=longlat +datum=WGS84", "+proj=longlat +datum=WGS84"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CrsCode(in), out) << in;
}

TEST(LookUpCrs, AxisOrderAndUnitsAsTheSystemsDefineThem) {
  struct Case {
    const char* Crs;
    bool NorthFirst, Geographic;
  } cases[] = {
      {"EPSG:4326", true, true},       {"urn:ogc:def:crs:EPSG::4326", true, true},
      {"CRS:84", false, true},         {"EPSG:4490", true, true},
      {"EPSG:3857", false, false},     {"EPSG:3395", false, false},
      {"EPSG:32651", false, false},    {"EPSG:3826", false, false},
      {"EPSG:3006", true, false},      {"EPSG:2193", true, false},
      {"EPSG:2056", false, false},     {"EPSG:28992", false, false},
  };
  for (const Case& c : cases) {
    const auto info = LookUpCrs(c.Crs);
    ASSERT_TRUE(info) << c.Crs << ": " << info.error().Message;
    EXPECT_EQ(info->NorthFirst, c.NorthFirst) << c.Crs;
    EXPECT_EQ(info->Geographic, c.Geographic) << c.Crs;
    EXPECT_DOUBLE_EQ(info->MetresPerUnit, c.Geographic ? kMetresPerDegree : 1.0) << c.Crs;
  }
  EXPECT_FALSE(LookUpCrs("EPSG:999999"));
  EXPECT_FALSE(LookUpCrs("EPSG:4978")) << "a geocentric system is no map";
}

TEST(GridProjection, EastingFirstBothWays) {
  auto utm = GridProjection::Make("EPSG:32651");
  ASSERT_TRUE(utm) << utm.error().Message;
  GridPoint p;
  ASSERT_TRUE((*utm)->ToGrid({123, 0}, p));  // the zone's central meridian on the equator
  EXPECT_NEAR(p.X, 500000, 1e-6);
  EXPECT_NEAR(p.Y, 0, 1e-6);
  auto geographic = GridProjection::Make("EPSG:4326");
  ASSERT_TRUE(geographic);
  ASSERT_TRUE((*geographic)->ToGrid({121.5, 25}, p));
  EXPECT_DOUBLE_EQ(p.X, 121.5);
  EXPECT_DOUBLE_EQ(p.Y, 25);
  LonLatPoint back;
  ASSERT_TRUE((*utm)->ToLonLat({300000, 2700000}, back));
  ASSERT_TRUE((*utm)->ToGrid(back, p));
  EXPECT_NEAR(p.X, 300000, 1e-6);
  EXPECT_NEAR(p.Y, 2700000, 1e-6);
  std::vector<GridPoint> many = {{123, 0}, {121.5, 25}};
  (*utm)->ToGrid(many);
  EXPECT_NEAR(many[0].X, 500000, 1e-6);
  EXPECT_FALSE(GridProjection::Make("EPSG:999999"));
}

TEST(TileMatrixSet, WebMercatorKeepsItsOwnArithmetic) {
  const TileMatrixSet wm;
  EXPECT_TRUE(wm.IsWebMercator());
  EXPECT_EQ(wm.LevelCount(), 31);
  const Tile t{12, 3425, 2345};
  const GridBox box = wm.TileBox(t);
  EXPECT_NEAR(box.MinX, double(TileXToLongitude(3425, 12)) * 20037508.342789244 / 180, 1e-3);
  EXPECT_EQ(wm.RowFromTop(t), t.RowFromNorth());
  EXPECT_EQ(wm.Level(3).MatrixWidth, 8);
}

TEST(TileMatrixSet, WorldCrs84QuadHasTwoTilesAtTheTop) {
  const auto quad = WellKnownGrid("WorldCRS84Quad");
  ASSERT_TRUE(quad);
  EXPECT_EQ(quad->Level(0).MatrixWidth, 2);
  EXPECT_EQ(quad->Level(0).MatrixHeight, 1);
  EXPECT_EQ(quad->TileBox({0, 0, 0}), (GridBox{-180, -90, 0, 90}));
  EXPECT_EQ(quad->TileBox({0, 1, 0}), (GridBox{0, -90, 180, 90}));
  // Rows count from the south: the top row of level 1 is Y 1.
  EXPECT_EQ(quad->TileBox({1, 0, 1}), (GridBox{-180, 0, -90, 90}));
  EXPECT_EQ(quad->RowFromTop({1, 0, 1}), 0);
  EXPECT_DOUBLE_EQ(quad->ColumnAt(1, -45), 1.5);
  EXPECT_DOUBLE_EQ(quad->RowAt(1, 45), 1.5);
  const auto mercator = WellKnownGrid("WorldMercatorWGS84Quad");
  ASSERT_TRUE(mercator);
  EXPECT_EQ(mercator->Crs, "EPSG:3395");
  EXPECT_FALSE(WellKnownGrid("NoSuchQuad"));
}

TEST(TileMatrixSet, LimitsNarrowTheLevel) {
  TileMatrixSet set;
  set.Crs = "EPSG:32651";
  TileMatrix m;
  m.CellSize = 10;
  m.MatrixWidth = 10;
  m.MatrixHeight = 20;
  m.Limits = MatrixLimits{2, 5, 0, 3};  // rows from the top
  set.Levels = {m};
  const TileRange r = set.LevelRange(0);
  EXPECT_EQ(r.MinX, 2);
  EXPECT_EQ(r.MaxX, 5);
  EXPECT_EQ(r.MinY, 16);
  EXPECT_EQ(r.MaxY, 19);
  // Numbers beyond an int never wrap into the matrix: such a range holds no tile.
  set.Levels[0].Limits = MatrixLimits{4294967296LL, 4294967297LL, 0, 3};
  EXPECT_EQ(set.LevelRange(0).Count(), 0);
  set.Levels[0].Limits = MatrixLimits{0, 3, 4294967296LL, 4294967297LL};
  EXPECT_EQ(set.LevelRange(0).Count(), 0);
}

std::map<std::string, std::string> AsMap(const KeyValues& keys) { return {keys.begin(), keys.end()}; }

KeyLookup From(const std::map<std::string, std::string>& keys) {
  return [keys](const std::string& k) -> std::optional<std::string> {
    const auto it = keys.find(k);
    if (it == keys.end()) return std::nullopt;
    return it->second;
  };
}

TEST(GridKeys, WebMercatorWritesNothingAndReadsFromNothing) {
  EXPECT_TRUE(GridKeys(TileMatrixSet{}).empty());
  const auto grid = GridFromKeys(From({}));
  ASSERT_TRUE(grid);
  EXPECT_TRUE(grid->IsWebMercator());
}

TEST(GridKeys, AWellKnownSetIsItsName) {
  const auto quad = WellKnownGrid("WorldCRS84Quad");
  const auto completed = CompletedGrid(*quad);
  ASSERT_TRUE(completed);
  EXPECT_EQ(AsMap(GridKeys(*completed)), (std::map<std::string, std::string>{{"Grid", "WorldCRS84Quad"}}));
  const auto back = GridFromKeys(From({{"Grid", "WorldCRS84Quad"}}));
  ASSERT_TRUE(back) << back.error().Message;
  EXPECT_EQ(*back, *completed);
  EXPECT_TRUE(back->Geographic);
  EXPECT_FALSE(back->NorthFirst);
}

TEST(GridKeys, AServicesSetRoundTrips) {
  TileMatrixSet set;
  set.Id = "TWD97_TM2";
  set.Crs = "EPSG:3826";
  for (int i = 0; i < 3; ++i) {
    TileMatrix m;
    m.Id = "L" + std::to_string(i);
    m.CellSize = 0.1 * (1 << (2 - i)) + 1.0 / 3;  // not a short decimal
    m.Left = -5000000.25;
    m.Top = 10000000;
    m.TileWidth = m.TileHeight = 512;
    m.MatrixWidth = 3 << i;
    m.MatrixHeight = 5 << i;
    set.Levels.push_back(m);
  }
  set.Levels[1].Limits = MatrixLimits{1, 4, 2, 9};
  set.Levels[2].Left = 12.5;
  const auto completed = CompletedGrid(set);
  ASSERT_TRUE(completed) << completed.error().Message;
  auto keys = AsMap(GridKeys(*completed));
  EXPECT_EQ(keys.at("GridLimits"), "*,1-4:2-9,*");
  EXPECT_EQ(keys.at("GridTileSize"), "512");
  keys["MatrixIds"] = "0=L0,1=L1,2=L2";
  const auto back = GridFromKeys(From(keys));
  ASSERT_TRUE(back) << back.error().Message;
  EXPECT_EQ(*back, *completed);
}

TEST(GridKeys, ScalesAndExtentStandForResolutionsAndSizes) {
  const auto grid = GridFromKeys(From({{"Grid", "utm"},
                                       {"GridCrs", "EPSG:32651"},
                                       {"GridOrigin", "100000,3000000"},
                                       {"GridScales", "3571428.5714285714,1785714.2857142857"},
                                       {"GridExtent", "100000,2000000,612000,3000000"}}));
  ASSERT_TRUE(grid) << grid.error().Message;
  ASSERT_EQ(grid->Levels.size(), 2u);
  EXPECT_NEAR(grid->Levels[0].CellSize, 1000, 1e-6);
  EXPECT_EQ(grid->Levels[0].MatrixWidth, 2);   // 512 km across in 256 km tiles
  EXPECT_EQ(grid->Levels[0].MatrixHeight, 4);  // 1000 km down
  EXPECT_EQ(grid->Levels[1].MatrixWidth, 4);
}

TEST(GridKeys, RefusesWhatDefinesNoGrid) {
  const std::map<std::string, std::string> good = {{"GridCrs", "EPSG:32651"},
                                                   {"GridOrigin", "0,0"},
                                                   {"GridResolutions", "10,5"},
                                                   {"GridMatrixSizes", "1x1,2x2"}};
  ASSERT_TRUE(GridFromKeys(From(good)));
  const std::pair<const char*, const char*> bad[] = {
      {"GridCrs", "EPSG:999999"},      {"GridOrigin", "0"},          {"GridOrigin", "a,b"},
      {"GridResolutions", "10,x"},     {"GridMatrixSizes", "1x1"},   {"GridMatrixSizes", "1x1,2"},
      {"GridTileSize", "0"},           {"GridTileSize", "256,256,256"}, {"GridLimits", "0-1:0-1"},
      {"GridLimits", "1-0:0-1,*"},     {"GridResolutions", "-1,5"},  {"MatrixIds", "x"},
      {"GridResolutions", "0,5"},
      {"GridResolutions", "32,16,8,4,2,1,0.5,0.25,0.125,0.0625,0.03125,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"},
  };
  for (const auto& [key, value] : bad) {
    auto keys = good;
    keys[key] = value;
    const auto grid = GridFromKeys(From(keys));
    EXPECT_FALSE(grid) << key << "=" << value;
    if (!grid) {
      EXPECT_FALSE(grid.error().Message.empty());
    }
  }
  EXPECT_FALSE(GridFromKeys(From({{"Grid", "NoSuchQuad"}})));
  auto noSizes = good;
  noSizes.erase("GridMatrixSizes");
  EXPECT_FALSE(GridFromKeys(From(noSizes)));
  // Cells too small for the extent to count its tiles.
  auto tiny = noSizes;
  tiny["GridExtent"] = "0,-1e300,1e300,0";
  tiny["GridResolutions"] = "1e-300,1e-301";
  EXPECT_FALSE(GridFromKeys(From(tiny)));
}

}  // namespace
}  // namespace quorvane
