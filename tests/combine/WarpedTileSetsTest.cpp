// Projects of another grid into the Web Mercator tile sets (MBTiles, PMTiles, OsmAnd,
// RMaps): warped tiles at the Web Mercator levels of the project's cell, judged against
// GDAL's own route (gdalwarp of a mosaic of the project's tiles, made here from the tile
// files and the grid's numbers), transparent PNG where the project ends, the project's JPEG
// where a tile is full, every format holding the same tiles, and a stop leaving nothing.
#include "CombineFixture.h"
#include "PeakMemory.h"

#include "combine/CombineCli.h"
#include "combine/CombineTexts.h"
#include "combine/Combiner.h"
#include "platform/TextFile.h"
#include "warp/GdalSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <map>
#include <ogr_spatialref.h>
#include <sqlite3.h>
#include <tuple>

using namespace quorvane;

namespace {

constexpr double kHalfWorld = 20037508.342789244;

TileMatrixSet QuadGrid(const std::string& crs, double left, double top, double span0,
                       long long columns0, long long rows0, int levels) {
  TileMatrixSet g;
  g.Id = "Warp" + crs.substr(5);
  g.Crs = crs;
  for (int i = 0; i < levels; ++i) {
    TileMatrix m;
    m.Id = std::to_string(i);
    m.CellSize = std::ldexp(span0 / 256, -i);
    m.Left = left;
    m.Top = top;
    m.TileWidth = m.TileHeight = 256;
    m.MatrixWidth = columns0 << i;
    m.MatrixHeight = rows0 << i;
    g.Levels.push_back(m);
  }
  return g;
}

// UTM zone 51 north, level 5: cells of 32 metres, tiles of 8192.
TileMatrixSet Utm() { return QuadGrid("EPSG:32651", 200000, 3000000, 262144, 4, 4, 8); }
// Longitude and latitude, level 9: cells of 1/1456 degree.
TileMatrixSet Degrees() { return *WellKnownGrid("WorldCRS84Quad"); }

struct WarpCase {
  const char* name;
  TileMatrixSet grid;
  int level;
  TileRange range;
  Resampling method;
  const char* gdalMethod;
  int epsg;
};

std::vector<WarpCase> Cases() {
  // Around 121.5 E, 25 N in degrees.
  return {{"Utm", Utm(), 5, {20, 22, 40, 42}, Resampling::Bilinear, "bilinear", 32651},
          {"Degrees", Degrees(), 9, {856, 858, 326, 328}, Resampling::Nearest, "near", 4326},
          {"UtmCubic", Utm(), 5, {20, 21, 40, 41}, Resampling::Cubic, "cubic", 32651}};
}

struct Made {
  TempDir dir;
  std::vector<TestProject> projects;
  Made() {
    for (const WarpCase& c : Cases())
      projects.push_back(MakeGridProject(dir.path(), std::string(c.name) + ".vexa", c.grid, c.level,
                                         c.range, 256));
  }
};
const TestProject& ProjectOf(size_t i) {
  static const Made made;
  return made.projects.at(i);
}

CombineResult RunCombine(const CombineRequest& q) {
  std::atomic<bool> cancel{false};
  return Combine(q, nullptr, cancel);
}

// The spatial reference of a case, easting first.
OGRSpatialReference SrsOf(const WarpCase& c) {
  OGRSpatialReference s;
  s.importFromEPSG(c.epsg);
  s.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return s;
}

// The Web Mercator zoom whose cell is the nearest at or finer than the level's at the
// middle of the range, worked out here from EPSG through OGR: the geometric mean of a
// cell's two sides carried into EPSG:3857.
int ExpectedZoom(const WarpCase& c) {
  const TileMatrix m = c.grid.Level(c.level);
  const double span = m.CellSize * 256;
  const double x = m.Left + (c.range.MinX + c.range.MaxX + 1) / 2.0 * span;
  const double y =
      m.Top - double(m.MatrixHeight) * span + (c.range.MinY + c.range.MaxY + 1) / 2.0 * span;
  OGRSpatialReference from = SrsOf(c), to;
  to.importFromEPSG(3857);
  to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&from, &to));
  double xs[3] = {x, x + m.CellSize, x}, ys[3] = {y, y, y + m.CellSize};
  EXPECT_TRUE(t->Transform(3, xs, ys));
  const double cell = std::sqrt(std::hypot(xs[1] - xs[0], ys[1] - ys[0]) *
                                std::hypot(xs[2] - xs[0], ys[2] - ys[0]));
  return int(std::ceil(std::log2(2 * kHalfWorld / 256 / cell)));
}

