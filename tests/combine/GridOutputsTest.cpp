// Projects of grids other than Web Mercator: pictures in the grid's own system with each
// tile where the grid puts it, GeoPackage keeping the grid as its tile matrix set, and the
// outputs that hold Web Mercator only refusing such a project. Everything is read back
// through GDAL; the expected places come from each case's own numbers, not the program's.
#include "CombineFixture.h"

#include "combine/CombineTexts.h"
#include "combine/Combiner.h"
#include "warp/GdalSupport.h"
#include "combine/TileSelection.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"
#include "project/KeptSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gdal_priv.h>
#include <memory>
#include <ogr_spatialref.h>
#include <optional>
#include <sqlite3.h>

using namespace quorvane;

namespace {

// A grid of square tiles whose every level halves the cell of the one above, from one corner.
TileMatrixSet QuadGrid(const std::string& id, const std::string& crs, bool northFirst,
                       bool geographic, double left, double top, double span0, long long columns0,
                       long long rows0, int side, int levels) {
  TileMatrixSet g;
  g.Id = id;
  g.Crs = crs;
  g.NorthFirst = northFirst;
  g.Geographic = geographic;
  for (int i = 0; i < levels; ++i) {
    TileMatrix m;
    m.Id = std::to_string(i);
    m.CellSize = std::ldexp(span0 / side, -i);
    m.Left = left;
    m.Top = top;
    m.TileWidth = m.TileHeight = side;
    m.MatrixWidth = columns0 << i;
    m.MatrixHeight = rows0 << i;
    g.Levels.push_back(m);
  }
  return g;
}

// One synthetic project and what a reader must find: the matrix of its level from its
// top-left corner (easting first), a tile's span and the matrix's size, and the system's
// EPSG code.
struct GridCase {
  const char* name;
  TileMatrixSet grid;
  int level;
  TileRange range;
  int side;
  double left, top, span;
  long long matrixWidth, matrixHeight;
  int epsg;
};

std::vector<GridCase> Cases() {
  // EPSG:4326 named as such is latitude first: the files must still hold longitude first.
  return {
      // East of Web Mercator's last column of the zoom: the grid is twice as wide.
      {"Crs84Quad256", *WellKnownGrid("WorldCRS84Quad"), 2, {3, 5, 1, 2}, 256, -180, 90, 45, 8, 4,
       4326},
      {"Epsg4326Quad512", QuadGrid("LatFirst512", "EPSG:4326", true, true, -180, 90, 180, 2, 1, 512, 6),
       2, {1, 3, 1, 2}, 512, -180, 90, 45, 8, 4, 4326},
      {"Utm51N256", QuadGrid("Utm256", "EPSG:32651", false, false, 200000, 3000000, 262144, 4, 4, 256, 6),
       3, {2, 4, 3, 5}, 256, 200000, 3000000, 32768, 32, 32, 32651},
      {"Utm51N512", QuadGrid("Utm512", "EPSG:32651", false, false, 200000, 3000000, 262144, 4, 4, 512, 6),
       3, {2, 4, 3, 5}, 512, 200000, 3000000, 32768, 32, 32, 32651},
      {"WorldMercator256", *WellKnownGrid("WorldMercatorWGS84Quad"), 3, {2, 4, 3, 5}, 256,
       -20037508.342789244, 20037508.342789244, 20037508.342789244 / 4, 8, 8, 3395},
  };
}

// The projects, made once for the whole program.
struct Made {
  TempDir dir;
  std::vector<TestProject> projects;
  Made() {
    for (const GridCase& c : Cases())
      projects.push_back(MakeGridProject(dir.path(), std::string(c.name) + ".vexa", c.grid, c.level,
                                         c.range, c.side));
  }
};
const TestProject& ProjectOf(size_t i) {
  static const Made made;
  return made.projects.at(i);
}

// The grid as the program reads it from the project file, as its messages name it.
std::string LabelOf(const TestProject& p) {
  const Result<TileMatrixSet> grid = ReadProjectGrid(p.Path);
  return grid ? GridLabel(*grid) : "(" + grid.error().Message + ")";
}

CombineResult RunCombine(const CombineRequest& q) {
  std::atomic<bool> cancel{false};
  return Combine(q, nullptr, cancel);
}

// The expected geotransform: the north-west tile's corner, the span over the side.
std::array<double, 6> Expected(const GridCase& c) {
  const double pixel = c.span / c.side;
  const long long fromTop = c.matrixHeight - 1 - c.range.MaxY;
  return {c.left + c.range.MinX * c.span, pixel, 0, c.top - double(fromTop) * c.span, 0, -pixel};
}

// The mean of each colour over a square of the picture.
Rgb Mean(GDALDataset* ds, int x, int y, int n) {
  const std::vector<uint8_t> rgb = ReadRgb(ds, x, y, n, n);
  double sum[3] = {0, 0, 0};
  for (size_t i = 0; i < rgb.size(); ++i) sum[i % 3] += rgb[i];
  const double count = double(n) * n;
  return {int(std::lround(sum[0] / count)), int(std::lround(sum[1] / count)),
          int(std::lround(sum[2] / count))};
}

// Each tile's two colours where the geotransform says the tile is.
void CheckTilesInPlace(GDALDataset* ds, const GridCase& c) {
  for (int x = c.range.MinX; x <= c.range.MaxX; ++x)
    for (int y = c.range.MinY; y <= c.range.MaxY; ++y) {
      const int px = (x - c.range.MinX) * c.side, py = (c.range.MaxY - y) * c.side;
      const int q = c.side / 4, n = 16;
      for (const bool nw : {true, false}) {
        const Rgb got = Mean(ds, px + (nw ? q : 3 * q) - n / 2, py + (nw ? q : 3 * q) - n / 2, n);
        const Rgb want = GridTileColour(x, y, nw);
        EXPECT_NEAR(got.R, want.R, 12) << "tile " << x << "_" << y << (nw ? " north-west" : "");
        EXPECT_NEAR(got.G, want.G, 12) << "tile " << x << "_" << y << (nw ? " north-west" : "");
        EXPECT_NEAR(got.B, want.B, 12) << "tile " << x << "_" << y << (nw ? " north-west" : "");
      }
    }
}

// The file's system is the case's, and its x is easting: the centre of the north-west pixel
// comes out at the same place in degrees as the expected corner does through EPSG.
void CheckSystem(GDALDataset* ds, const GridCase& c) {
  const OGRSpatialReference* srs = ds->GetSpatialRef();
  ASSERT_NE(srs, nullptr);
  OGRSpatialReference want;
  ASSERT_EQ(want.importFromEPSG(c.epsg), OGRERR_NONE);
  want.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  const char* const sameSystem[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                    "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
  EXPECT_TRUE(srs->IsSame(&want, sameSystem)) << srs->GetName();
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> fromFile(OGRCreateCoordinateTransformation(srs, &wgs84));
  std::unique_ptr<OGRCoordinateTransformation> fromWant(OGRCreateCoordinateTransformation(&want, &wgs84));
  ASSERT_TRUE(fromFile && fromWant);
  double gt[6];
  ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
  const auto e = Expected(c);
  double fx = gt[0] + gt[1] / 2, fy = gt[3] + gt[5] / 2, wx = e[0] + e[1] / 2, wy = e[3] + e[5] / 2;
  ASSERT_TRUE(fromFile->Transform(1, &fx, &fy));
  ASSERT_TRUE(fromWant->Transform(1, &wx, &wy));
  EXPECT_NEAR(fx, wx, 1e-7);
  EXPECT_NEAR(fy, wy, 1e-7);
}

void CheckGeoTransform(GDALDataset* ds, const GridCase& c) {
  double gt[6];
  ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
  const auto e = Expected(c);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(gt[i], e[size_t(i)], 1e-6) << "geotransform " << i;
}

struct PictureCase {
  size_t grid;
  OutputFormat format;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
  *os << Cases().at(c.grid).name << " " << FormatName(c.format);
}

class GridPictures : public ::testing::TestWithParam<PictureCase> {};

// Every picture format and the GeoPackage, read back through GDAL: size, system, corner and
// pixel size, each tile's colours where it belongs.
TEST_P(GridPictures, ReadBackInTheGridsOwnSystem) {
  const GridCase c = Cases().at(GetParam().grid);
  const TestProject& p = ProjectOf(GetParam().grid);
  const OutputFormat f = GetParam().format;
  TempDir out;
  const std::string path = out.file(std::string("out") + FormatExtension(f));
  const CombineResult r = RunCombine(Request(p, path, f));
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  GdalFile file(path);
  ASSERT_NE(file.ds, nullptr) << path;
  EXPECT_EQ(file.ds->GetRasterXSize(), c.range.Columns() * c.side);
  EXPECT_EQ(file.ds->GetRasterYSize(), c.range.Rows() * c.side);
  CheckGeoTransform(file.ds, c);
  CheckSystem(file.ds, c);
  CheckTilesInPlace(file.ds, c);
  if (f == OutputFormat::Jpeg || f == OutputFormat::Png) {
    // The world file names the first pixel's centre; the .prj the system.
    const auto lines = SplitLines(ReadWholeFile(ChangeFileExt(path, f == OutputFormat::Jpeg ? ".jgw" : ".pgw")));
    ASSERT_GE(lines.size(), 6u);
    const auto e = Expected(c);
    EXPECT_NEAR(std::stod(lines[0]), e[1], 1e-9);
    EXPECT_NEAR(std::stod(lines[3]), e[5], 1e-9);
    EXPECT_NEAR(std::stod(lines[4]), e[0] + e[1] / 2, 1e-6);
    EXPECT_NEAR(std::stod(lines[5]), e[3] + e[5] / 2, 1e-6);
    OGRSpatialReference prj, want;
    ASSERT_EQ(prj.SetFromUserInput(ReadWholeFile(ChangeFileExt(path, ".prj")).c_str()), OGRERR_NONE);
    want.importFromEPSG(c.epsg);
    const char* const sameSystem[] = {"CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    EXPECT_TRUE(prj.IsSame(&want, sameSystem));
  }
}

std::vector<PictureCase> PictureCases() {
  std::vector<PictureCase> all;
  for (size_t g = 0; g < Cases().size(); ++g)
    for (OutputFormat f : {OutputFormat::GeoTiff, OutputFormat::Cog, OutputFormat::Jpeg,
                           OutputFormat::Png, OutputFormat::GeoPackage})
      all.push_back({g, f});
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    Grids, GridPictures, ::testing::ValuesIn(PictureCases()), [](const auto& info) {
      std::string format = FormatName(info.param.format);
      return std::string(Cases().at(info.param.grid).name) + "_" + format;
    });

// A column of one statement's answer as a double.
double Number(sqlite3* db, const std::string& sql, int column = 0) {
  sqlite3_stmt* s = nullptr;
  double v = NAN;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    v = sqlite3_column_double(s, column);
  sqlite3_finalize(s);
  return v;
}

// The GeoPackage's own tables hold the grid: its system as an EPSG row, the set's extent the
// level's whole matrix, the level's row as the grid defines it; with --min-zoom the level
// above comes in too, its tiles the parents of the project's.
TEST(GridGeoPackage, KeepsTheGridAsItsTileMatrixSet) {
  for (size_t i = 0; i < Cases().size(); ++i) {
    const GridCase c = Cases()[i];
    SCOPED_TRACE(c.name);
    for (const int minZoom : {c.level, c.level - 1}) {
      SCOPED_TRACE(minZoom);
      TempDir out;
      CombineRequest q = Request(ProjectOf(i), out.file("set.gpkg"), OutputFormat::GeoPackage);
      q.MinZoom = minZoom;
      const CombineResult r = RunCombine(q);
      ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open_v2(q.OutputPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      const std::string table = "'" + std::string(c.name) + "'";
      const std::string srsId = std::to_string(c.epsg);
      EXPECT_EQ(Number(db, "SELECT srs_id FROM gpkg_tile_matrix_set WHERE table_name = " + table), c.epsg);
      EXPECT_EQ(Number(db, "SELECT srs_id FROM gpkg_contents WHERE table_name = " + table), c.epsg);
      EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM gpkg_spatial_ref_sys WHERE srs_id = " + srsId +
                               " AND organization = 'EPSG' AND organization_coordsys_id = " + srsId +
                               " AND definition LIKE '%" + (c.epsg == 4326 ? "GEOGCS" : "PROJCS") + "%'"),
                1);
      const std::string set = "SELECT min_x, min_y, max_x, max_y FROM gpkg_tile_matrix_set WHERE table_name = " + table;
      EXPECT_NEAR(Number(db, set, 0), c.left, 1e-6);
      EXPECT_NEAR(Number(db, set, 1), c.top - double(c.matrixHeight) * c.span, 1e-6);
      EXPECT_NEAR(Number(db, set, 2), c.left + double(c.matrixWidth) * c.span, 1e-6);
      EXPECT_NEAR(Number(db, set, 3), c.top, 1e-6);
      EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM gpkg_tile_matrix WHERE table_name = " + table),
                c.level - minZoom + 1);
      for (int z = minZoom; z <= c.level; ++z) {
        const int shift = c.level - z;
        const std::string level = "SELECT matrix_width, matrix_height, tile_width, tile_height, pixel_x_size,"
                                  " pixel_y_size FROM gpkg_tile_matrix WHERE table_name = " + table +
                                  " AND zoom_level = " + std::to_string(z);
        EXPECT_EQ(Number(db, level, 0), double(c.matrixWidth >> shift));
        EXPECT_EQ(Number(db, level, 1), double(c.matrixHeight >> shift));
        EXPECT_EQ(Number(db, level, 2), c.side);
        EXPECT_EQ(Number(db, level, 3), c.side);
        EXPECT_NEAR(Number(db, level, 4), std::ldexp(c.span, shift) / c.side, 1e-9);
        EXPECT_NEAR(Number(db, level, 5), std::ldexp(c.span, shift) / c.side, 1e-9);
      }
      // The tiles, rows from the top of their level's matrix.
      const std::string tiles = "SELECT MIN(tile_column), MAX(tile_column), MIN(tile_row), MAX(tile_row), COUNT(*)"
                                " FROM \"" + std::string(c.name) + "\" WHERE zoom_level = ";
      const std::string top = tiles + std::to_string(c.level);
      EXPECT_EQ(Number(db, top, 0), c.range.MinX);
      EXPECT_EQ(Number(db, top, 1), c.range.MaxX);
      EXPECT_EQ(Number(db, top, 2), double(c.matrixHeight - 1 - c.range.MaxY));
      EXPECT_EQ(Number(db, top, 3), double(c.matrixHeight - 1 - c.range.MinY));
      EXPECT_EQ(Number(db, top, 4), double(c.range.Count()));
      if (minZoom < c.level) {
        const std::string parents = tiles + std::to_string(minZoom);
        EXPECT_EQ(Number(db, parents, 0), c.range.MinX / 2);
        EXPECT_EQ(Number(db, parents, 1), c.range.MaxX / 2);
        EXPECT_EQ(Number(db, parents, 2), double((c.matrixHeight - 1 - c.range.MaxY) / 2));
        EXPECT_EQ(Number(db, parents, 3), double((c.matrixHeight - 1 - c.range.MinY) / 2));
      }
      sqlite3_close(db);
      // GDAL takes it as the grid: the project's level in full, the one above an overview.
      GdalFile file(q.OutputPath);
      ASSERT_NE(file.ds, nullptr);
      CheckGeoTransform(file.ds, c);
      EXPECT_EQ(file.ds->GetRasterBand(1)->GetOverviewCount(), c.level - minZoom);
    }
  }
}

// A GeoPackage set keeps one corner, and a level made from the one above needs twice its
// cell: levels that are not are refused, with the lowest zoom that can be written.
TEST(GridGeoPackage, RefusesLevelsThatCannotShareTheSet) {
  TempDir dir;
  TileMatrixSet grid = QuadGrid("Odd", "EPSG:32651", false, false, 200000, 3000000, 262144, 4, 4, 256, 4);
  grid.Levels[1].CellSize = 300;  // not half of level 0's 1024
  grid.Levels[0].Left = 100000;   // another corner than the others'
  const TestProject p = MakeGridProject(dir.path(), "Odd.vexa", grid, 3, {2, 3, 2, 3}, 256);
  const struct {
    int minZoom;
    std::string refusal;
  } cases[] = {{3, ""}, {2, ""}, {1, texts::LevelsApart(1)}, {0, texts::LevelsApart(1)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minZoom);
    TempDir out;
    CombineRequest q = Request(p, out.file("odd.gpkg"), OutputFormat::GeoPackage);
    q.MinZoom = c.minZoom;
    const CombineResult r = RunCombine(q);
    EXPECT_EQ(r.Status, c.refusal.empty() ? CombineStatus::Done : CombineStatus::Failed) << r.Message;
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.Message, c.refusal);
    }
    EXPECT_EQ(Entries(out.path()).empty(), !c.refusal.empty());
  }
  // A level of its own project need not be half the one above: the set then says, by the
  // extension for other zoom intervals, that its levels are no quadtree.
  const TestProject low = MakeGridProject(dir.path(), "OddLow.vexa", grid, 1, {1, 2, 1, 2}, 256);
  TempDir out;
  for (const bool withLow : {false, true}) {
    CombineRequest q = Request(p, out.file(withLow ? "low.gpkg" : "two.gpkg"), OutputFormat::GeoPackage);
    q.MinZoom = withLow ? 1 : 2;
    if (withLow) q.MoreProjects = {low.Path};
    const CombineResult r = RunCombine(q);
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(q.OutputPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // GDAL makes no extensions table of its own here.
    const bool table = Number(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'gpkg_extensions'") == 1;
    const double extension = table ? Number(db, "SELECT COUNT(*) FROM gpkg_extensions WHERE"
                                                " table_name = 'Odd' AND extension_name = 'gpkg_zoom_other'")
                                   : 0;
    EXPECT_EQ(extension, withLow ? 1 : 0);
    EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM gpkg_tile_matrix WHERE zoom_level = 1"), withLow ? 1 : 0);
    if (withLow) {
      EXPECT_NEAR(Number(db, "SELECT pixel_x_size FROM gpkg_tile_matrix WHERE zoom_level = 1"), 300, 1e-9);
    }
    sqlite3_close(db);
    GdalFile f(q.OutputPath);
    ASSERT_NE(f.ds, nullptr);
    double gt[6];
    ASSERT_EQ(f.ds->GetGeoTransform(gt), CE_None);
    EXPECT_NEAR(gt[1], 128, 1e-9);
  }
}

// The KMZ outputs refuse the project with the grid named, and write nothing (the other
// Web Mercator tile sets warp it: WarpedTileSetsTest).
TEST(GridRefusals, WebMercatorOnlyFormatsWriteNothing) {
  for (size_t i : {size_t(0), size_t(3)}) {
    const GridCase c = Cases()[i];
    for (OutputFormat f : {OutputFormat::Kmz, OutputFormat::KmzGarmin}) {
      SCOPED_TRACE(std::string(c.name) + " " + FormatName(f));
      TempDir out;
      const CombineResult r = RunCombine(Request(ProjectOf(i), out.file(std::string("set") + FormatExtension(f)), f));
      EXPECT_EQ(r.Status, CombineStatus::Failed);
      EXPECT_EQ(r.Message, texts::WebMercatorOnly(FormatName(f), LabelOf(ProjectOf(i))));
      EXPECT_TRUE(Entries(out.path()).empty());
      EXPECT_FALSE(TakesAnyGrid(f));
    }
  }
}

// The command line says the same, on stderr with exit code 1, and leaves nothing.
TEST(GridRefusals, CommandLineSaysWhy) {
  const TestProject& p = ProjectOf(2);
  for (const char* name : {"set.kmz"}) {
    TempDir out;
    const std::string command = CombineProgram() + " '" + p.Path + "' '" + out.file(name) + "'";
    const std::string said = CommandOutput("(" + command + ") 2>&1; echo \"exit $?\"");
    const OutputFormat f = FormatOfPath(name);
    EXPECT_NE(said.find("combine: " + texts::WebMercatorOnly(FormatName(f), LabelOf(p))),
              std::string::npos) << said;
    EXPECT_NE(said.find("exit 1"), std::string::npos) << said;
    EXPECT_TRUE(Entries(out.path()).empty());
  }
}

// --area on the command line names degrees: in a UTM grid they take the tiles of the grid
// whose squares the rectangle reaches, here the one around the middle tile's centre.
TEST(GridSelection, CommandLineAreaTakesTheGridsTiles) {
  const GridCase c = Cases()[3];
  const TestProject& p = ProjectOf(3);
  OGRSpatialReference grid, wgs84;
  grid.importFromEPSG(c.epsg);
  grid.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  wgs84.importFromEPSG(4326);
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> toDegrees(OGRCreateCoordinateTransformation(&grid, &wgs84));
  ASSERT_TRUE(toDegrees);
  const int x = c.range.MinX + 1, y = c.range.MinY + 1;
  double west = c.left + (x + 0.3) * c.span, east = c.left + (x + 0.7) * c.span;
  double south = c.top - double(c.matrixHeight - y) * c.span + 0.3 * c.span, north = south + 0.4 * c.span;
  ASSERT_TRUE(toDegrees->Transform(1, &west, &south));
  ASSERT_TRUE(toDegrees->Transform(1, &east, &north));
  TempDir out;
  char area[160];
  std::snprintf(area, sizeof area, "%.8f,%.8f,%.8f,%.8f", west, east, north, south);
  const std::string said = CommandOutput(CombineProgram() + " '" + p.Path + "' '" + out.file("one.tif") +
                                         "' --area " + area);
  GdalFile f(out.file("one.tif"));
  ASSERT_NE(f.ds, nullptr) << said;
  EXPECT_EQ(f.ds->GetRasterXSize(), c.side);
  EXPECT_EQ(f.ds->GetRasterYSize(), c.side);
  double gt[6];
  ASSERT_EQ(f.ds->GetGeoTransform(gt), CE_None);
  EXPECT_NEAR(gt[0], c.left + x * c.span, 1e-6);
  EXPECT_NEAR(gt[3], c.top - double(c.matrixHeight - 1 - y) * c.span, 1e-6);
  const Rgb got = Mean(f.ds, c.side * 3 / 4 - 8, c.side * 3 / 4 - 8, 16), want = GridTileColour(x, y, false);
  EXPECT_NEAR(got.R, want.R, 12);
  EXPECT_NEAR(got.G, want.G, 12);
}

// OziExplorer's .map where it can say the grid (longitude and latitude, a UTM zone on WGS
// 84): GDAL's reader of it puts the picture where the GeoTIFF is, within a tenth of a pixel.
TEST(GridOziMap, SaysLatitudeLongitudeAndUtmZones) {
  const struct {
    size_t grid;
    const char* projection;
  } cases[] = {{0, "Map Projection,Latitude/Longitude,"},
               {1, "Map Projection,Latitude/Longitude,"},
               {2, "Map Projection,(UTM) Universal Transverse Mercator,"},
               {3, "Map Projection,(UTM) Universal Transverse Mercator,"},
               {4, "Map Projection,Mercator,"}};
  for (const auto& k : cases) {
    const GridCase c = Cases()[k.grid];
    SCOPED_TRACE(c.name);
    TempDir out;
    CombineRequest q = Request(ProjectOf(k.grid), out.file("ozi.tif"), OutputFormat::GeoTiff);
    q.OziMap = true;
    const CombineResult r = RunCombine(q);
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    const std::string text = ReadWholeFile(out.file("ozi.map"));
    EXPECT_NE(text.find(k.projection), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nWGS 84,WGS 84,"), std::string::npos);
    // A UTM map's points carry their zone and metres too.
    EXPECT_EQ(text.find(", grid,  51,") != std::string::npos, c.epsg == 32651) << text;
    GdalFile map(out.file("ozi.map"));
    ASSERT_NE(map.ds, nullptr);
    EXPECT_STREQ(map.ds->GetDriver()->GetDescription(), "MAP");
    double gt[6];
    ASSERT_EQ(map.ds->GetGeoTransform(gt), CE_None);
    const auto e = Expected(c);
    const double tenth = e[1] / 10;
    EXPECT_NEAR(gt[0], e[0], tenth);
    EXPECT_NEAR(gt[3], e[3], tenth);
    EXPECT_NEAR(gt[1], e[1], e[1] * 1e-4);
    EXPECT_NEAR(gt[5], e[5], e[1] * 1e-4);
    EXPECT_NEAR(gt[2], 0, 1e-6);
    EXPECT_NEAR(gt[4], 0, 1e-6);
    ASSERT_NE(map.ds->GetSpatialRef(), nullptr);
    OGRSpatialReference want;
    want.importFromEPSG(c.epsg);
    const char* const sameSystem[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                      "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    EXPECT_TRUE(map.ds->GetSpatialRef()->IsSame(&want, sameSystem));
  }
}

// Where it cannot (Taiwan's TM2 on TWD97, Swiss LV95), the combine is refused whole: no
// picture, no .map.
TEST(GridOziMap, RefusesWhatItCannotSay) {
  TempDir dir;
  // Each grid's tiles lie where its system is meant for (Taiwan, around Switzerland).
  const struct {
    const char* crs;
    double left, top;
  } grids[] = {{"EPSG:3826", 0, 3000000}, {"EPSG:2056", 2420000, 2300000}};
  for (const auto& [crs, left, top] : grids) {
    SCOPED_TRACE(crs);
    const TileMatrixSet grid = QuadGrid("", crs, false, false, left, top, 262144, 4, 4, 256, 4);
    const std::string name = std::string("Tm") + (crs + 5);
    const TestProject p = MakeGridProject(dir.path(), name + ".vexa", grid, 2, {1, 2, 1, 2}, 256);
    TempDir out;
    for (OutputFormat f : {OutputFormat::GeoTiff, OutputFormat::Png}) {
      CombineRequest q = Request(p, out.file(std::string("ozi") + FormatExtension(f)), f);
      q.OziMap = true;
      const CombineResult r = RunCombine(q);
      EXPECT_EQ(r.Status, CombineStatus::Failed);
      EXPECT_EQ(r.Message, texts::OziCannotSay(LabelOf(p)));
      EXPECT_TRUE(Entries(out.path()).empty());
      // Without the .map the picture is made.
      q.OziMap = false;
      EXPECT_EQ(RunCombine(q).Status, CombineStatus::Done);
      std::filesystem::remove_all(out.path());
      std::filesystem::create_directory(out.path());
    }
  }
}

// A part named in degrees takes the tiles whose squares in the grid the rectangle's outline
// reaches: here a small rectangle around one tile's centre (found through EPSG, not the
// program), and one across two tiles' shared edge.
TEST(GridSelection, DegreesChooseTheGridsTiles) {
  for (size_t i = 0; i < Cases().size(); ++i) {
    const GridCase c = Cases()[i];
    SCOPED_TRACE(c.name);
    OGRSpatialReference grid, wgs84;
    grid.importFromEPSG(c.epsg);
    grid.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    wgs84.importFromEPSG(4326);
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toDegrees(OGRCreateCoordinateTransformation(&grid, &wgs84));
    ASSERT_TRUE(toDegrees);
    const auto place = [&](double column, double rowFromSouth) {
      double x = c.left + column * c.span;
      double y = c.top - double(c.matrixHeight) * c.span + rowFromSouth * c.span;
      EXPECT_TRUE(toDegrees->Transform(1, &x, &y));
      return std::pair<double, double>{x, y};
    };
    // Places in tiles from the project's south-west tile (0, 0); each case's tiles the same.
    const struct {
      double column0, row0, column1, row1;  // the rectangle's corners
      std::optional<TileRange> want;        // from the project's south-west tile too
    } parts[] = {
        {1.4, 1.4, 1.6, 1.6, TileRange{1, 1, 1, 1}},
        {0.9, 0.4, 1.1, 0.6, TileRange{0, 1, 0, 0}},
        {1.8, 0.8, 2.9, 1.2, TileRange{1, 2, 0, 1}},
        {-1.5, -1.5, -0.5, -0.5, std::nullopt},  // south-west of the project
        {1.5, -0.8, 4.5, -0.2, std::nullopt},    // south of it
    };
    for (const auto& part : parts) {
      const double dx = c.range.MinX, dy = c.range.MinY;
      const auto sw = place(part.column0 + dx, part.row0 + dy), ne = place(part.column1 + dx, part.row1 + dy);
      const auto got = SelectDegrees(c.grid, c.range, c.level, sw.first, ne.first, ne.second, sw.second);
      ASSERT_EQ(got.has_value(), part.want.has_value()) << part.column0 << " " << part.row0;
      if (!got) continue;
      EXPECT_EQ(got->MinX, part.want->MinX + c.range.MinX);
      EXPECT_EQ(got->MaxX, part.want->MaxX + c.range.MinX);
      EXPECT_EQ(got->MinY, part.want->MinY + c.range.MinY);
      EXPECT_EQ(got->MaxY, part.want->MaxY + c.range.MinY);
    }
  }
}

}  // namespace

namespace {

// Two projects of one geographic grid at levels 1 and 2 go into one GeoPackage, each level
// from its own tiles, the contents reaching over both; projects of two grids are refused.
TEST(GridSets, OneGridPerSetEveryLevelFromItsOwnProject) {
  TempDir dir, out;
  const TileMatrixSet crs84 = *WellKnownGrid("WorldCRS84Quad");
  const TestProject top = MakeGridProject(dir.path(), "Top.vexa", crs84, 2, {3, 5, 1, 2}, 256);
  // Level 1 (4 x 2 tiles of 90 degrees) reaching west of the top one: -180 to 0.
  const TestProject low = MakeGridProject(dir.path(), "Low.vexa", crs84, 1, {0, 1, 0, 1}, 256);
  CombineRequest q = Request(top, out.file("set.gpkg"), OutputFormat::GeoPackage);
  q.MoreProjects = {low.Path};
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(q.OutputPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM gpkg_tile_matrix WHERE table_name = 'Top'"), 2);
  EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM \"Top\" WHERE zoom_level = 2"), 6);
  EXPECT_EQ(Number(db, "SELECT COUNT(*) FROM \"Top\" WHERE zoom_level = 1"), 4);
  // Level 1's rows from the top of its 2-row matrix: the project's rows 0..1 are rows 1..0.
  EXPECT_EQ(Number(db, "SELECT MIN(tile_row) FROM \"Top\" WHERE zoom_level = 1"), 0);
  EXPECT_EQ(Number(db, "SELECT MAX(tile_row) FROM \"Top\" WHERE zoom_level = 1"), 1);
  const std::string box = "SELECT min_x, min_y, max_x, max_y FROM gpkg_contents WHERE table_name = 'Top'";
  EXPECT_NEAR(Number(db, box, 0), -180, 1e-9);
  EXPECT_NEAR(Number(db, box, 1), -90, 1e-9);
  EXPECT_NEAR(Number(db, box, 2), 90, 1e-9);
  EXPECT_NEAR(Number(db, box, 3), 90, 1e-9);
  sqlite3_close(db);

  const TestProject other = MakeGridProject(dir.path(), "Other.vexa",
                                            QuadGrid("Utm256", "EPSG:32651", false, false, 200000,
                                                     3000000, 262144, 4, 4, 256, 6),
                                            1, {0, 1, 0, 1}, 256);
  q.MoreProjects = {other.Path};
  q.OutputPath = out.file("mixed.gpkg");
  const CombineResult mixed = RunCombine(q);
  EXPECT_EQ(mixed.Status, CombineStatus::Failed);
  EXPECT_EQ(mixed.Message, texts::OtherGrid(other.Path, LabelOf(other), LabelOf(top)));
  EXPECT_FALSE(std::filesystem::exists(q.OutputPath));
}

}  // namespace
