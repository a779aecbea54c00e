// Sources in grids other than Web Mercator: WMTS sets in any system PROJ knows, read in the
// system's axis order, and WMS layers in any of their systems.
#include "Documents.h"
#include "TempDir.h"

#include "capabilities/ServiceDescription.h"
#include "grid/GridKeys.h"
#include "grid/GridProjection.h"
#include "settings/TileSource.h"
#include "settings/TileSourceList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

using namespace quorvane;
using namespace quorvane::testdocs;

namespace {

const std::string kRest =
    R"(<ResourceURL format="image/jpeg" resourceType="tile" template="http://127.0.0.1:9/wmts/ortho/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.jpg"/>)";
const std::string kMercator = MatrixSet("GoogleMapsCompatible", "urn:ogc:def:crs:EPSG::3857",
                                        Matrix("0", kScales[0]) + Matrix("1", kScales[1]));
// 512-pixel tiles in UTM zone 51N: 20 m and 10 m cells.
const std::string kUtm =
    MatrixSet("utm51", "urn:ogc:def:crs:EPSG::32651",
              SizedMatrix("u0", "71428.57142857143", 512, "200000 2900000", 4, 5) +
                  SizedMatrix("u1", "35714.285714285714", 512, "200000 2900000", 8, 10));

ServiceDescription Read(const std::string& document) {
  const Result<ServiceDescription> d = ReadServiceDescription(document, "", "http://127.0.0.1:9/caps");
  EXPECT_TRUE(d) << d.error().Message;
  return d ? *d : ServiceDescription{};
}

Result<NamedTileSource> Made(const std::string& document, const SourceChoice& choice) {
  return SourceFromDescription(Read(document), choice, "影像");
}

TEST(AnyGrid, AUtmSetOf512PixelTilesWithLimitsBecomesASource) {
  const std::string document = Wmts(LimitedLink("utm51", "u1", 2, 5, 3, 8), kUtm, kRest);
  const Result<NamedTileSource> s = Made(document, {});
  ASSERT_TRUE(s) << s.error().Message;
  const TileMatrixSet& g = s->Grid;
  EXPECT_EQ(g.Id, "utm51");
  EXPECT_EQ(g.Crs, "EPSG:32651");
  EXPECT_FALSE(g.NorthFirst);
  EXPECT_FALSE(g.Geographic);
  ASSERT_EQ(g.Levels.size(), 2u);
  const struct {
    const char* id;
    double cell;
    long long width, height;
  } levels[] = {{"u0", 20, 4, 5}, {"u1", 10, 8, 10}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g.Levels[i].Id, levels[i].id);
    EXPECT_NEAR(g.Levels[i].CellSize, levels[i].cell, 1e-9);
    EXPECT_EQ(g.Levels[i].Left, 200000);
    EXPECT_EQ(g.Levels[i].Top, 2900000);
    EXPECT_EQ(g.Levels[i].TileWidth, 512);
    EXPECT_EQ(g.Levels[i].TileHeight, 512);
    EXPECT_EQ(g.Levels[i].MatrixWidth, levels[i].width);
    EXPECT_EQ(g.Levels[i].MatrixHeight, levels[i].height);
  }
  EXPECT_FALSE(g.Levels[0].Limits);
  EXPECT_EQ(g.Levels[1].Limits, (MatrixLimits{2, 5, 3, 8}));
  // Rows 3 to 8 from the top of 10 are rows 1 to 6 from the bottom.
  const TileRange r = g.LevelRange(1);
  EXPECT_EQ((std::vector<int>{r.MinX, r.MaxX, r.MinY, r.MaxY}), (std::vector<int>{2, 5, 1, 6}));

  EXPECT_EQ(s->Address, "http://127.0.0.1:9/wmts/ortho/default/utm51/{m}/{y}/{x}.jpg");
  EXPECT_EQ(s->MatrixIds, "0=u0,1=u1");
  EXPECT_EQ(s->MinZoom, 0);
  EXPECT_EQ(s->MaxZoom, 1);
  EXPECT_EQ(NamedTileSourceProblem(*s, "Source1"), std::nullopt);
  TileSource source;
  source.Address = s->Address;
  source.Matrices = *ParseMatrixIds(s->MatrixIds);
  source.Grid = s->Grid;
  EXPECT_EQ(TileSourceProblem(source), std::nullopt);
  // Column 3, row 2 from the bottom of level 1: the server's TileRow 7.
  EXPECT_EQ(source.Url({1, 3, 2}), "http://127.0.0.1:9/wmts/ortho/default/utm51/u1/7/3.jpg");
  // The level's box: 5120 m tiles from the corner, eight rows down.
  EXPECT_EQ(g.TileBox({1, 3, 2}), (GridBox{215360, 2859040, 220480, 2864160}));