// A picture's pixels, four bytes each (alpha 255 for one without alpha).
struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  bool any(bool clear) const {
    for (size_t i = 3; i < px.size(); i += 4)
      if ((px[i] == 0) == clear) return true;
    return false;
  }
};
Rgba ReadRgba(GDALDataset* ds) {
  Rgba r;
  r.width = ds->GetRasterXSize();
  r.height = ds->GetRasterYSize();
  r.px.assign(size_t(r.width) * r.height * 4, 255);
  const int bands = std::min(ds->GetRasterCount(), 4);
  for (int b = 0; b < bands; ++b)
    EXPECT_EQ(
        ds->GetRasterBand(b + 1)->RasterIO(GF_Read, 0, 0, r.width, r.height, r.px.data() + b,
                                           r.width, r.height, GDT_Byte, 4, GSpacing(r.width) * 4),
        CE_None);
  return r;
}
Rgba Decode(const std::string& bytes) {
  static int next = 0;
  const std::string name = "/vsimem/warp_test_" + std::to_string(next++);
  VSIFCloseL(VSIFileFromMemBuffer(name.c_str(), (GByte*)bytes.data(), bytes.size(), FALSE));
  Rgba r;
  {
    GdalFile f(name);
    if (f.ds) r = ReadRgba(f.ds);
  }
  VSIUnlink(name.c_str());
  return r;
}

bool IsPngBytes(const std::string& b) { return b.rfind("\x89PNG", 0) == 0; }
bool IsJpegBytes(const std::string& b) { return b.rfind("\xff\xd8", 0) == 0; }

// zoom, column, row from the south -> bytes.
using TileMap = std::map<std::tuple<int, int, int>, std::string>;

