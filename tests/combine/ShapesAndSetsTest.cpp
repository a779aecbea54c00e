// Projects on a shape and several projects in one tile set, read back by GDAL, SQLite and
// GDAL's GeoPackage validator. Which tiles a shape holds is computed here with OGR from
// the tile edges, independently of the program.
#include "CombineFixture.h"

#include "combine/CombineProject.h"
#include "combine/CombineTexts.h"
#include "combine/Combiner.h"
#include "project/ProjectSet.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <map>
#include <memory>
#include <ogr_geometry.h>
#include <set>
#include <sqlite3.h>
#include <tuple>

using namespace quorvane;

namespace {

using Place = std::pair<int, int>;

double Lon(long long x, int z) { return double(x) / double(1LL << z) * 360.0 - 180.0; }
double Lat(long long ySouth, int z) {
  const double n = double(1LL << z), north = n - double(ySouth);
  return std::atan(std::sinh(M_PI * (1 - 2 * north / n))) * 180.0 / M_PI;
}

// A triangle over the south-west half of the tiles 24..27 x 17..19 at zoom 5 (longitudes
// 90..135, latitudes 11.2..41.0): the north-east tiles lie outside it.
const char* const kTriangleWkt = "POLYGON ((91 12, 134 12, 91 40, 91 12))";
const char* const kTriangleGeoJson =
    R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {},)"
    R"( "geometry": {"type": "Polygon", "coordinates": [[[91, 12], [134, 12], [91, 40], [91, 12]]]}}]})";

// The tiles of range whose squares (straight edges in degrees) touch the triangle.
std::set<Place> TilesOfTriangle(const TileRange& r, int z) {
  OGRGeometry* shape = nullptr;
  OGRGeometryFactory::createFromWkt(kTriangleWkt, nullptr, &shape);
  std::unique_ptr<OGRGeometry> owned(shape);
  std::set<Place> in;
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y) {
      char wkt[256];
      std::snprintf(wkt, sizeof wkt, "POLYGON ((%.12f %.12f, %.12f %.12f, %.12f %.12f, %.12f %.12f, %.12f %.12f))",
                    Lon(x, z), Lat(y, z), Lon(x + 1, z), Lat(y, z), Lon(x + 1, z), Lat(y + 1, z),
                    Lon(x, z), Lat(y + 1, z), Lon(x, z), Lat(y, z));
      OGRGeometry* square = nullptr;
      OGRGeometryFactory::createFromWkt(wkt, nullptr, &square);
      std::unique_ptr<OGRGeometry> s(square);
      if (s->Intersects(shape)) in.insert({x, y});
    }
  return in;
}

void Append(const std::string& path, const std::string& text) {
  WriteWholeFile(path, ReadWholeFile(path) + text);
}

// Every tile of the range fetched, then the project given the triangle as its shape: the
// outside tiles stay in the folder, as files a combine must not take.
const TestProject& ShapedProject() {
  static TempDir dir;
  static const TestProject p = [] {
    TestProject made = MakeProject(dir.path(), "Shaped.vexa", {24, 27, 17, 19}, 5);
    WriteWholeFile(made.Names.AreaPath(), kTriangleGeoJson);
    Append(made.Path, "[SHAPE]\r\nFile=" + ExtractFileName(made.Names.AreaPath()) + "\r\n\r\n");
    return made;
  }();
  return p;
}

CombineResult RunCombine(const CombineRequest& q) {
  std::atomic<bool> cancel{false};
  return Combine(q, nullptr, cancel);
}

