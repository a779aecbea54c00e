// Tile sets built from a corridor set (two projects on a thin band, zooms 7 and 6, down to
// zoom 3), read back by GDAL, SQLite and the npm readers: at every level no pixel outside
// the data shows (alpha 0, not white), every pixel over it is opaque, a place with no data
// beneath has no tile, and a tile is JPEG (as the projects' own tiles are) exactly when it
// is full. Which pixels hold data is worked out here from the projects' own tiles alone.
#include "CombineFixture.h"

#include "combine/CombineProject.h"
#include "combine/Combiner.h"
#include "combine/Writers.h"
#include "project/ProjectSet.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cpl_vsi.h>
#include <filesystem>
#include <functional>
#include <gdal_priv.h>
#include <map>
#include <set>
#include <sqlite3.h>
#include <tuple>

using namespace quorvane;

namespace {

// A band about a degree wide from (100, 20) to (111, 28.5): a diagonal chain of tiles
// through zoom 7's 99..103 x 71..74 and zoom 6's 49..51 x 35..37.
const char* const kCorridor =
    R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {},)"
    R"( "geometry": {"type": "Polygon", "coordinates": [[[100, 20], [101, 20], [111, 28.5],)"
    R"( [110, 28.5], [100, 20]]]}}]})";
constexpr int kTop = 7, kLower = 6, kMinZoom = 3;

struct CorridorSet {
  TempDir dir;
  TestProject z7, z6;
  std::string set;
  std::map<int, CombineProject> loaded;  // by zoom
};

TestProject ShapedOnCorridor(const std::string& folder, const std::string& name, TileRange r,
                             int zoom) {
  TestProject p = MakeProject(folder, name, r, zoom);
  WriteWholeFile(p.Names.AreaPath(), kCorridor);
  WriteWholeFile(p.Path, ReadWholeFile(p.Path) + "[SHAPE]\r\nFile=" +
                             ExtractFileName(p.Names.AreaPath()) + "\r\n\r\n");
  return p;
}

const CorridorSet& Corridor() {
  static CorridorSet s;
  static bool made = false;
  if (!made) {
    s.z7 = ShapedOnCorridor(s.dir.path(), "Corridor_z7.vexa", {99, 103, 71, 74}, kTop);
    s.z6 = ShapedOnCorridor(s.dir.path(), "Corridor_z6.vexa", {49, 51, 35, 37}, kLower);
    s.set = s.dir.file("Corridor.vexaset");
    if (const Result<void> w = WriteProjectSet(s.set, {"Corridor_z7.vexa", "Corridor_z6.vexa"}); !w)
      throw std::runtime_error(w.error().Message);
    for (const TestProject* p : {&s.z7, &s.z6}) {
      Result<CombineProject> load = LoadCombineProject(p->Path);
      if (!load) throw std::runtime_error(load.error().Message);
      s.loaded.emplace(p->Zoom, std::move(*load));
    }
    made = true;
  }
  return s;
}

// Whether the pixel (gx, gy) of level z (counted over the whole world, rows from the north)
// lies over a tile of the projects: zoom 7 over its own tiles, every level below over zoom
// 6's. A pixel of a lower level covers a square of pixels within one tile of zoom 6.
bool Covered(int z, long long gx, long long gy) {
  const int d = z >= kTop ? kTop : kLower;
  const int k = d - z;
  const long long tx = (gx << k) >> 8, ty = (gy << k) >> 8;
  const long long south = (1LL << d) - 1 - ty;
  if (tx < 0 || ty < 0 || tx >= (1LL << d) || ty >= (1LL << d)) return false;
  const CombineProject& p = Corridor().loaded.at(d);
  const TileRange& r = p.Range();
  return tx >= r.MinX && tx <= r.MaxX && south >= r.MinY && south <= r.MaxY && p.Inside(tx, south);
}

// The places of level z (rows from the north) with any data beneath: the answer a tile set
// must hold there and nowhere else.
std::set<std::pair<int, int>> PlacesWithData(int z) {
  const int d = z >= kTop ? kTop : kLower;
  const CombineProject& p = Corridor().loaded.at(d);
  std::set<std::pair<int, int>> places;
  for (int x = p.Range().MinX; x <= p.Range().MaxX; ++x)
    for (int y = p.Range().MinY; y <= p.Range().MaxY; ++y)
      if (p.Inside(x, y)) places.insert({x >> (d - z), ((1 << d) - 1 - y) >> (d - z)});
  return places;
}

// RGBA of a picture GDAL decodes (alpha 255 for one without an alpha band).
struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb, alpha;
};
Rgba ReadRgba(GDALDataset* ds) {
  Rgba p;
  p.width = ds->GetRasterXSize();
  p.height = ds->GetRasterYSize();
  p.rgb = ReadRgb(ds, 0, 0, p.width, p.height);
  p.alpha.assign(size_t(p.width) * p.height, 255);
  if (ds->GetRasterCount() == 4 &&
      ds->GetRasterBand(4)->RasterIO(GF_Read, 0, 0, p.width, p.height, p.alpha.data(), p.width,
                                     p.height, GDT_Byte, 0, 0, nullptr) != CE_None)
    throw std::runtime_error("cannot read alpha");
  return p;
}