TileMap ReadSql(const std::string& path, const std::string& sql) {
  TileMap tiles;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
  while (s && sqlite3_step(s) == SQLITE_ROW)
    tiles[{sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2)}] =
        std::string(static_cast<const char*>(sqlite3_column_blob(s, 3)),
                    size_t(sqlite3_column_bytes(s, 3)));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return tiles;
}
TileMap MbtilesTiles(const std::string& path) {
  return ReadSql(path, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles");
}
std::string Metadata(const std::string& path, const std::string& name) {
  const TileMap m =
      ReadSql(path, "SELECT 0, 0, 0, value FROM metadata WHERE name = '" + name + "'");
  return m.empty() ? "(none)" : m.begin()->second;
}

// GDAL's route for one Web Mercator tile: gdalwarp of the project's mosaic into the tile's
// box, 256 pixels a side, with an alpha band.
Rgba GdalRoute(GDALDataset* mosaic, int z, int x, int y, const char* method) {
  const double span = 2 * kHalfWorld / std::ldexp(1.0, z);
  const double west = -kHalfWorld + x * span, south = -kHalfWorld + y * span;
  CPLStringList args;
  for (const std::string a :
       {"-of", "MEM", "-t_srs", "EPSG:3857", "-ts", "256", "256", "-r", method, "-dstalpha", "-te"})
    args.AddString(a.c_str());
  for (double v : {west, south, west + span, south + span}) args.AddString(CPLSPrintf("%.10f", v));
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(args.List(), nullptr);
  GDALDatasetH src = mosaic;
  int usageError = 0;
  GDALDatasetH out = GDALWarp("", nullptr, 1, &src, options, &usageError);
  GDALWarpAppOptionsFree(options);
  Rgba r;
  if (!out) {
    ADD_FAILURE() << "gdalwarp";
    return r;
  }
  r = ReadRgba(GDALDataset::FromHandle(out));
  GDALClose(out);
  return r;
}

// The project's tiles laid side by side in memory where the grid puts them.
std::unique_ptr<GDALDataset> Mosaic(const WarpCase& c, const TestProject& p) {
  const TileMatrix m = c.grid.Level(c.level);
  const int w = int(c.range.Columns()) * 256, h = int(c.range.Rows()) * 256;
  std::unique_ptr<GDALDataset> ds(
      GetGDALDriverManager()->GetDriverByName("MEM")->Create("", w, h, 3, GDT_Byte, nullptr));
  for (int x = c.range.MinX; x <= c.range.MaxX; ++x)
    for (int y = c.range.MinY; y <= c.range.MaxY; ++y) {
      GdalFile tile(p.TilePath(x, y));
      if (!tile.ds) continue;
      const Rgba t = ReadRgba(tile.ds);
      int bands[3] = {1, 2, 3};
      EXPECT_EQ(ds->RasterIO(GF_Write, (x - c.range.MinX) * 256, (c.range.MaxY - y) * 256, 256, 256,
                             const_cast<uint8_t*>(t.px.data()), 256, 256, GDT_Byte, 3, bands, 4,
                             256 * 4, 1, nullptr),
                CE_None);
    }
  const double span = m.CellSize * 256;
  double gt[6] = {m.Left + c.range.MinX * span,
                  m.CellSize,
                  0,
                  m.Top - double(m.MatrixHeight - 1 - c.range.MaxY) * span,
                  0,
                  -m.CellSize};
  ds->SetGeoTransform(gt);
  const OGRSpatialReference srs = SrsOf(c);
  ds->SetSpatialRef(&srs);
  return ds;
}

// Each warped tile of the top level against GDAL's route: within JPEG's noise where both
// show, transparent where GDAL's has no data, no tile where GDAL's shows nothing; a tile
// with clear pixels a PNG, a full one the project's JPEG.
TEST(WarpedTileSets, TopLevelMatchesGdalsRoute) {
  InitGdal();
  for (size_t i = 0; i < Cases().size(); ++i) {
    const WarpCase c = Cases()[i];
    SCOPED_TRACE(c.name);
    TempDir out;
    CombineRequest q = Request(ProjectOf(i), out.file("set.mbtiles"), OutputFormat::Mbtiles);
    if (c.method != kDefaultResampling) q.Resample = c.method;
    const CombineResult r = RunCombine(q);
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    const int zoom = ExpectedZoom(c);
    EXPECT_NE(r.Message.find("levels " + std::to_string(zoom) + "-" + std::to_string(zoom) +
                             ", resampling " + ResamplingName(c.method)),
              std::string::npos)
        << r.Message;
    EXPECT_EQ(Metadata(q.OutputPath, "maxzoom"), std::to_string(zoom));
    EXPECT_EQ(Metadata(q.OutputPath, "minzoom"), std::to_string(zoom));
    EXPECT_EQ(Metadata(q.OutputPath, "format"), "jpg");
    const TileMap tiles = MbtilesTiles(q.OutputPath);
    ASSERT_FALSE(tiles.empty());
    const std::unique_ptr<GDALDataset> mosaic = Mosaic(c, ProjectOf(i));
    // Every tile around the stored ones, so that one GDAL shows and ours lacks is seen.
    int minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    for (const auto& [place, bytes] : tiles) {
      EXPECT_EQ(std::get<0>(place), zoom);
      minX = std::min(minX, std::get<1>(place)), maxX = std::max(maxX, std::get<1>(place));
      minY = std::min(minY, std::get<2>(place)), maxY = std::max(maxY, std::get<2>(place));
    }
    int full = 0, edged = 0;
    for (int x = minX - 1; x <= maxX + 1; ++x)
      for (int y = minY - 1; y <= maxY + 1; ++y) {
        SCOPED_TRACE(std::to_string(x) + "/" + std::to_string(y));
        const Rgba want = GdalRoute(mosaic.get(), zoom, x, y, c.gdalMethod);
        const auto it = tiles.find({zoom, x, y});
        Rgba got;
        got.width = got.height = 256;
        got.px.assign(size_t(256) * 256 * 4, 0);  // no tile: all clear
        if (it != tiles.end()) {
          got = Decode(it->second);
          ASSERT_EQ(got.width, 256);
          ASSERT_EQ(got.height, 256);
          // Honest edges: a PNG has clear pixels, a JPEG is the full project's format.
          if (IsPngBytes(it->second)) {
            ++edged;
            EXPECT_TRUE(got.any(true));
          } else {
            ++full;
            EXPECT_TRUE(IsJpegBytes(it->second));
          }
        }
        double sum[3] = {0, 0, 0};
        long long both = 0, far = 0, alphaApart = 0, wantClear = 0;
        for (size_t k = 0; k < got.px.size(); k += 4) {
          const bool shows = got.px[k + 3] > 127, wants = want.px[k + 3] > 127;
          if (!wants) ++wantClear;
          if (shows != wants) ++alphaApart;
          if (!shows || !wants) continue;
          ++both;
          bool off = false;
          for (int b = 0; b < 3; ++b) {
            const int d = std::abs(int(got.px[k + b]) - int(want.px[k + b]));
            sum[b] += d;
            off = off || d > 48;
          }
          if (off) ++far;
        }
        const long long pixels = 256 * 256;
        EXPECT_LE(alphaApart, pixels / 100);
        EXPECT_LE(far, pixels / 100);
        for (int b = 0; b < 3 && both > 0; ++b)
          EXPECT_LE(sum[b] / double(both), 8.0) << "band " << b;
        // Where GDAL's route leaves a good part clear, ours is a PNG.
        if (wantClear > pixels / 100 && wantClear < pixels) {
          ASSERT_NE(it, tiles.end());
          EXPECT_TRUE(IsPngBytes(it->second));
        }
      }
    // The cases reach over whole tiles and end inside others.
    EXPECT_GT(full, 0);
    EXPECT_GT(edged, 0);
  }
}

// A node script of the test's readers: the PMTiles reader writes each tile it reads.
std::string ReadersDir() { return QV_READERS_DIR; }

// Every format holds the same tiles under its own numbers, at the levels asked, and says
// the projects' format; the lower levels come from the level above.
TEST(WarpedTileSets, EveryFormatHoldsTheSameTiles) {
  const WarpCase c = Cases()[0];
  const int zoom = ExpectedZoom(c);
  TempDir out;
  std::map<OutputFormat, std::string> paths;
  for (OutputFormat f : {OutputFormat::Mbtiles, OutputFormat::Pmtiles, OutputFormat::OsmandSqlite,
                         OutputFormat::RmapsSqlite}) {
    CombineRequest q =
        Request(ProjectOf(0), out.file("set" + std::to_string(int(f)) + FormatExtension(f)), f);
    q.Levels = std::make_pair(zoom - 2, zoom + 1);
    const CombineResult r = RunCombine(q);
    ASSERT_EQ(r.Status, CombineStatus::Done) << FormatName(f) << ": " << r.Message;
    EXPECT_NE(r.Message.find("\nlevels " + std::to_string(zoom - 2) + "-" +
                             std::to_string(zoom + 1) + ", resampling bilinear"),
              std::string::npos)
        << r.Message;
    paths[f] = q.OutputPath;
  }
  const TileMap mb = MbtilesTiles(paths[OutputFormat::Mbtiles]);
  std::map<int, int> perLevel;
  for (const auto& [place, bytes] : mb) ++perLevel[std::get<0>(place)];
  ASSERT_EQ(perLevel.size(), 4u);
  EXPECT_EQ(perLevel.begin()->first, zoom - 2);
  EXPECT_EQ(perLevel.rbegin()->first, zoom + 1);
  // Each level about a quarter of the one above (the project ends inside tiles).
  for (int z = zoom - 2; z < zoom + 1; ++z) EXPECT_LT(perLevel[z], perLevel[z + 1]);
  EXPECT_EQ(Metadata(paths[OutputFormat::Mbtiles], "format"), "jpg");
  EXPECT_EQ(Metadata(paths[OutputFormat::Mbtiles], "minzoom"), std::to_string(zoom - 2));
  EXPECT_EQ(Metadata(paths[OutputFormat::Mbtiles], "maxzoom"), std::to_string(zoom + 1));
  EXPECT_NE(Metadata(paths[OutputFormat::Mbtiles], "description").find("PNG"), std::string::npos);
  {
    // The bounds are the project's own ground (its outline through OGR), not the edges of
    // the Web Mercator tiles around it, which reach further.
    OGRSpatialReference utm, wgs84;
    utm.importFromEPSG(c.epsg);
    wgs84.importFromEPSG(4326);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(
        OGRCreateCoordinateTransformation(&utm, &wgs84));
    ASSERT_TRUE(ct);
    const GridBox sw = c.grid.TileBox({c.level, c.range.MinX, c.range.MinY});
    const GridBox ne = c.grid.TileBox({c.level, c.range.MaxX, c.range.MaxY});
    double west = 1e9, east = -1e9, south = 1e9, north = -1e9;
    for (int i = 0; i <= 64; ++i) {
      const double t = i / 64.0;
      double xs[4] = {sw.MinX + (ne.MaxX - sw.MinX) * t, sw.MinX + (ne.MaxX - sw.MinX) * t, sw.MinX,
                      ne.MaxX};
      double ys[4] = {sw.MinY, ne.MaxY, sw.MinY + (ne.MaxY - sw.MinY) * t,
                      sw.MinY + (ne.MaxY - sw.MinY) * t};
      ASSERT_TRUE(ct->Transform(4, xs, ys));
      for (int k = 0; k < 4; ++k) {
        west = std::min(west, xs[k]), east = std::max(east, xs[k]);
        south = std::min(south, ys[k]), north = std::max(north, ys[k]);
      }
    }
    double b[4] = {0, 0, 0, 0};
    ASSERT_EQ(std::sscanf(Metadata(paths[OutputFormat::Mbtiles], "bounds").c_str(), "%lf,%lf,%lf,%lf",
                          &b[0], &b[1], &b[2], &b[3]),
              4);
    // Within a pixel of the top level outside it, so that every pixel showing is inside.
    const double pixel = 360.0 / (256 * std::ldexp(1.0, zoom + 1)) + 1e-9;
    EXPECT_NEAR(b[0], west - pixel, 1e-6);
    EXPECT_NEAR(b[1], south - pixel, 1e-6);
    EXPECT_NEAR(b[2], east + pixel, 1e-6);
    EXPECT_NEAR(b[3], north + pixel, 1e-6);
  }
  // A parent is its children halved: the mean of a square of a full parent is the mean of
  // the child's square under it.
  const auto mean = [](const Rgba& r, int x0, int y0, int n, int band) {
    double sum = 0;
    for (int y = y0; y < y0 + n; ++y)
      for (int x = x0; x < x0 + n; ++x) sum += r.px[(size_t(y) * r.width + x) * 4 + band];
    return sum / n / n;
  };
  int compared = 0;
  for (const auto& [place, bytes] : mb) {
    const auto [z, x, y] = place;
    if (z != zoom - 1 || !IsJpegBytes(bytes)) continue;
    const auto child = mb.find({z + 1, 2 * x + 1, 2 * y + 1});  // north-east
    ASSERT_NE(child, mb.end());
    const Rgba parent = Decode(bytes), big = Decode(child->second);
    ++compared;
    for (int b = 0; b < 3; ++b)
      EXPECT_NEAR(mean(parent, 160, 32, 64, b), mean(big, 64, 64, 128, b), 4);
  }
  EXPECT_GT(compared, 0);

  const TileMap osmand =
      ReadSql(paths[OutputFormat::OsmandSqlite], "SELECT z, x, (1 << z) - 1 - y, image FROM tiles");
  const TileMap rmaps = ReadSql(paths[OutputFormat::RmapsSqlite],
                                "SELECT 17 - z, x, (1 << (17 - z)) - 1 - y, image FROM tiles");
  EXPECT_TRUE(osmand == mb);
  EXPECT_TRUE(rmaps == mb);
  EXPECT_EQ(ReadSql(paths[OutputFormat::OsmandSqlite], "SELECT minzoom, maxzoom, 0, '' FROM info")
                .begin()
                ->first,
            std::make_tuple(zoom - 2, zoom + 1, 0));

  // PMTiles through the reference reader: the same bytes everywhere, the header's type the
  // project's JPEG, its levels those asked.
  TempDir read;
  std::string command = "QV_TILES_OUT='" + read.path() + "' node " + ReadersDir() +
                        "/pmtiles_read.mjs '" + paths[OutputFormat::Pmtiles] + "'";
  for (const auto& [place, bytes] : mb) {
    const auto [z, x, y] = place;
    command +=
        " " + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string((1 << z) - 1 - y);
  }
  const std::string said = CommandOutput(command);
  const size_t header = said.find("header ");
  ASSERT_NE(header, std::string::npos) << said;
  const QJsonObject h =
      QJsonDocument::fromJson(
          QByteArray::fromStdString(said.substr(header + 7, said.find('\n', header) - header - 7)))
          .object();
  EXPECT_EQ(h["tileType"].toInt(), 3) << said;  // JPEG
  EXPECT_EQ(h["minZoom"].toInt(), zoom - 2);
  EXPECT_EQ(h["maxZoom"].toInt(), zoom + 1);
  for (const auto& [place, bytes] : mb) {
    const auto [z, x, y] = place;
    const std::string name = read.file(std::to_string(z) + "_" + std::to_string(x) + "_" +
                                       std::to_string((1 << z) - 1 - y));
    EXPECT_EQ(ReadWholeFile(name), bytes) << name;
  }
}

// A set of two projects of the grid: each makes the Web Mercator level of its own cell, the
// level between comes from the one above, and the lower project's level reaches as far as
// it does, its pixels as GDAL's route from its own tiles.
TEST(WarpedTileSets, SetsMakeEachLevelFromItsOwnProject) {
  TempDir dir, out;
  const WarpCase top = Cases()[0];
  WarpCase low = top;
  low.level = 3;
  low.range = {3, 6, 8, 11};  // 4 x 4 tiles of 32 km around the top one
  const TestProject topProject =
      MakeGridProject(dir.path(), "Top.vexa", top.grid, top.level, top.range, 256);
  const TestProject lowProject =
      MakeGridProject(dir.path(), "Low.vexa", low.grid, low.level, low.range, 256);
  const int topZoom = ExpectedZoom(top), lowZoom = ExpectedZoom(low);
  ASSERT_EQ(lowZoom, topZoom - 2);
  CombineRequest q = Request(topProject, out.file("set.mbtiles"), OutputFormat::Mbtiles);
  q.MoreProjects = {lowProject.Path};
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_NE(r.Message.find("levels " + std::to_string(lowZoom) + "-" + std::to_string(topZoom) +
                           ", resampling bilinear"),
            std::string::npos)
      << r.Message;
  const TileMap tiles = MbtilesTiles(q.OutputPath);
  std::map<int, int> perLevel;
  for (const auto& [place, bytes] : tiles) ++perLevel[std::get<0>(place)];
  ASSERT_EQ(perLevel.size(), 3u);
  // The lower project covers sixteen times the top one's ground.
  EXPECT_GT(perLevel[lowZoom], 2 * perLevel[topZoom - 1]);
  EXPECT_EQ(Metadata(q.OutputPath, "minzoom"), std::to_string(lowZoom));
  const std::unique_ptr<GDALDataset> mosaic = Mosaic(low, lowProject);
  int compared = 0;
  for (const auto& [place, bytes] : tiles) {
    const auto [z, x, y] = place;
    if (z != lowZoom || !IsJpegBytes(bytes)) continue;
    const Rgba got = Decode(bytes), want = GdalRoute(mosaic.get(), z, x, y, "bilinear");
    double sum = 0;
    for (size_t k = 0; k < got.px.size(); k += 4)
      for (int b = 0; b < 3; ++b) sum += std::abs(int(got.px[k + b]) - int(want.px[k + b]));
    EXPECT_LE(sum / (256.0 * 256 * 3), 8.0) << x << "/" << y;
    ++compared;
  }
  EXPECT_GT(compared, 4);
}

// A missing tile inside leaves a clear hole in PNG tiles, a damaged one too and is counted;
// a tile over nothing but them is not stored.
TEST(WarpedTileSets, HolesInsideAreClearAndDamagedTilesCounted) {
  TempDir dir, out;
  const WarpCase c = Cases()[0];
  const TestProject p =
      MakeGridProject(dir.path(), "Holes.vexa", c.grid, c.level, {20, 24, 40, 44}, 256);
  ASSERT_EQ(std::remove(p.TilePath(22, 42).c_str()), 0);
  WriteWholeFile(p.TilePath(21, 43), "not a picture");
  CombineRequest q = Request(p, out.file("holes.mbtiles"), OutputFormat::Mbtiles);
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_EQ(r.Unreadable, 1);
  EXPECT_NE(r.Message.find(texts::Unreadable(1)), std::string::npos);
  const TileMap tiles = MbtilesTiles(q.OutputPath);
  // The Web Mercator tiles over the middle of each hole: clear there, the tile a PNG.
  const TileMatrix m = c.grid.Level(c.level);
  OGRSpatialReference from = SrsOf(c), to;
  to.importFromEPSG(3857);
  to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&from, &to));
  const int zoom = ExpectedZoom(c);
  for (const auto& [hx, hy] : {std::pair{22, 42}, std::pair{21, 43}}) {
    SCOPED_TRACE(std::to_string(hx) + "_" + std::to_string(hy));
    double x = m.Left + (hx + 0.5) * m.CellSize * 256;
    double y = m.Top - double(m.MatrixHeight) * m.CellSize * 256 + (hy + 0.5) * m.CellSize * 256;
    ASSERT_TRUE(t->Transform(1, &x, &y));
    const double span = 2 * kHalfWorld / std::ldexp(1.0, zoom);
    const int tx = int(std::floor((x + kHalfWorld) / span)),
              ty = int(std::floor((y + kHalfWorld) / span));
    const int px = int(((x + kHalfWorld) / span - tx) * 256),
              py = int((1 - ((y + kHalfWorld) / span - ty)) * 256);
    const auto it = tiles.find({zoom, tx, ty});
    if (it == tiles.end()) continue;  // wholly over the hole: not stored
    EXPECT_TRUE(IsPngBytes(it->second));
    const Rgba got = Decode(it->second);
    EXPECT_EQ(got.px[(size_t(py) * 256 + px) * 4 + 3], 0);
  }
  // No stored tile is wholly clear.
  for (const auto& [place, bytes] : tiles) EXPECT_TRUE(Decode(bytes).any(false));
}