  // The source goes into the list and comes back the same.
  TempDir dir;
  WriteTileSources(dir.file("sources.ini"), {*s});
  const TileSourceListRead read = ReadTileSources(dir.file("sources.ini"));
  EXPECT_EQ(read.Notice, "");
  ASSERT_EQ(read.Sources.size(), 1u);
  EXPECT_EQ(read.Sources[0], *s);
}

// The trap: EPSG:4326 names latitude first, as a URN or as "EPSG:4326" alike (as MapProxy
// writes it and QGIS and GDAL read it); CRS84 longitude first. The same set written either
// way is the same grid.
TEST(AnyGrid, LatitudeFirstAndLongitudeFirstDescriptionsGiveTheSameTiles) {
  const auto set = [](const std::string& crs, const std::string& corner) {
    return MatrixSet("degrees", crs,
                     SizedMatrix("d0", "279541132.0143589", 256, corner, 2, 1) +
                         SizedMatrix("d1", "139770566.0071794", 256, corner, 4, 2));
  };
  const struct {
    std::string crs, corner;
    bool northFirst;
  } cases[] = {
      {"urn:ogc:def:crs:OGC:1.3:CRS84", "-180 90", false},
      {"urn:ogc:def:crs:EPSG::4326", "90 -180", true},
      {"EPSG:4326", "90 -180", true},
      {"http://www.opengis.net/def/crs/EPSG/0/4326", "90 -180", true},
      // A server that writes longitude first in EPSG:4326 all the same: a latitude of -180
      // cannot be, so it is read as a longitude.
      {"EPSG:4326", "-180 90", true},
  };
  std::optional<NamedTileSource> first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crs + " " + c.corner);
    const Result<NamedTileSource> s = Made(Wmts(Link("degrees"), set(c.crs, c.corner), kRest), {});
    ASSERT_TRUE(s) << s.error().Message;
    EXPECT_TRUE(s->Grid.Geographic);
    EXPECT_EQ(s->Grid.NorthFirst, c.northFirst);
    ASSERT_EQ(s->Grid.Levels.size(), 2u);
    EXPECT_EQ(s->Grid.Levels[0].Left, -180);
    EXPECT_EQ(s->Grid.Levels[0].Top, 90);
    // WorldCRS84Quad's cells: 180 / 256 degrees at level 0.
    EXPECT_NEAR(s->Grid.Levels[0].CellSize, 180.0 / 256, 1e-12);
    if (!first) {
      first = *s;
      continue;
    }
    EXPECT_EQ(s->Grid.Levels, first->Grid.Levels);
    EXPECT_EQ(s->Address, first->Address);
    for (const Tile& t : {Tile{0, 1, 0}, Tile{1, 3, 1}, Tile{1, 0, 0}})
      EXPECT_EQ(s->Grid.TileBox(t), first->Grid.TileBox(t));
  }
  // And the one a reading in the wrong order would give is not it.
  const GridBox east = first->Grid.TileBox({0, 1, 0});
  EXPECT_NEAR(east.MinX, 0, 1e-9);
  EXPECT_NEAR(east.MaxX, 180, 1e-9);
  EXPECT_NEAR(east.MinY, -90, 1e-9);
  EXPECT_NEAR(east.MaxY, 90, 1e-9);
}