// What a level's pixels show against the data beneath.
struct Tally {
  long long shownOutside = 0;  // visible (alpha > 0) with no data beneath: white squares
  long long whiteOutside = 0;  // of those, white
  long long clearInside = 0;   // not fully opaque over data
  long long inside = 0, outside = 0;
  void Add(bool covered, const uint8_t* rgb, uint8_t alpha) {
    if (covered) {
      ++inside;
      clearInside += alpha != 255;
    } else {
      ++outside;
      shownOutside += alpha != 0;
      whiteOutside += alpha != 0 && rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255;
    }
  }
};

// Each tile a tile set holds, by (zoom, column, row from the north).
using Tiles = std::map<std::tuple<int, int, int>, std::string>;

Tiles SqlTiles(const std::string& path, const std::string& sql) {
  Tiles tiles;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
  while (sqlite3_step(s) == SQLITE_ROW)
    tiles[{sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2)}] =
        std::string(static_cast<const char*>(sqlite3_column_blob(s, 3)),
                    size_t(sqlite3_column_bytes(s, 3)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return tiles;
}

// Every place of every level in the corridor's rectangle, asked of an npm reader, which
// writes what it reads into a folder.
Tiles NpmTiles(const std::string& script, const std::string& file) {
  TempDir out;
  std::string command = "QV_TILES_OUT='" + out.path() + "' node " + std::string(QV_READERS_DIR) +
                        "/" + script + " '" + file + "'";
  for (int z = kTop; z >= kMinZoom; --z) {
    const int d = z >= kTop ? kTop : kLower, s = d - z;
    const TileRange& r = Corridor().loaded.at(d).Range();
    for (long long x = r.MinX >> s; x <= r.MaxX >> s; ++x)
      for (long long y = ((1 << d) - 1 - r.MaxY) >> s; y <= ((1 << d) - 1 - r.MinY) >> s; ++y)
        command += " " + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
  }
  const std::string said = CommandOutput(command);
  if (said.find("header") == std::string::npos && said.find("info") == std::string::npos)
    throw std::runtime_error(script + ": " + said);
  Tiles tiles;
  for (const std::string& name : Entries(out.path())) {
    int z, x, y;
    if (std::sscanf(name.c_str(), "%d_%d_%d", &z, &x, &y) == 3)
      tiles[{z, x, y}] = ReadWholeFile(out.file(name));
  }
  return tiles;
}

bool IsPngBytes(const std::string& b) { return b.rfind("\x89PNG", 0) == 0; }
bool IsJpegBytes(const std::string& b) { return b.rfind("\xFF\xD8", 0) == 0; }

// The tiles of a set against the data: a tile at exactly the places with data, and in each
// no pixel shown outside it, none clear over it; JPEG where full, PNG where not.
void CheckTiles(const Tiles& tiles, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(tiles.empty());
  for (int z = kTop; z >= kMinZoom; --z) {
    SCOPED_TRACE("zoom " + std::to_string(z));
    std::set<std::pair<int, int>> held;
    Tally level;
    for (const auto& [key, bytes] : tiles) {
      const auto [tz, x, y] = key;
      if (tz != z) continue;
      held.insert({x, y});
      const std::string name = "/vsimem/transparency_tile";
      VSILFILE* f = VSIFileFromMemBuffer(name.c_str(),
                                         reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                         vsi_l_offset(bytes.size()), FALSE);
      VSIFCloseL(f);
      GdalFile decoded(name);
      ASSERT_NE(decoded.ds, nullptr) << x << "/" << y;
      const Rgba p = ReadRgba(decoded.ds);
      VSIUnlink(name.c_str());
      ASSERT_EQ(p.width, 256);
      Tally t;
      for (int j = 0; j < p.height; ++j)
        for (int i = 0; i < p.width; ++i) {
          const size_t at = size_t(j) * p.width + i;
          t.Add(Covered(z, 256LL * x + i, 256LL * y + j), &p.rgb[at * 3], p.alpha[at]);
        }
      EXPECT_EQ(t.shownOutside, 0) << x << "/" << y << ": " << t.whiteOutside << " white";
      EXPECT_EQ(t.clearInside, 0) << x << "/" << y;
      EXPECT_GT(t.inside, 0) << x << "/" << y;
      // JPEG where full, as the projects' tiles are; PNG with its alpha where not.
      EXPECT_TRUE(t.outside == 0 ? IsJpegBytes(bytes) : IsPngBytes(bytes))
          << x << "/" << y << (t.outside == 0 ? " full, not JPEG" : " not full, not PNG");
      level.outside += t.outside;
    }
    EXPECT_EQ(held, PlacesWithData(z));
    // The corridor leaves most of a lower level's tiles empty: the case that was white.
    if (z < kLower) {
      EXPECT_GT(level.outside, 0);
    }
  }
}

// GDAL opening a tile set level by level (ZOOM_LEVEL, as MBTiles and GeoPackage take it):
// every pixel of the level's raster against the data at its place.
void CheckGdalLevels(const std::string& path) {
  SCOPED_TRACE(path);
  for (int z = kTop; z >= kMinZoom; --z) {
    SCOPED_TRACE("zoom " + std::to_string(z));
    const std::string option = "ZOOM_LEVEL=" + std::to_string(z);
    const char* options[] = {option.c_str(), nullptr};
    GDALDatasetUniquePtr ds(
        GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, options));
    ASSERT_TRUE(ds);
    ASSERT_EQ(ds->GetRasterCount(), 4);
    double gt[6];
    ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
    const double world = 20037508.342789244, res = 2 * world / (256.0 * double(1 << z));
    ASSERT_NEAR(gt[1], res, res * 1e-6);
    const long long x0 = std::llround((gt[0] + world) / res), y0 = std::llround((world - gt[3]) / res);
    const Rgba p = ReadRgba(ds.get());
    Tally t;
    for (int j = 0; j < p.height; ++j)
      for (int i = 0; i < p.width; ++i) {
        const size_t at = size_t(j) * p.width + i;
        t.Add(Covered(z, x0 + i, y0 + j), &p.rgb[at * 3], p.alpha[at]);
      }
    EXPECT_GT(t.inside, 0);
    EXPECT_EQ(t.shownOutside, 0) << t.whiteOutside << " white of " << t.outside;
    EXPECT_EQ(t.clearInside, 0) << " of " << t.inside;
  }
}