// A stop in the middle of the warp leaves nothing under any name, in every format.
TEST(WarpedTileSets, StopMidwayLeavesNothing) {
  TempDir dir;
  const WarpCase c = Cases()[0];
  const TestProject p =
      MakeGridProject(dir.path(), "Big.vexa", c.grid, c.level, {10, 21, 30, 41}, 256);
  for (OutputFormat f : {OutputFormat::Mbtiles, OutputFormat::Pmtiles, OutputFormat::OsmandSqlite,
                         OutputFormat::RmapsSqlite}) {
    SCOPED_TRACE(FormatName(f));
    TempDir out;
    CombineRequest q = Request(p, out.file(std::string("stop") + FormatExtension(f)), f);
    std::atomic<bool> cancel{false};
    double stoppedAt = -1;
    // Stopped once the first block of tiles is in.
    const CombineResult r = Combine(
        q,
        [&](double fraction) {
          if (fraction > 0 && !cancel) {
            stoppedAt = fraction;
            cancel = true;
          }
        },
        cancel);
    EXPECT_EQ(r.Status, CombineStatus::Cancelled) << r.Message;
    EXPECT_GT(stoppedAt, 0);
    EXPECT_LT(stoppedAt, 0.5);
    EXPECT_EQ(Entries(out.path()), std::vector<std::string>{});
  }
}