// The tiles of a SQLite tile table: (zoom, column, row as the table counts it) -> bytes.
using TileKey3 = std::tuple<int, int, int>;
std::map<TileKey3, std::string> ReadTiles(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::map<TileKey3, std::string> tiles;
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

// A shaped project's GeoTIFF: every pixel of an outside tile clear (mask 0), every pixel of
// an inside tile shown (mask 255).
TEST(ShapedProject, GeoTiffClearOutsideTheShape) {
  const TestProject& p = ShapedProject();
  const std::set<Place> inside = TilesOfTriangle(p.Range, p.Zoom);
  ASSERT_GT(inside.size(), 3u);
  ASSERT_LT(inside.size(), size_t(p.Range.Count()));
  TempDir out;
  const std::string path = out.file("map.tif");
  const CombineResult r = RunCombine(Request(p, path, OutputFormat::GeoTiff));
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  GdalFile f(path);
  ASSERT_NE(f.ds, nullptr);
  for (int x = p.Range.MinX; x <= p.Range.MaxX; ++x)
    for (int y = p.Range.MinY; y <= p.Range.MaxY; ++y) {
      const int px = (x - p.Range.MinX) * 256, py = (p.Range.MaxY - y) * 256;
      const std::vector<uint8_t> mask = ReadMask(f.ds, px, py, 256, 256);
      const uint8_t want = inside.count({x, y}) ? 255 : 0;
      const long long wrong = std::count_if(mask.begin(), mask.end(), [&](uint8_t m) { return m != want; });
      EXPECT_EQ(wrong, 0) << "tile " << x << "_" << y << " should be " << int(want);
    }
}

// PNG keeps the outside as its alpha band; JPEG as GDAL's mask beside the lines.
TEST(ShapedProject, PicturesClearOutsideTheShape) {
  const TestProject& p = ShapedProject();
  const std::set<Place> inside = TilesOfTriangle(p.Range, p.Zoom);
  for (const OutputFormat format : {OutputFormat::Png, OutputFormat::Jpeg}) {
    TempDir out;
    const std::string path = out.file(format == OutputFormat::Png ? "map.png" : "map.jpg");
    const CombineResult r = RunCombine(Request(p, path, format));
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    GdalFile f(path);
    ASSERT_NE(f.ds, nullptr);
    for (int x = p.Range.MinX; x <= p.Range.MaxX; ++x)
      for (int y = p.Range.MinY; y <= p.Range.MaxY; ++y) {
        const std::vector<uint8_t> mask =
            ReadMask(f.ds, (x - p.Range.MinX) * 256 + 128, (p.Range.MaxY - y) * 256 + 128, 1, 1);
        EXPECT_EQ(int(mask[0]), inside.count({x, y}) ? 255 : 0)
            << FormatName(format) << " tile " << x << "_" << y;
      }
  }
}

// Tile sets leave the outside tiles out: exactly the inside ones, byte for byte, at the
// project's zoom; the lower levels only where some inside tile lies beneath.
TEST(ShapedProject, TileSetsHoldOnlyTheInsideTiles) {
  const TestProject& p = ShapedProject();
  const std::set<Place> inside = TilesOfTriangle(p.Range, p.Zoom);
  struct Case {
    OutputFormat format;
    const char* name;
    std::string sql;  // zoom, column, row from the south, bytes
  };
  const Case cases[] = {
      {OutputFormat::Mbtiles, "set.mbtiles",
       "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles"},
      {OutputFormat::GeoPackage, "set.gpkg",
       "SELECT zoom_level, tile_column, (1 << zoom_level) - 1 - tile_row, tile_data FROM Shaped"},
      {OutputFormat::OsmandSqlite, "set.sqlitedb",
       "SELECT z, x, (1 << z) - 1 - y, image FROM tiles"},
  };
  for (const Case& c : cases) {
    TempDir out;
    CombineRequest q = Request(p, out.file(c.name), c.format);
    q.MinZoom = p.Zoom - 2;
    const CombineResult r = RunCombine(q);
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    std::set<Place> top;
    std::set<Place> below;
    for (const auto& [key, bytes] : ReadTiles(out.file(c.name), c.sql)) {
      const auto [z, x, y] = key;
      if (z == p.Zoom) {
        top.insert({x, y});
        EXPECT_EQ(bytes, ReadWholeFile(p.TilePath(x, y))) << c.name << " " << x << "_" << y;
      } else if (z == p.Zoom - 1) {
        below.insert({x, y});
      }
    }
    EXPECT_EQ(top, inside) << c.name;
    std::set<Place> parents;
    for (const auto& [x, y] : inside) parents.insert({x / 2, y / 2});
    EXPECT_EQ(below, parents) << c.name;
  }
}

// The census counts the tiles of the shape alone: an outside file is no picture of the
// project, an outside place without a file is not missing.
TEST(ShapedProject, CensusCountsOnlyInsideTiles) {
  TempDir dir;
  const TestProject& shaped = ShapedProject();
  // A copy, so that files may go.
  const std::string folder = dir.path();
  std::filesystem::copy(ExtractFilePath(shaped.Path), folder, std::filesystem::copy_options::recursive);
  const std::string path = folder + shaped.Names.ProjectFileName;
  const std::set<Place> inside = TilesOfTriangle(shaped.Range, shaped.Zoom);
  Place out{-1, -1};
  for (int x = shaped.Range.MinX; x <= shaped.Range.MaxX; ++x)
    for (int y = shaped.Range.MinY; y <= shaped.Range.MaxY; ++y)
      if (!inside.count({x, y})) out = {x, y};
  ASSERT_NE(out.first, -1);
  const Result<CombineProject> load = LoadCombineProject(path);
  ASSERT_TRUE(load) << load.error().Message;
  std::filesystem::remove(load->TilePath(out.first, out.second));
  std::filesystem::remove(load->TilePath(inside.begin()->first, inside.begin()->second));
  const TileTally t = CountTiles(*load, load->Range(), ReadWholeFile(BlankPath()));
  EXPECT_EQ(t.Missing, 1);
  EXPECT_EQ(t.Stored, (long long)inside.size() - 1);
  EXPECT_EQ(t.Total(), (long long)inside.size());
}

// A project naming a shape file that is not there is refused: its tiles cannot be told
// apart.
TEST(ShapedProject, UnreadableShapeRefused) {
  TempDir dir;
  const std::string folder = dir.path();
  std::filesystem::copy(ExtractFilePath(ShapedProject().Path), folder,
                        std::filesystem::copy_options::recursive);
  std::filesystem::remove(folder + "Shaped_area.geojson");
  const Result<CombineProject> load = LoadCombineProject(folder + ShapedProject().Names.ProjectFileName);
  EXPECT_FALSE(load);
}

// Three zooms of one map: 5 and 4 fetched (4 reaching a column further west than 5's
// parents), 3 and 2 scaled down from them.
struct ZoomSet {
  TempDir dir;
  TestProject z5, z4;
  std::string set;
};
const ZoomSet& Zooms() {
  static ZoomSet s;
  static bool made = false;
  if (!made) {
    s.z5 = MakeProject(s.dir.path(), "Trip_z5.vexa", {24, 27, 17, 19}, 5);
    s.z4 = MakeProject(s.dir.path(), "Trip_z4.vexa", {11, 13, 8, 9}, 4);
    s.set = s.dir.file("Trip.vexaset");
    const Result<void> w = WriteProjectSet(s.set, {"Trip_z4.vexa", "Trip_z5.vexa"});
    if (!w) throw std::runtime_error(w.error().Message);
    made = true;
  }
  return s;
}

// Every tile of the projects at its own zoom, byte for byte; the zooms below scaled down.
void CheckZoomTiles(const std::map<TileKey3, std::string>& tiles, const ZoomSet& s) {
  std::map<int, std::set<Place>> levels;
  for (const auto& [key, bytes] : tiles) {
    const auto [z, x, y] = key;
    levels[z].insert({x, y});
    const TestProject* own = z == 5 ? &s.z5 : z == 4 ? &s.z4 : nullptr;
    if (own) {
      EXPECT_EQ(bytes, ReadWholeFile(own->TilePath(x, y))) << z << "/" << x << "/" << y;
    }
  }
  const auto all = [](const TileRange& r) {
    std::set<Place> places;
    for (int x = r.MinX; x <= r.MaxX; ++x)
      for (int y = r.MinY; y <= r.MaxY; ++y) places.insert({x, y});
    return places;
  };
  EXPECT_EQ(levels[5], all(s.z5.Range));
  EXPECT_EQ(levels[4], all(s.z4.Range));
  EXPECT_EQ(levels[3], all({5, 6, 4, 4}));
  EXPECT_EQ(levels[2], all({2, 3, 2, 2}));
  EXPECT_EQ(levels.size(), 4u);
}

// GDAL reads a level through its overview: the pixels of a tile of zoom z (the file's top
// zoom being top), decoded.
std::vector<uint8_t> GdalTile(GDALDataset* ds, int top, int z, int x, int ySouth) {
  double gt[6];
  if (ds->GetGeoTransform(gt) != CE_None) throw std::runtime_error("no geotransform");
  GDALRasterBand* band = ds->GetRasterBand(1);
  GDALDataset* level = ds;
  if (z < top) {
    if (band->GetOverviewCount() < top - z) throw std::runtime_error("too few overviews");
    level = band->GetOverview(top - z - 1)->GetDataset();
  }
  const double scale = double(1 << (top - z));
  const double world = 20037508.342789244, side = 2 * world / double(1 << z);
  const int px = int(std::lround((x * side - world - gt[0]) / (gt[1] * scale)));
  const double north = -world + (ySouth + 1) * side;
  const int py = int(std::lround((gt[3] - north) / (-gt[5] * scale)));
  return ReadRgb(level, px, py, 256, 256);
}

TEST(ProjectSetCombine, MbtilesEveryZoomFromItsOwnProject) {
  const ZoomSet& s = Zooms();
  TempDir out;
  const std::string path = out.file("trip.mbtiles");
  CombineRequest q;
  q.ProjectPath = s.set;
  q.OutputPath = path;
  q.Format = OutputFormat::Mbtiles;
  q.BlankTilePath = BlankPath();
  q.MinZoom = 2;
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  CheckZoomTiles(ReadTiles(path, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles"), s);
  const auto meta = ReadTiles(path, "SELECT 0, 0, 0, value FROM metadata WHERE name = 'minzoom'");
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta.begin()->second, "2");
  // GDAL: the top zoom and the fetched zoom below it, each pixel as the project's tile.
  GdalFile f(path);
  ASSERT_NE(f.ds, nullptr);
  EXPECT_EQ(f.ds->GetRasterBand(1)->GetOverviewCount(), 3);
  EXPECT_LT(MeanAbsDifference(GdalTile(f.ds, 5, 5, 25, 18), DecodedTile(s.z5.TilePath(25, 18))), 0.5);
  // Column 11 at zoom 4 lies west of anything zoom 5 holds.
  EXPECT_LT(MeanAbsDifference(GdalTile(f.ds, 5, 4, 11, 9), DecodedTile(s.z4.TilePath(11, 9))), 0.5);
  EXPECT_LT(MeanAbsDifference(GdalTile(f.ds, 5, 4, 13, 8), DecodedTile(s.z4.TilePath(13, 8))), 0.5);
}

// The header's bounds hold every project's tiles, as the MBTiles' bounds do: a reader that
// keeps to them finds zoom 4's column west of zoom 5's.
TEST(ProjectSetCombine, PmtilesBoundsHoldEveryProject) {
  const ZoomSet& s = Zooms();
  TempDir out;
  CombineRequest q;
  q.ProjectPath = s.set;
  q.BlankTilePath = BlankPath();
  q.MinZoom = 2;
  q.OutputPath = out.file("trip.pmtiles");
  q.Format = OutputFormat::Pmtiles;
  const CombineResult p = RunCombine(q);
  ASSERT_EQ(p.Status, CombineStatus::Done) << p.Message;
  q.OutputPath = out.file("trip.mbtiles");
  q.Format = OutputFormat::Mbtiles;
  const CombineResult m = RunCombine(q);
  ASSERT_EQ(m.Status, CombineStatus::Done) << m.Message;
  const std::string header = ReadWholeFile(out.file("trip.pmtiles")).substr(0, 127);
  const auto degrees = [&](size_t at) {
    int32_t e7;
    std::memcpy(&e7, header.data() + at, 4);  // little-endian, as this machine
    return e7 / 1e7;
  };
  const auto bounds = ReadTiles(out.file("trip.mbtiles"), "SELECT 0, 0, 0, value FROM metadata WHERE name = 'bounds'");
  ASSERT_EQ(bounds.size(), 1u);
  double w, so, e, n;
  ASSERT_EQ(std::sscanf(bounds.begin()->second.c_str(), "%lf,%lf,%lf,%lf", &w, &so, &e, &n), 4);
  EXPECT_NEAR(degrees(102), w, 1e-6);
  EXPECT_NEAR(degrees(106), so, 1e-6);
  EXPECT_NEAR(degrees(110), e, 1e-6);
  EXPECT_NEAR(degrees(114), n, 1e-6);
  EXPECT_NEAR(w, double(TileXToLongitude(11, 4)), 1e-6);  // zoom 4's westmost column
}

TEST(ProjectSetCombine, GeoPackageValidWithEveryZoom) {
  const ZoomSet& s = Zooms();
  TempDir out;
  const std::string path = out.file("trip.gpkg");
  CombineRequest q;
  // Several project files, the lower zoom first: the order given does not matter.
  q.ProjectPath = s.z4.Path;
  q.MoreProjects = {s.z5.Path};
  q.OutputPath = path;
  q.Format = OutputFormat::GeoPackage;
  q.BlankTilePath = BlankPath();
  q.MinZoom = 2;
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  CheckZoomTiles(ReadTiles(path, "SELECT zoom_level, tile_column, (1 << zoom_level) - 1 - tile_row,"
                                 " tile_data FROM Trip_z5"),
                 s);
  const std::string valid = CommandOutput(
      "/usr/bin/python3 -c \"import runpy, sys; sys.argv = ['validate', sys.argv[1]];"
      " runpy.run_module('osgeo_utils.samples.validate_gpkg', run_name='__main__')\" '" + path +
      "' 2>&1; echo exit=$?");
  EXPECT_NE(valid.find("exit=0"), std::string::npos) << valid;
  GdalFile f(path);
  ASSERT_NE(f.ds, nullptr);
  EXPECT_LT(MeanAbsDifference(GdalTile(f.ds, 5, 5, 26, 19), DecodedTile(s.z5.TilePath(26, 19))), 0.5);
  EXPECT_LT(MeanAbsDifference(GdalTile(f.ds, 5, 4, 11, 8), DecodedTile(s.z4.TilePath(11, 8))), 0.5);
}

// A member of a zip file, through GDAL's /vsizip/.
std::string ZipMember(const std::string& zip, const std::string& name) {
  VSILFILE* f = VSIFOpenL(("/vsizip/" + zip + "/" + name).c_str(), "rb");
  if (!f) return {};
  std::string bytes;
  char buf[65536];
  for (size_t n; (n = VSIFReadL(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  VSIFCloseL(f);
  return bytes;
}

// The super-overlay of a set: its single top tile above every project's tiles, each zoom's
// pictures its own project's, every tile reached by following the links from doc.kml.
TEST(ProjectSetCombine, KmzReachesEveryProjectsTiles) {
  const ZoomSet& s = Zooms();
  TempDir out;
  const std::string path = out.file("trip.kmz");
  CombineRequest q;
  q.ProjectPath = s.set;
  q.OutputPath = path;
  q.Format = OutputFormat::Kmz;
  q.BlankTilePath = BlankPath();
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  // Follow the links: hrefs ending in .kml, relative to the linking file's folder.
  std::set<std::string> reached;
  std::vector<std::string> queue{"doc.kml"};
  while (!queue.empty()) {
    const std::string name = queue.back();
    queue.pop_back();
    if (!reached.insert(name).second) continue;
    const std::string kml = ZipMember(path, name);
    ASSERT_FALSE(kml.empty()) << name;
    const std::string folder = name.substr(0, name.rfind('/') + 1);
    for (size_t at = 0; (at = kml.find("<href>", at)) != std::string::npos;) {
      at += 6;
      std::string href = kml.substr(at, kml.find("</href>", at) - at);
      if (href.size() < 4 || href.compare(href.size() - 4, 4, ".kml") != 0) continue;
      std::string base = folder;
      while (href.rfind("../", 0) == 0) {
        href = href.substr(3);
        base = base.substr(0, base.rfind('/', base.size() - 2) + 1);
        if (base.size() == 1) base.clear();
      }
      queue.push_back(base + href);
    }
  }
  for (const TestProject* p : {&s.z5, &s.z4})
    for (int x = p->Range.MinX; x <= p->Range.MaxX; ++x)
      for (int y = p->Range.MinY; y <= p->Range.MaxY; ++y) {
        const std::string tile = std::to_string(p->Zoom) + "/" + std::to_string(x) + "/" + std::to_string(y);
        EXPECT_TRUE(reached.count(tile + ".kml")) << tile;
        EXPECT_EQ(ZipMember(path, tile + ".jpg"), ReadWholeFile(p->TilePath(x, y))) << tile;
      }
}

// A copy of project p in its own folder with the source lines appended.
std::string WithSource(const TempDir& dir, const TestProject& p, const std::string& address,
                       const std::string& format) {
  const std::string folder = dir.path() + p.Names.BaseName + "/";
  std::filesystem::create_directories(folder);
  std::filesystem::copy(ExtractFilePath(p.Path), folder, std::filesystem::copy_options::recursive);
  const std::string path = folder + p.Names.ProjectFileName;
  Append(path, "[SOURCE]\r\nName=\r\nAddress=" + address +
                   "\r\nSubdomains=\r\nUserAgent=\r\nReferer=\r\nFormat=" + format + "\r\n\r\n");
  return path;
}

// Refused before anything is written, each with its message.
TEST(ProjectSetCombine, RefusesWhatIsNotOneMap) {
  const ZoomSet& s = Zooms();
  TempDir dir, out;
  const std::string a = "http://127.0.0.1:8080/a/{z}/{x}/{y}.jpg";
  const std::string b = "http://127.0.0.1:8080/b/{z}/{x}/{y}.jpg";
  struct Case {
    const char* name;
    std::string first, second;
    OutputFormat format;
    std::string message;
  };
  const std::string z5a = WithSource(dir, s.z5, a, "jpg");
  TempDir dir2;
  const std::string z4a = WithSource(dir2, s.z4, a, "jpg");
  TempDir dir3;
  const std::string z4b = WithSource(dir3, s.z4, b, "jpg");
  TempDir dir4;
  const std::string z4png = WithSource(dir4, s.z4, a, "png");
  const Case cases[] = {
      {"sources", z5a, z4b, OutputFormat::Mbtiles, texts::OtherSource(z4b, b, a)},
      {"formats", z5a, z4png, OutputFormat::GeoPackage, texts::OtherFormat(z4png, "png", "jpg")},
      {"same zoom", s.z5.Path, z5a, OutputFormat::Mbtiles, texts::kSameZoomTwice},
      {"picture", z5a, z4a, OutputFormat::GeoTiff, texts::OneProjectOnly("GeoTIFF")},
      {"garmin", z5a, z4a, OutputFormat::KmzGarmin, texts::OneProjectOnly("KMZ (Garmin)")},
  };
  for (const Case& c : cases) {
    CombineRequest q;
    q.ProjectPath = c.first;
    q.MoreProjects = {c.second};
    q.OutputPath = out.file("x" + std::string(FormatExtension(c.format)));
    q.Format = c.format;
    q.BlankTilePath = BlankPath();
    const CombineResult r = RunCombine(q);
    EXPECT_EQ(r.Status, CombineStatus::Failed) << c.name;
    EXPECT_EQ(r.Message, c.message) << c.name;
  }
  // The same source in both: taken.
  CombineRequest q;
  q.ProjectPath = z5a;
  q.MoreProjects = {z4a};
  q.OutputPath = out.file("ok.mbtiles");
  q.Format = OutputFormat::Mbtiles;
  q.BlankTilePath = BlankPath();
  EXPECT_EQ(RunCombine(q).Status, CombineStatus::Done);
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"ok.mbtiles"});
}

// The command line: a set file, or several project files before the output.
TEST(ProjectSetCombine, CommandLineTakesASetAndSeveralProjects) {
  const ZoomSet& s = Zooms();
  TempDir out;
  const std::string fromSet = out.file("a.mbtiles"), fromFiles = out.file("b.sqlitedb");
  std::string said = CommandOutput("'" + CombineProgram() + "' '" + s.set + "' '" + fromSet +
                                   "' --min-zoom 2 2>&1; echo exit=$?");
  ASSERT_NE(said.find("exit=0"), std::string::npos) << said;
  CheckZoomTiles(ReadTiles(fromSet, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles"), s);
  said = CommandOutput("'" + CombineProgram() + "' '" + s.z5.Path + "' '" + s.z4.Path + "' '" +
                       fromFiles + "' --min-zoom 2 2>&1; echo exit=$?");
  ASSERT_NE(said.find("exit=0"), std::string::npos) << said;
  CheckZoomTiles(ReadTiles(fromFiles, "SELECT z, x, (1 << z) - 1 - y, image FROM tiles"), s);
  // A part of several projects: refused as a mistake of the arguments.
  said = CommandOutput("'" + CombineProgram() + "' '" + s.set + "' '" + out.file("c.mbtiles") +
                       "' --columns 24:25 2>&1; echo exit=$?");
  EXPECT_NE(said.find(texts::kPartOfSeveral), std::string::npos) << said;
  EXPECT_NE(said.find("exit=2"), std::string::npos) << said;
  // A picture of a set: refused.
  said = CommandOutput("'" + CombineProgram() + "' '" + s.set + "' '" + out.file("d.tif") +
                       "' 2>&1; echo exit=$?");
  EXPECT_NE(said.find(texts::OneProjectOnly("GeoTIFF")), std::string::npos) << said;
  EXPECT_NE(said.find("exit=1"), std::string::npos) << said;
}

}  // namespace