CombineResult CombineSet(OutputFormat format, const std::string& path) {
  CombineRequest q;
  q.ProjectPath = Corridor().set;
  q.OutputPath = path;
  q.Format = format;
  q.BlankTilePath = BlankPath();
  q.MinZoom = kMinZoom;
  std::atomic<bool> cancel{false};
  return Combine(q, nullptr, cancel);
}

}  // namespace

// Every tile-set format, each read back by what reads it: no white square outside the data
// at any level.
TEST(CorridorSet, NoPixelShownOutsideTheDataAtAnyLevel) {
  const std::string table = "Corridor";  // a set's tile table is named after the set
  struct Case {
    OutputFormat format;
    const char* name;
    std::function<std::vector<std::pair<std::string, Tiles>>(const std::string&)> read;
  };
  const auto sql = [](const std::string& query) {
    return [query](const std::string& path) {
      return std::vector<std::pair<std::string, Tiles>>{{"SQLite", SqlTiles(path, query)}};
    };
  };
  const Case cases[] = {
      {OutputFormat::Mbtiles, "set.mbtiles",
       [](const std::string& path) {
         return std::vector<std::pair<std::string, Tiles>>{
             {"SQLite", SqlTiles(path, "SELECT zoom_level, tile_column, (1 << zoom_level) - 1 -"
                                       " tile_row, tile_data FROM tiles")},
             {"@mapbox/mbtiles", NpmTiles("mbtiles_read.cjs", path)}};
       }},
      {OutputFormat::Pmtiles, "set.pmtiles",
       [](const std::string& path) {
         return std::vector<std::pair<std::string, Tiles>>{
             {"pmtiles", NpmTiles("pmtiles_read.mjs", path)}};
       }},
      {OutputFormat::GeoPackage, "set.gpkg",
       sql("SELECT zoom_level, tile_column, tile_row, tile_data FROM " + table)},
      {OutputFormat::OsmandSqlite, "set.sqlitedb", sql("SELECT z, x, y, image FROM tiles")},
      {OutputFormat::RmapsSqlite, "rmaps.sqlitedb", sql("SELECT 17 - z, x, y, image FROM tiles")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const CombineResult r = CombineSet(c.format, out.file(c.name));
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    for (const auto& [reader, tiles] : c.read(out.file(c.name))) CheckTiles(tiles, reader);
    if (c.format == OutputFormat::Mbtiles || c.format == OutputFormat::GeoPackage)
      CheckGdalLevels(out.file(c.name));
  }
}

// What the files say of their tiles: MBTiles' format and PMTiles' tile type are those of
// the projects' own tiles (JPEG), which every full tile has; the PNG tiles among them are
// told by their bytes, as readers decode each tile.
TEST(CorridorSet, MetadataNamesTheProjectsTileFormat) {
  TempDir out;
  ASSERT_EQ(CombineSet(OutputFormat::Mbtiles, out.file("set.mbtiles")).Status, CombineStatus::Done);
  const Tiles format = SqlTiles(out.file("set.mbtiles"),
                                "SELECT 0, 0, 0, value FROM metadata WHERE name = 'format'");
  ASSERT_EQ(format.size(), 1u);
  EXPECT_EQ(format.begin()->second, "jpg");
  ASSERT_EQ(CombineSet(OutputFormat::Pmtiles, out.file("set.pmtiles")).Status, CombineStatus::Done);
  const std::string header = ReadWholeFile(out.file("set.pmtiles")).substr(0, 127);
  EXPECT_EQ(int(uint8_t(header[99])), 3);  // JPEG
}