// Memory does not grow with the project: a project nine times larger warps within the same
// peak (a few blocks of decoded tiles), far below its decoded tiles' 150 MB.
TEST(WarpedTileSets, MemoryDoesNotGrowWithTheProject) {
  TempDir dir;
  const WarpCase c = Cases()[0];
  const TestProject small =
      MakeGridProject(dir.path(), "Small.vexa", c.grid, c.level, {20, 27, 30, 37}, 256);
  const TestProject big =
      MakeGridProject(dir.path(), "Big.vexa", c.grid, c.level, {10, 33, 20, 43}, 256);
  const int zoom = ExpectedZoom(c);
  const auto combine = [&](const TestProject& p, const std::string& name) {
    TempDir out;
    CombineRequest q = Request(p, out.file(name), OutputFormat::Mbtiles);
    q.Levels = std::pair{zoom - 1, zoom - 1};  // a quarter of the tiles: the same blocks
    const CombineResult r = RunCombine(q);
    EXPECT_EQ(r.Status, CombineStatus::Done) << r.Message;
  };
  combine(small, "warm.mbtiles");  // GDAL's and PROJ's own caches
  const PeakGrowth smallPeak = PeakResidentGrowth([&] { combine(small, "small.mbtiles"); });
  const PeakGrowth bigPeak = PeakResidentGrowth([&] { combine(big, "big.mbtiles"); });
  if (bigPeak.method != "VmHWM") GTEST_SKIP() << "no resettable peak on this kernel";
  EXPECT_LT(bigPeak.kib, smallPeak.kib + 24 * 1024)
      << smallPeak.kib << " KiB, then " << bigPeak.kib;
}