TEST(AnyGrid, TheDefaultSetFitsWebMercatorElseIsTheFirstUsable) {
  const std::string retina = MatrixSet("Retina", "EPSG:3857", Matrix("0", kScales[0], 512));
  const std::string badDegrees = MatrixSet("bad", "EPSG:4326", SizedMatrix("0", "1000", 256, "-20037508 20037508", 1, 1));
  const struct {
    std::string document;
    std::string asked, chosen;
    bool mercator;
  } cases[] = {
      {Wmts(Link("utm51") + Link("Retina") + Link("GoogleMapsCompatible"), kUtm + retina + kMercator, kRest), "",
       "GoogleMapsCompatible", true},
      {Wmts(Link("bad") + Link("utm51") + Link("Retina"), badDegrees + kUtm + retina, kRest), "", "utm51", false},
      {Wmts(Link("utm51") + Link("Retina") + Link("GoogleMapsCompatible"), kUtm + retina + kMercator, kRest), "Retina",
       "Retina", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    const Result<NamedTileSource> s = Made(c.document, {"", "", "", c.asked});
    ASSERT_TRUE(s) << s.error().Message;
    EXPECT_NE(s->Address.find("/" + c.chosen + "/"), std::string::npos) << s->Address;
    EXPECT_EQ(s->Grid.IsWebMercator(), c.mercator);
    if (!c.mercator) {
      EXPECT_EQ(s->Grid.Id, c.chosen);
    }
  }
  // Every usable set is an option, each with its levels.
  const ServiceDescription d = Read(Wmts(Link("bad") + Link("utm51") + Link("Retina"), badDegrees + kUtm + retina, kRest));
  const std::vector<MatrixSetOption> options = MatrixSetOptions(d, d.Layers[0]);
  ASSERT_EQ(options.size(), 3u);
  EXPECT_NE(options[0].Problem, "");
  EXPECT_EQ(options[1].Problem, "");
  EXPECT_EQ(options[1].MaxZoom, 1);
  EXPECT_EQ(options[2].Problem, "");
  EXPECT_EQ(options[2].Grid.Levels.at(0).TileWidth, 512);
}

// Where a WMS tile's box lands in the address.
std::string BoxOf(const NamedTileSource& s, const Tile& tile) {
  TileSource source;
  source.Address = s.Address;
  source.Grid = s.Grid;
  const std::string url = source.Url(tile);
  const size_t at = url.find("BBOX=") + 5;
  return url.substr(at, url.find('&', at) - at);
}

TEST(AnyGrid, AWmsLayerInAKnownSystemTakesItsKnownSet) {
  const TileMatrixSet quad = *WellKnownGrid("WorldCRS84Quad");
  const TileMatrixSet mercator = *WellKnownGrid("WorldMercatorWGS84Quad");
  const struct {
    std::string version;
    std::vector<std::string> systems;
    std::string asked;
    std::string crsPart;  // as the address names it
    const TileMatrixSet* levelsOf;  // nullptr: Web Mercator
    std::string crs;
    const char* box;  // of level 2's column 3, row 2 from the south; nullptr: not looked at
  } cases[] = {
      {"1.3.0", {"EPSG:4326", "EPSG:3857"}, "", "&CRS=EPSG:3857&", nullptr, "EPSG:3857", nullptr},
      // Latitude first in 1.3.0, longitude first in 1.1.1.
      {"1.3.0", {"EPSG:4326"}, "", "&CRS=EPSG:4326&", &quad, "EPSG:4326",
       "0.000000000,-45.000000000,45.000000000,0.000000000"},
      {"1.3.0", {"EPSG:3857", "EPSG:4326"}, "EPSG:4326", "&CRS=EPSG:4326&", &quad, "EPSG:4326",
       "0.000000000,-45.000000000,45.000000000,0.000000000"},
      {"1.3.0", {"EPSG:3857", "EPSG:4326"}, "urn:ogc:def:crs:EPSG::4326", "&CRS=EPSG:4326&", &quad, "EPSG:4326",
       "0.000000000,-45.000000000,45.000000000,0.000000000"},
      {"1.1.1", {"EPSG:4326"}, "", "&SRS=EPSG:4326&", &quad, "EPSG:4326",
       "-45.000000000,0.000000000,0.000000000,45.000000000"},
      {"1.3.0", {"CRS:84"}, "", "&CRS=CRS:84&", &quad, "OGC:CRS84", "-45.000000000,0.000000000,0.000000000,45.000000000"},
      {"1.3.0", {"EPSG:3857", "EPSG:3395"}, "EPSG:3395", "&CRS=EPSG:3395&", &mercator, "EPSG:3395",
       "10018754.171,0.000,20037508.343,10018754.171"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " " + c.asked + " " + c.crs);
    const Result<NamedTileSource> s = Made(WmsOf(c.version, c.systems, ""), {"", "", "", "", c.asked});
    ASSERT_TRUE(s) << s.error().Message;
    EXPECT_NE(s->Address.find(c.crsPart + "BBOX={bbox}&WIDTH=256&HEIGHT=256&"), std::string::npos) << s->Address;
    if (!c.levelsOf) {
      EXPECT_TRUE(s->Grid.IsWebMercator());
      EXPECT_EQ(s->MaxZoom, 19);
      continue;
    }
    EXPECT_EQ(s->Grid.Levels, c.levelsOf->Levels);
    EXPECT_EQ(s->Grid.Crs, c.crs);
    EXPECT_EQ(s->MaxZoom, c.levelsOf->LevelCount() - 1);
    EXPECT_EQ(BoxOf(*s, {2, 3, 2}), c.box);
    EXPECT_EQ(NamedTileSourceProblem(*s, "Source1"), std::nullopt);
  }
}

TEST(AnyGrid, AWmsLayerInAnotherSystemCoversItsBoundsWithOneSquareTile) {
  const struct {
    std::string version;
    std::string crs, box;
    double left, top, side;
  } cases[] = {
      // TWD97 TM2, easting first.
      {"1.3.0", "EPSG:3826", R"(<BoundingBox CRS="EPSG:3826" minx="250000" miny="2700000" maxx="300000" maxy="2760000"/>)",
       250000, 2760000, 60000},
      // SWEREF99 TM names northing first: 1.3.0 writes its box so, 1.1.1 easting first.
      {"1.3.0", "EPSG:3006", R"(<BoundingBox CRS="EPSG:3006" minx="6500000" miny="300000" maxx="6600000" maxy="350000"/>)",
       300000, 6600000, 100000},
      {"1.1.1", "EPSG:3006", R"(<BoundingBox SRS="EPSG:3006" minx="300000" miny="6500000" maxx="350000" maxy="6600000"/>)",
       300000, 6600000, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + " " + c.crs);
    const Result<NamedTileSource> s = Made(WmsOf(c.version, {c.crs}, c.box), {"", "", "", "", c.crs});
    ASSERT_TRUE(s) << s.error().Message;
    const TileMatrixSet& g = s->Grid;
    EXPECT_EQ(g.Crs, c.crs);
    ASSERT_EQ(g.Levels.size(), 22u);
    for (size_t i = 0; i < g.Levels.size(); ++i) {
      EXPECT_EQ(g.Levels[i].Left, c.left);
      EXPECT_EQ(g.Levels[i].Top, c.top);
      EXPECT_DOUBLE_EQ(g.Levels[i].CellSize, c.side / 256 / double(1LL << i));
      EXPECT_EQ(g.Levels[i].MatrixWidth, 1LL << i);
      EXPECT_EQ(g.Levels[i].MatrixHeight, 1LL << i);
    }
    EXPECT_EQ(s->MaxZoom, 21);
    EXPECT_EQ(TileSourceProblem(TileSource{s->Address, {}, "", "", "", "", s->MaxZoom, {}, 0, s->Grid}), std::nullopt);
  }
}

TEST(AnyGrid, WithoutABoxTheLayersDegreesAreTransformedEdgesAndAll) {
  const Result<NamedTileSource> s = Made(WmsOf("1.3.0", {"EPSG:32651"}, ""), {});
  ASSERT_TRUE(s) << s.error().Message;
  const TileMatrix& top = s->Grid.Levels.at(0);
  // The layer's bounds, 120.9 to 121.1 east and 24.7 to 24.9 north, at many points of each edge.
  auto projection = GridProjection::Make("EPSG:32651");
  ASSERT_TRUE(projection);
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (int i = 0; i <= 1000; ++i) {
    const double f = i / 1000.0;
    for (const LonLatPoint p : {LonLatPoint{120.9 + 0.2 * f, 24.7}, LonLatPoint{120.9 + 0.2 * f, 24.9},
                                LonLatPoint{120.9, 24.7 + 0.2 * f}, LonLatPoint{121.1, 24.7 + 0.2 * f}}) {
      GridPoint g;
      ASSERT_TRUE((*projection)->ToGrid(p, g));
      minX = std::min(minX, g.X);
      maxX = std::max(maxX, g.X);
      minY = std::min(minY, g.Y);
      maxY = std::max(maxY, g.Y);
    }
  }
  EXPECT_NEAR(top.Left, minX, 0.5);
  EXPECT_NEAR(top.Top, maxY, 0.5);
  EXPECT_NEAR(top.TileSpanX(), std::max(maxX - minX, maxY - minY), 1.0);
  EXPECT_GE(top.Right(), maxX - 0.5);
  EXPECT_LE(top.Bottom(), minY + 0.5);
}

TEST(AnyGrid, TheSystemsALayerCanBeFetchedInAndTheOnesItCannot) {
  ServiceLayer layer;
  for (const char* c : {"EPSG:3857", "EPSG:999999", "CRS:84", "EPSG:32651"}) layer.Crs.Add(c);
  EXPECT_EQ(WmsCrsOptions(layer), (std::vector<std::string>{"EPSG:3857", "CRS:84", "EPSG:32651"}));
  // Without Web Mercator the first system PROJ knows is the default.
  const Result<NamedTileSource> s = Made(WmsOf("1.3.0", {"EPSG:999999", "EPSG:3826", "EPSG:4326"}, ""), {});
  ASSERT_TRUE(s) << s.error().Message;
  EXPECT_EQ(s->Grid.Crs, "EPSG:3826");
  // A system the layer does not offer, and one PROJ does not know.
  const Result<NamedTileSource> missing = Made(WmsOf("1.3.0", {"EPSG:4326"}, ""), {"", "", "", "", "EPSG:3826"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message, "圖層 ortho 不提供座標系統 EPSG:3826 (有: EPSG:4326)");
  const Result<NamedTileSource> unknown = Made(WmsOf("1.3.0", {"EPSG:999999"}, ""), {"", "", "", "", "EPSG:999999"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message.rfind("圖層 ortho 無法使用座標系統 EPSG:999999: ", 0), 0u) << unknown.error().Message;
}

}  // namespace

namespace quorvane {
namespace {

// Servers write what they like: matrices finest first, limits beyond the matrix or with a
// bound missing. The levels still count from the coarsest, and only limits that name tiles
// of the matrix are kept, each one the keys can write back.
TEST(AnyGridDocument, MatricesInAnyOrderAndLimitsAsWrittenByAnyServer) {
  TileMatrixSetInfo set;
  set.Id = "utm";
  set.Crs = "urn:ogc:def:crs:EPSG::32651";
  for (const auto& [id, scale, across] : {std::tuple{"fine", 1785714.2857142857, 4}, std::tuple{"coarse", 3571428.5714285714, 2}}) {
    TileMatrixInfo m;
    m.Id = id;
    m.ScaleDenominator = scale;
    m.Left = 100000;
    m.Top = 3000000;
    m.TileWidth = m.TileHeight = 256;
    m.MatrixWidth = m.MatrixHeight = across;
    set.Matrices.push_back(m);
  }
  const struct {
    MatrixLimits written;
    std::optional<MatrixLimits> kept;
  } cases[] = {
      {{0, 1, 1, 3}, MatrixLimits{0, 1, 1, 3}},
      {{1, 99, 0, 4294967296LL}, MatrixLimits{1, 3, 0, 3}},  // cut to the matrix
      {{0, -1, 0, -1}, std::nullopt},                         // bounds missing
      {{4294967296LL, 4294967297LL, 0, 1}, std::nullopt},     // beyond the matrix
      {{2, 1, 0, 1}, std::nullopt},                           // reversed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written.MaxCol);
    const Result<TileMatrixSet> grid = GridOfMatrixSet(set, {{"fine", c.written}});
    ASSERT_TRUE(grid) << grid.error().Message;
    ASSERT_EQ(grid->Levels.size(), 2u);
    EXPECT_EQ(grid->Levels[0].Id, "coarse");
    EXPECT_NEAR(grid->Levels[0].CellSize, 1000, 1e-6);
    EXPECT_EQ(grid->Levels[1].Id, "fine");
    EXPECT_EQ(grid->Levels[1].Limits, c.kept);
    const TileRange r = grid->LevelRange(1);
    EXPECT_GE(r.MinX, 0);
    EXPECT_LE(r.MaxX, 3);
    EXPECT_GE(r.MinY, 0);
    EXPECT_LE(r.MaxY, 3);
    // What is kept reads back from the keys a source is saved with.
    std::map<std::string, std::string> keys;
    for (const auto& [k, v] : GridKeys(*grid)) keys[k] = v;
    keys["MatrixIds"] = "0=coarse,1=fine";
    const Result<TileMatrixSet> back = GridFromKeys([&](const std::string& k) -> std::optional<std::string> {
      const auto it = keys.find(k);
      return it == keys.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    ASSERT_TRUE(back) << back.error().Message;
    EXPECT_EQ(*back, *grid);
  }
}

}  // namespace
}  // namespace quorvane