// What the command line and the request take, and refuse with a reason.
TEST(WarpOptions, CommandLineTable) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::pair<int, int>> levels;
    std::optional<Resampling> method;
    std::string error;  // "" for none
  } cases[] = {
      {{"p.vexa", "o.mbtiles", "--levels", "11-13"}, std::pair{11, 13}, std::nullopt, ""},
      {{"p.vexa", "o.pmtiles", "--levels", "0-30", "--resampling", "cubic"},
       std::pair{0, 30},
       Resampling::Cubic,
       ""},
      {{"p.vexa", "o.sqlitedb", "--resampling", "NEAREST"}, std::nullopt, Resampling::Nearest, ""},
      {{"p.vexa", "o.mbtiles", "--resampling", "lanczos"}, std::nullopt, Resampling::Lanczos, ""},
      {{"p.vexa", "o.mbtiles", "--resampling", "average"}, std::nullopt, Resampling::Average, ""},
      {{"p.vexa", "o.mbtiles", "--levels", "7-7"}, std::pair{7, 7}, std::nullopt, ""},
      {{"p.vexa", "o.mbtiles", "--levels", "13-11"},
       std::nullopt,
       std::nullopt,
       "--levels " + std::string(texts::kBadLevels)},
      {{"p.vexa", "o.mbtiles", "--levels", "12-31"},
       std::nullopt,
       std::nullopt,
       "--levels " + std::string(texts::kBadLevels)},
      {{"p.vexa", "o.mbtiles", "--levels", "-1-3"},
       std::nullopt,
       std::nullopt,
       "--levels " + std::string(texts::kBadLevels)},
      {{"p.vexa", "o.mbtiles", "--levels", "12"},
       std::nullopt,
       std::nullopt,
       "--levels " + std::string(texts::kBadLevels)},
      {{"p.vexa", "o.mbtiles", "--levels", "a-b"},
       std::nullopt,
       std::nullopt,
       "--levels " + std::string(texts::kBadLevels)},
      {{"p.vexa", "o.mbtiles", "--levels"},
       std::nullopt,
       std::nullopt,
       "--levels " + std::string(texts::kBadLevels)},
      {{"p.vexa", "o.mbtiles", "--resampling", "spline"},
       std::nullopt,
       std::nullopt,
       texts::kBadResampling},
      {{"p.vexa", "o.mbtiles", "--levels", "3-5", "--min-zoom", "3"},
       std::nullopt,
       std::nullopt,
       texts::kLevelsAndMinZoom},
      {{"p.vexa", "o.tif", "--resampling", "cubic"},
       std::nullopt,
       std::nullopt,
       texts::kWarpOptionsTileSetsOnly},
      {{"p.vexa", "o.gpkg", "--levels", "3-5"},
       std::nullopt,
       std::nullopt,
       texts::kWarpOptionsTileSetsOnly},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::string error;
    const auto line = ParseCommandLine(c.args, &error);
    EXPECT_EQ(error, c.error);
    ASSERT_EQ(line.has_value(), c.error.empty());
    if (!line) continue;
    EXPECT_EQ(line->Levels, c.levels);
    EXPECT_EQ(line->Resample, c.method);
  }
}

// A request refused before any tile is written: the reasons, for a project of another grid
// and for a Web Mercator one (copied as it is: no resampling, no other top level).
TEST(WarpOptions, RequestRefusals) {
  TempDir dir;
  const TestProject mercator = MakeProject(dir.path(), "Merc.vexa", {3, 4, 9, 10}, 4);
  const int zoom = ExpectedZoom(Cases()[0]);
  const struct {
    bool grid;
    std::optional<std::pair<int, int>> levels;
    std::optional<Resampling> method;
    std::optional<int> minZoom;
    OutputFormat format;
    std::string refusal;
  } cases[] = {
      {true, std::pair{3, 2}, std::nullopt, std::nullopt, OutputFormat::Mbtiles, texts::kBadLevels},
      {true, std::pair{3, 31}, std::nullopt, std::nullopt, OutputFormat::Mbtiles,
       texts::kBadLevels},
      {true, std::pair{3, 5}, std::nullopt, 3, OutputFormat::Mbtiles, texts::kLevelsAndMinZoom},
      {true, std::nullopt, Resampling::Cubic, std::nullopt, OutputFormat::GeoTiff,
       texts::kWarpOptionsTileSetsOnly},
      {true, std::pair{zoom - 5, zoom - 5}, std::nullopt, std::nullopt, OutputFormat::Pmtiles,
       texts::TopTooCoarse(zoom - 5, zoom - 4)},
      {true, std::nullopt, std::nullopt, zoom + 1, OutputFormat::Mbtiles,
       texts::MinZoomAboveTop(zoom)},
      {false, std::nullopt, Resampling::Bilinear, std::nullopt, OutputFormat::Mbtiles,
       texts::kResamplingWebMercator},
      {false, std::pair{2, 5}, std::nullopt, std::nullopt, OutputFormat::Mbtiles,
       texts::LevelsWebMercator(4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    TempDir out;
    CombineRequest q = Request(c.grid ? ProjectOf(0) : mercator,
                               out.file(std::string("o") + FormatExtension(c.format)), c.format);
    q.Levels = c.levels;
    q.Resample = c.method;
    q.MinZoom = c.minZoom;
    const CombineResult r = RunCombine(q);
    EXPECT_EQ(r.Status, CombineStatus::Failed);
    EXPECT_EQ(r.Message, c.refusal);
    EXPECT_TRUE(Entries(out.path()).empty());
  }
  // A Web Mercator project's levels with its own zoom on top are --min-zoom: the same tiles.
  TempDir out;
  CombineRequest a = Request(mercator, out.file("a.mbtiles"), OutputFormat::Mbtiles);
  a.Levels = std::pair{2, 4};
  CombineRequest b = Request(mercator, out.file("b.mbtiles"), OutputFormat::Mbtiles);
  b.MinZoom = 2;
  const CombineResult ra = RunCombine(a), rb = RunCombine(b);
  ASSERT_EQ(ra.Status, CombineStatus::Done) << ra.Message;
  ASSERT_EQ(rb.Status, CombineStatus::Done) << rb.Message;
  EXPECT_EQ(ra.Message.find("levels"), std::string::npos);
  const TileMap ta = MbtilesTiles(a.OutputPath), tb = MbtilesTiles(b.OutputPath);
  EXPECT_EQ(ta.size(), tb.size());
  EXPECT_TRUE(ta == tb);
}

// The command line prints the one line, and writes the file.
TEST(WarpOptions, CommandLineSaysLevelsAndResampling) {
  const int zoom = ExpectedZoom(Cases()[0]);
  TempDir out;
  const std::string said =
      CommandOutput("(" + CombineProgram() + " '" + ProjectOf(0).Path + "' '" +
                    out.file("set.pmtiles") + "' --levels " + std::to_string(zoom - 1) + "-" +
                    std::to_string(zoom) + " --resampling average) 2>&1; echo \"exit $?\"");
  EXPECT_NE(said.find("\nlevels " + std::to_string(zoom - 1) + "-" + std::to_string(zoom) +
                      ", resampling average\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("exit 0"), std::string::npos) << said;
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"set.pmtiles"});
}

}  // namespace
