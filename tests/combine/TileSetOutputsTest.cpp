// The outputs for other programs (GeoPackage, COG, KMZ, the phone apps' SQLite layouts) read
// back by readers of their own: GDAL, GDAL's COG validator, Python's sqlite3, zipfile and
// XML parser.
#include "CombineFixture.h"
#include "SmallFileSystem.h"

#include "combine/CombineTexts.h"
#include "combine/Combiner.h"
#include "platform/TextFile.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gdal_priv.h>
#include <map>
#include <ogr_spatialref.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace quorvane;

namespace {

// Real tiles with 25_18 missing and 26_19 blank.
const TestProject& Project() {
  static TempDir dir;
  static const TestProject p =
      MakeProject(dir.path(), "Sets.vexa", {24, 27, 17, 19}, 5, {{25, 18}}, {{26, 19}});
  return p;
}

bool Hole(int x, int y) { return (x == 25 && y == 18) || (x == 26 && y == 19); }

CombineResult RunCombine(const CombineRequest& q) {
  std::atomic<bool> cancel{false};
  return Combine(q, nullptr, cancel);
}

struct PythonRun {
  int code = -1;
  std::string out;
};

// Debian's Python (where python3-gdal is) with a script and its arguments; its stdout.
PythonRun Python(const std::string& script, const std::vector<std::string>& args) {
  TempDir dir;
  WriteWholeFile(dir.file("reader.py"), script);
  std::string command = "/usr/bin/python3 " + dir.file("reader.py");
  for (const auto& a : args) command += " '" + a + "'";
  command += " 2>&1";
  PythonRun r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  const int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

std::string Md5(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

// Tile edges in degrees, computed here: rows counted from the south.
double Lon(long long x, int z) { return double(x) / double(1LL << z) * 360.0 - 180.0; }
double Lat(long long ySouth, int z) {
  const double n = double(1LL << z), north = n - double(ySouth);  // row from the north
  return std::atan(std::sinh(M_PI * (1 - 2 * north / n))) * 180.0 / M_PI;
}

// Python's sqlite3 on the two phone layouts: one line "x yFromNorth z md5" per tile and
// "info k=v ...".
const char* const kSqliteReader = R"(
import hashlib, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for x, y, z, s, image in db.execute('SELECT x, y, z, s, image FROM tiles'):
    print('tile', x, y, z, s, hashlib.md5(image).hexdigest())
cur = db.execute('SELECT * FROM info')
names = [d[0] for d in cur.description]
for row in cur:
    print('info', ' '.join('%s=%s' % (n, v) for n, v in zip(names, row)))
)";

struct SqliteCase {
  const char* name;
  OutputFormat format;
  int minZoomBelow;  // levels below the project's
};
void PrintTo(const SqliteCase& c, std::ostream* os) { *os << c.name; }

class PhoneSqlite : public ::testing::TestWithParam<SqliteCase> {};

// OsmAnd: z is the zoom; RMaps/Locus: z is 17 - zoom. Both count rows from the north.
TEST_P(PhoneSqlite, TilesAsTheyAreUnderTheLayoutsNumbers) {
  const SqliteCase& c = GetParam();
  const TestProject& p = Project();
  TempDir out;
  const std::string path = out.file("set.sqlitedb");
  CombineRequest q = Request(p, path, c.format);
  if (c.minZoomBelow > 0) q.MinZoom = p.Zoom - c.minZoomBelow;
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"set.sqlitedb"});

  const PythonRun read = Python(kSqliteReader, {path});
  ASSERT_EQ(read.code, 0) << read.out;
  const bool rmaps = c.format == OutputFormat::RmapsSqlite;
  const auto zoomOf = [&](int z) { return rmaps ? 17 - z : z; };
  std::map<std::string, std::string> info;
  std::set<std::pair<int, int>> top;
  std::map<int, int> perLevel;
  for (const auto& line : SplitLines(read.out)) {
    const auto w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "info") {
      for (size_t i = 1; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        info[w[i].substr(0, eq)] = w[i].substr(eq + 1);
      }
      continue;
    }
    ASSERT_EQ(w.size(), 6u) << line;
    const int x = std::stoi(w[1]), yNorth = std::stoi(w[2]), zoom = zoomOf(std::stoi(w[3]));
    EXPECT_EQ(w[4], "0");
    ++perLevel[zoom];
    if (zoom != p.Zoom) continue;
    const int y = (1 << zoom) - 1 - yNorth;
    EXPECT_FALSE(Hole(x, y)) << x << "_" << y << " should not be in the set";
    EXPECT_EQ(w[5], Md5(ReadWholeFile(p.TilePath(x, y)))) << x << "_" << y << " differs";
    top.insert({x, y});
  }
  EXPECT_EQ(top.size(), 12u - 2u);
  EXPECT_EQ(perLevel.size(), size_t(1 + c.minZoomBelow));
  // 24..27 x 17..19 halved: 12..13 x 8..9, then 6 x 4.
  if (c.minZoomBelow >= 1) {
    EXPECT_EQ(perLevel[p.Zoom - 1], 4);
  }
  if (c.minZoomBelow >= 2) {
    EXPECT_EQ(perLevel[p.Zoom - 2], 1);
  }
  const int low = p.Zoom - c.minZoomBelow;
  if (rmaps) {
    // The stored z numbers: the smallest is the project's zoom.
    EXPECT_EQ(info["minzoom"], std::to_string(17 - p.Zoom));
    EXPECT_EQ(info["maxzoom"], std::to_string(17 - low));
  } else {
    EXPECT_EQ(info["minzoom"], std::to_string(low));
    EXPECT_EQ(info["maxzoom"], std::to_string(p.Zoom));
    EXPECT_EQ(info["tilenumbering"], "");
    EXPECT_EQ(info["inverted_y"], "0");
    EXPECT_EQ(info["ellipsoid"], "0");
    EXPECT_EQ(info["tilesize"], "256");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PhoneSqlite,
    ::testing::Values(SqliteCase{"OsmAnd", OutputFormat::OsmandSqlite, 0},
                      SqliteCase{"OsmAndLowerLevels", OutputFormat::OsmandSqlite, 2},
                      SqliteCase{"RMaps", OutputFormat::RmapsSqlite, 0},
                      SqliteCase{"RMapsLowerLevels", OutputFormat::RmapsSqlite, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The place of a picture GDAL reads: EPSG:3857, the zoom's pixel, the corners on the list
// file's edges.
void CheckPlace(GDALDataset* ds, const TestProject& p) {
  const OGRSpatialReference* srs = ds->GetSpatialRef();
  ASSERT_NE(srs, nullptr);
  EXPECT_STREQ(srs->GetAuthorityCode(nullptr), "3857");
  ASSERT_EQ(ds->GetRasterXSize(), p.Range.Columns() * 256);
  ASSERT_EQ(ds->GetRasterYSize(), p.Range.Rows() * 256);
  double gt[6];
  ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
  const double pixel = 2 * M_PI * 6378137.0 / (256.0 * (1 << p.Zoom));
  EXPECT_NEAR(gt[1], pixel, pixel * 1e-9);
  const ListEdges nw = EdgesFromList(p.Names.ListPath(), p.Range.MinX, p.Range.MaxY);
  EXPECT_NEAR(gt[0], MetresX(nw.West), 1e-3);
  EXPECT_NEAR(gt[3], MetresY(nw.North), 1e-3);
}

// Each tile at its place within tolerance (0: the very pixels of the tile); holes clear.
void CheckTiles(GDALDataset* ds, const TestProject& p, double tolerance) {
  for (int x = p.Range.MinX; x <= p.Range.MaxX; ++x)
    for (int y = p.Range.MinY; y <= p.Range.MaxY; ++y) {
      const int px = (x - p.Range.MinX) * 256, py = (p.Range.MaxY - y) * 256;
      const auto mask = ReadMask(ds, px, py, 256, 256);
      const long opaque = std::count(mask.begin(), mask.end(), 255);
      if (Hole(x, y)) {
        EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), long(mask.size())) << x << "_" << y;
        continue;
      }
      EXPECT_EQ(opaque, long(mask.size())) << x << "_" << y;
      EXPECT_LE(MeanAbsDifference(ReadRgb(ds, px, py, 256, 256), DecodedTile(p.TilePath(x, y))),
                tolerance)
          << x << "_" << y;
    }
}

const char* const kGpkgTiles = R"(
import hashlib, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
table, = db.execute("SELECT table_name FROM gpkg_contents WHERE data_type = 'tiles'").fetchone()
print('srs', db.execute('SELECT srs_id FROM gpkg_tile_matrix_set').fetchone()[0])
for z, w, h, tw in db.execute('SELECT zoom_level, matrix_width, matrix_height, tile_width FROM gpkg_tile_matrix'):
    print('matrix', z, w, h, tw)
for z, x, y, data in db.execute('SELECT zoom_level, tile_column, tile_row, tile_data FROM "%s"' % table):
    print('tile', z, x, y, hashlib.md5(data).hexdigest())
)";

// GDAL reads the GeoPackage in its place with the very pixels of the tiles (they are the
// tiles' own bytes, as Python's sqlite3 sees); lower levels on request.
TEST(GeoPackage, TilesCopiedIntoTheGoogleMapsMatrixSet) {
  const TestProject& p = Project();
  TempDir out;
  const std::string path = out.file("map.gpkg");
  CombineRequest q = Request(p, path, OutputFormat::GeoPackage);
  q.MinZoom = p.Zoom - 1;
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"map.gpkg"});
  {
    GdalFile f(path);
    ASSERT_NE(f.ds, nullptr);
    EXPECT_STREQ(f.ds->GetDriver()->GetDescription(), "GPKG");
    EXPECT_EQ(f.ds->GetRasterCount(), 4);
    CheckPlace(f.ds, p);
    CheckTiles(f.ds, p, 0);
    EXPECT_EQ(f.ds->GetRasterBand(1)->GetOverviewCount(), 1);
  }
  const PythonRun read = Python(kGpkgTiles, {path});
  ASSERT_EQ(read.code, 0) << read.out;
  int tiles = 0, parents = 0;
  bool srs = false;
  for (const auto& line : SplitLines(read.out)) {
    const auto w = Words(line);
    if (w.empty()) continue;
    if (w[0] == "srs") srs = w[1] == "3857";
    if (w[0] == "matrix") {
      EXPECT_EQ(w[2], std::to_string(1 << std::stoi(w[1])));  // the whole world at each level
      EXPECT_EQ(w[4], "256");
    }
    if (w[0] != "tile") continue;
    const int z = std::stoi(w[1]), x = std::stoi(w[2]), y = (1 << z) - 1 - std::stoi(w[3]);
    if (z == p.Zoom - 1) {
      ++parents;
      continue;
    }
    ASSERT_EQ(z, p.Zoom) << line;
    EXPECT_FALSE(Hole(x, y)) << x << "_" << y;
    EXPECT_EQ(w[4], Md5(ReadWholeFile(p.TilePath(x, y)))) << x << "_" << y;
    ++tiles;
  }
  EXPECT_TRUE(srs);
  EXPECT_EQ(tiles, 10);
  EXPECT_EQ(parents, 4);
}

// One tile of the shared project copied into a project of its own under name, with the
// project file written by hand (a name a job would not make, such as a control character).
std::string OneTileProject(const TempDir& dir, const std::string& name) {
  const std::string path = dir.file(name + ".vexa");
  WriteWholeFile(path, "[Zoom]\r\nZoom=5\r\n[XY]\r\nMinX=24\r\nMinY=17\r\nMaxX=24\r\nMaxY=17\r\n");
  std::filesystem::create_directory(dir.file(name));
  WriteWholeFile(dir.file(name + "/24_17.jpg"), ReadWholeFile(Project().TilePath(24, 17)));
  return path;
}

// Project names that are legal file names but those of GeoPackage's or SQLite's own tables,
// or hold quotes: the GeoPackage is made, and GDAL reads the tile back.
TEST(GeoPackage, ProjectNamesOfTheDatabasesOwnTables) {
  for (const char* name : {"gpkg_contents", "sqlite_master", "GPKG_tile_matrix", "rtree_x",
                           "it's \"ours\""}) {
    SCOPED_TRACE(name);
    TempDir dir, out;
    CombineRequest q;
    q.ProjectPath = OneTileProject(dir, name);
    q.OutputPath = out.file("map.gpkg");
    q.Format = OutputFormat::GeoPackage;
    q.BlankTilePath = BlankPath();
    const CombineResult r = RunCombine(q);
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message.substr(0, 300);
    GdalFile f(q.OutputPath);
    ASSERT_NE(f.ds, nullptr);
    ASSERT_EQ(f.ds->GetRasterXSize(), 256);
    EXPECT_LE(MeanAbsDifference(ReadRgb(f.ds, 0, 0, 256, 256),
                                DecodedTile(Project().TilePath(24, 17))), 1.0);
  }
}

// The lower levels of the super-overlay are clear outside the project and where a tile is
// missing or blank (PNG with alpha), so that no white frame shows around the project; the
// project's own tiles stay as they are (checked by SuperOverlayOnTheTileEdges).
TEST(Kmz, LowerLevelsClearWhereNoTileShows) {
  const TestProject& p = Project();
  TempDir out;
  const std::string path = out.file("map.kmz");
  const CombineResult r = RunCombine(Request(p, path, OutputFormat::Kmz));
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  // "pic NAME BANDS NW NE SW SE": the share of clear pixels in each quarter (0 without an
  // alpha band), through GDAL reading the member in the archive.
  const PythonRun read = Python(R"(
import sys, zipfile
from osgeo import gdal
for name in zipfile.ZipFile(sys.argv[1]).namelist():
    if name.endswith('.kml'): continue
    ds = gdal.Open('/vsizip/' + sys.argv[1] + '/' + name)
    w, h = ds.RasterXSize, ds.RasterYSize
    shares = []
    for qx, qy in ((0, 0), (1, 0), (0, 1), (1, 1)):
        if ds.RasterCount < 4:
            shares.append(0.0)
            continue
        a = ds.GetRasterBand(4).ReadRaster(qx * w // 2, qy * h // 2, w // 2, h // 2)
        shares.append(sum(1 for v in a if v == 0) / len(a))
    print('pic', name, ds.RasterCount, *['%.3f' % v for v in shares])
)",
                                {path});
  ASSERT_EQ(read.code, 0) << read.out;
  std::map<std::string, std::vector<std::string>> pics;
  for (const auto& line : SplitLines(read.out)) {
    const auto w = Words(line);
    if (w.size() == 7 && w[0] == "pic") pics[w[1]] = {w.begin() + 2, w.end()};
  }
  // Zoom 4 from 24..27 x 17..19 at zoom 5 (rows from the south, north up in a picture):
  // row 16 is outside the project, 25_18 missing and 26_19 blank.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"4/12/8.png", {"4", "0.000", "0.000", "1.000", "1.000"}},
      {"4/13/8.png", {"4", "0.000", "0.000", "1.000", "1.000"}},
      {"4/12/9.png", {"4", "0.000", "0.000", "0.000", "1.000"}},
      {"4/13/9.png", {"4", "1.000", "0.000", "0.000", "0.000"}},
  };
  for (const auto& [name, want] : expected) EXPECT_EQ(pics[name], want) << name;
  // Zoom 3 holds all of it: its south-west and south-east quarters are half clear.
  ASSERT_EQ(pics["3/6/4.png"].size(), 5u) << read.out;
  EXPECT_EQ(pics["3/6/4.png"][3], "0.500");
  // The project's tiles: JPEG as they were.
  EXPECT_EQ(pics["5/24/17.jpg"], (std::vector<std::string>{"3", "0.000", "0.000", "0.000", "0.000"}));
}

// A project name with control characters makes a well-formed doc.kml (they are left out),
// and every member carries the time it was written, not 1980-00-00.
TEST(Kmz, WellFormedNamesAndRealDates) {
  for (OutputFormat f : {OutputFormat::Kmz, OutputFormat::KmzGarmin}) {
    SCOPED_TRACE(FormatName(f));
    TempDir dir, out;
    CombineRequest q;
    q.ProjectPath = OneTileProject(dir, std::string("Ctl\x01\x1f") + "台北 & <b>\x7f");
    q.OutputPath = out.file("map.kmz");
    q.Format = f;
    q.BlankTilePath = BlankPath();
    const CombineResult r = RunCombine(q);
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    const PythonRun read = Python(R"(
import sys, time, zipfile
import xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    age = time.time() - time.mktime(i.date_time + (0, 0, -1))
    print('age', i.filename, int(abs(age)))
root = ET.fromstring(z.read('doc.kml'))
name = [e for e in root.iter() if e.tag.endswith('}name')][0].text
print('name', name.encode('unicode_escape').decode('ascii'))
)",
                                  {q.OutputPath});
    ASSERT_EQ(read.code, 0) << read.out;
    int members = 0;
    for (const auto& line : SplitLines(read.out)) {
      const auto w = Words(line);
      if (w.size() == 3 && w[0] == "age") {
        ++members;
        EXPECT_LE(std::stoi(w[2]), 600) << line;
      }
    }
    EXPECT_GE(members, 2);
    EXPECT_NE(read.out.find("name Ctl\\u53f0\\u5317 & <b>\\x7f\n"), std::string::npos) << read.out;
  }
}

// COG: GDAL's validator passes it; JPEG with a mask and overviews, in its place.
TEST(CloudOptimizedGeoTiff, ValidAndInPlace) {
  const TestProject& p = Project();
  TempDir out;
  const std::string path = out.file("map.tif");
  const CombineResult r = RunCombine(Request(p, path, OutputFormat::Cog));
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"map.tif"});
  const PythonRun valid =
      Python("import runpy, sys\nsys.argv = ['validate', '--full-check=yes', sys.argv[1]]\n"
             "runpy.run_module('osgeo_utils.samples.validate_cloud_optimized_geotiff',"
             " run_name='__main__')\n",
             {path});
  EXPECT_EQ(valid.code, 0) << valid.out;
  EXPECT_NE(valid.out.find("is a valid cloud optimized GeoTIFF"), std::string::npos) << valid.out;
  GdalFile f(path);
  ASSERT_NE(f.ds, nullptr);
  CheckPlace(f.ds, p);
  EXPECT_STREQ(f.ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "YCbCr JPEG");
  EXPECT_STREQ(f.ds->GetMetadataItem("LAYOUT", "IMAGE_STRUCTURE"), "COG");
  EXPECT_EQ(f.ds->GetRasterCount(), 3);
  EXPECT_EQ(f.ds->GetRasterBand(1)->GetMaskFlags(), GMF_PER_DATASET);
  EXPECT_GE(f.ds->GetRasterBand(1)->GetOverviewCount(), 1);
  CheckTiles(f.ds, p, 3);
}

// Every overlay and region of the KMZ as Python's zipfile and XML parser see them: "first
// NAME" for the first member, then per GroundOverlay "overlay KMLFILE IMAGE N S E W MD5",
// per NetworkLink "link KMLFILE TARGET N S E W" with TARGET resolved in the archive.
const char* const kKmzReader = R"(
import hashlib, posixpath, sys, zipfile
import xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
print('first', names[0])
def tag(e): return e.tag.rsplit('}', 1)[-1]
def find(e, name): return [c for c in e.iter() if tag(c) == name]
def box(b): return ' '.join(repr(float([c for c in b if tag(c) == k][0].text)) for k in ('north', 'south', 'east', 'west'))
for name in names:
    if not name.endswith('.kml'): continue
    root = ET.fromstring(z.read(name))
    base = posixpath.dirname(name)
    for o in find(root, 'GroundOverlay'):
        href = posixpath.normpath(posixpath.join(base, find(o, 'href')[0].text))
        data = z.read(href)
        print('overlay', name, href, box(find(o, 'LatLonBox')[0]), hashlib.md5(data).hexdigest())
    for l in find(root, 'NetworkLink'):
        href = posixpath.normpath(posixpath.join(base, find(l, 'href')[0].text))
        print('link', name, href if href in names else 'MISSING:' + href, box(find(l, 'LatLonAltBox')[0]))
)";

struct Overlay {
  std::string kml, image, md5;
  double n, s, e, w;
};

std::vector<Overlay> ReadKmz(const std::string& path, std::string* first,
                             std::vector<Overlay>* links) {
  const PythonRun read = Python(kKmzReader, {path});
  EXPECT_EQ(read.code, 0) << read.out;
  std::vector<Overlay> overlays;
  for (const auto& line : SplitLines(read.out)) {
    const auto w = Words(line);
    if (w.size() == 2 && w[0] == "first") *first = w[1];
    if (w.size() == 8 && w[0] == "overlay")
      overlays.push_back({w[1], w[2], w[7], std::stod(w[3]), std::stod(w[4]), std::stod(w[5]),
                          std::stod(w[6])});
    if (w.size() == 7 && w[0] == "link")
      links->push_back({w[1], w[2], "", std::stod(w[3]), std::stod(w[4]), std::stod(w[5]),
                        std::stod(w[6])});
  }
  return overlays;
}

// True when box is exactly the tiles x0..x1, y0..y1 of zoom z (within 1e-9 degrees).
::testing::AssertionResult OnEdges(const Overlay& o, int z, long long x0, long long x1,
                                   long long y0, long long y1) {
  const double d = 1e-9;
  if (std::abs(o.w - Lon(x0, z)) > d || std::abs(o.e - Lon(x1 + 1, z)) > d ||
      std::abs(o.s - Lat(y0, z)) > d || std::abs(o.n - Lat(y1 + 1, z)) > d)
    return ::testing::AssertionFailure()
           << o.kml << " " << o.image << ": " << o.n << " " << o.s << " " << o.e << " " << o.w;
  return ::testing::AssertionSuccess();
}

// The super-overlay: the project's tiles as they are, each on its own edges (the list
// file's, to 1e-9 degrees), the lower levels on theirs, every link leading to a member.
TEST(Kmz, SuperOverlayOnTheTileEdges) {
  const TestProject& p = Project();
  TempDir out;
  const std::string path = out.file("map.kmz");
  const CombineResult r = RunCombine(Request(p, path, OutputFormat::Kmz));
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"map.kmz"});
  std::string first;
  std::vector<Overlay> links;
  const auto overlays = ReadKmz(path, &first, &links);
  EXPECT_EQ(first, "doc.kml");
  std::set<std::pair<int, int>> top;
  std::map<int, int> perLevel;
  for (const Overlay& o : overlays) {
    // z/x/y.ext, as the reader resolved the picture's path.
    int z = -1, x = -1, y = -1;
    ASSERT_EQ(std::sscanf(o.image.c_str(), "%d/%d/%d.", &z, &x, &y), 3) << o.image;
    ++perLevel[z];
    EXPECT_TRUE(OnEdges(o, z, x, x, y, y));
    if (z != p.Zoom) continue;
    EXPECT_FALSE(Hole(x, y)) << x << "_" << y;
    EXPECT_EQ(o.md5, Md5(ReadWholeFile(p.TilePath(x, y)))) << x << "_" << y;
    const ListEdges e = EdgesFromList(p.Names.ListPath(), x, y);
    EXPECT_NEAR(o.n, e.North, 1e-9);
    EXPECT_NEAR(o.s, e.South, 1e-9);
    EXPECT_NEAR(o.e, e.East, 1e-9);
    EXPECT_NEAR(o.w, e.West, 1e-9);
    top.insert({x, y});
  }
  EXPECT_EQ(top.size(), 10u);
  // 24..27 x 17..19 at zoom 5: 4 parents at 4, 2 at 3 (6..6 x 4..4 is one: 12..13 >> 1),
  // down to the single tile that holds it all.
  EXPECT_EQ(perLevel[p.Zoom - 1], 4);
  EXPECT_EQ(perLevel[p.Zoom - 2], 1);
  EXPECT_EQ(perLevel.size(), 3u);
  ASSERT_FALSE(links.empty());
  for (const Overlay& l : links) {
    EXPECT_EQ(l.image.find("MISSING:"), std::string::npos) << l.kml << " -> " << l.image;
    int z = -1, x = -1, y = -1;
    if (std::sscanf(l.image.c_str(), "%d/%d/%d.kml", &z, &x, &y) == 3) {
      EXPECT_TRUE(OnEdges(l, z, x, x, y, y));
    }
  }
}

// Garmin: flat overlays of at most 1024 x 1024 pixels, at most 100 of them, on tile edges;
// a project larger than that is halved with a message.
TEST(Kmz, GarminPicturesWithinItsLimits) {
  TempDir dir;
  const TestProject small = Project();
  const TestProject large = MakeLinkedProject(dir.path(), "Large.vexa", {100, 140, 200, 240}, 9);
  const char* const kSizes = R"(
import sys
from osgeo import gdal
for name in sys.argv[2:]:
    ds = gdal.Open('/vsizip/' + sys.argv[1] + '/' + name)
    print(name, ds.RasterXSize, ds.RasterYSize, ds.RasterCount)
)";
  struct Case {
    const TestProject* project;
    int down;  // levels the picture was halved
  } cases[] = {{&small, 0}, {&large, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project->Path);
    TempDir out;
    const std::string path = out.file("garmin.kmz");
    const CombineResult r = RunCombine(Request(*c.project, path, OutputFormat::KmzGarmin));
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    const int z = c.project->Zoom - c.down;
    EXPECT_EQ(r.Message, texts::Done(path) + (c.down ? "\n" + texts::GarminScaled(2, z) : ""));
    std::string first;
    std::vector<Overlay> links;
    const auto overlays = ReadKmz(path, &first, &links);
    EXPECT_EQ(first, "doc.kml");
    EXPECT_TRUE(links.empty());
    ASSERT_FALSE(overlays.empty());
    EXPECT_LE(overlays.size(), 100u);
    std::vector<std::string> names = {path};
    for (const Overlay& o : overlays) names.push_back(o.image);
    const PythonRun sizes = Python(kSizes, names);
    ASSERT_EQ(sizes.code, 0) << sizes.out;
    std::map<std::string, std::pair<int, int>> size;
    for (const auto& line : SplitLines(sizes.out)) {
      const auto w = Words(line);
      if (w.size() != 4) continue;
      size[w[0]] = {std::stoi(w[1]), std::stoi(w[2])};
      EXPECT_EQ(w[3], "3") << "JPEG";
    }
    // Each picture covers whole tiles of level z, 256 pixels each, and the union is the
    // project's range at that level.
    const TileRange& pr = c.project->Range;
    const TileRange t{pr.MinX >> c.down, pr.MaxX >> c.down, pr.MinY >> c.down, pr.MaxY >> c.down};
    long long covered = 0;
    for (const Overlay& o : overlays) {
      const auto [w, h] = size[o.image];
      EXPECT_LE(w, 1024);
      EXPECT_LE(h, 1024);
      const long long x0 = std::llround((o.w + 180) / 360 * (1 << z));
      const long long cols = w / 256, rows = h / 256;
      long long y0 = -1;
      for (long long y = t.MinY; y <= t.MaxY; ++y)
        if (std::abs(Lat(y, z) - o.s) < 1e-9) y0 = y;
      ASSERT_GE(y0, 0) << o.image << " south edge " << o.s << " is no tile edge";
      EXPECT_TRUE(OnEdges(o, z, x0, x0 + cols - 1, y0, y0 + rows - 1));
      EXPECT_GE(x0, t.MinX);
      EXPECT_LE(x0 + cols - 1, t.MaxX);
      covered += cols * rows;
    }
    EXPECT_EQ(covered, t.Count());
  }
}

// Cancel at the first report, a folder that cannot be written, a full disk and a project
// without a picture: the same outcome as for the other outputs, nothing left behind.
TEST(TileSetOutputs, RefusalsAndCancelLeaveNothing) {
  const OutputFormat formats[] = {OutputFormat::GeoPackage, OutputFormat::Cog,
                                  OutputFormat::Kmz,        OutputFormat::KmzGarmin,
                                  OutputFormat::OsmandSqlite, OutputFormat::RmapsSqlite,
                                  OutputFormat::Pmtiles};
  TempDir dir;
  std::filesystem::create_directory(dir.file("locked"));
  chmod(dir.file("locked").c_str(), 0555);
  WriteWholeFile(dir.file("empty.vexa"),
                 "[Zoom]\r\nZoom=10\r\n[XY]\r\nMinX=0\r\nMinY=5\r\nMaxX=3\r\nMaxY=5\r\n");
  std::filesystem::create_directory(dir.file("empty"));
  SmallFileSystem full(64);
  for (OutputFormat f : formats) {
    SCOPED_TRACE(FormatName(f));
    const std::string name = std::string("out") + FormatExtension(f);
    {
      TempDir out;
      const std::string path = out.file(name);
      WriteWholeFile(path, "the user's older file");
      CombineRequest q = Request(Project(), path, f);
      q.Replace = true;
      std::atomic<bool> cancel{false};
      const CombineResult r = Combine(q, [&](double) { cancel = true; }, cancel);
      EXPECT_EQ(r.Status, CombineStatus::Cancelled);
      EXPECT_EQ(r.Message, texts::kCancelled);
      EXPECT_EQ(Entries(out.path()), std::vector<std::string>{name});
      EXPECT_EQ(ReadWholeFile(path), "the user's older file");
    }
    {
      const CombineResult r = RunCombine(Request(Project(), dir.file("locked/" + name), f));
      EXPECT_EQ(r.Status, CombineStatus::Failed);
      EXPECT_EQ(r.Message, texts::OutputFolderReadOnly(dir.file("locked/")));
    }
    {
      CombineRequest q = Request(Project(), dir.file(name), f);
      q.ProjectPath = dir.file("empty.vexa");
      const CombineResult r = RunCombine(q);
      EXPECT_EQ(r.Status, CombineStatus::Failed);
      EXPECT_EQ(r.Message, texts::kNoImages);
      EXPECT_FALSE(FileExists(dir.file(name)));
    }
    if (full.Mounted()) {
      const std::string path = full.file(name);
      const CombineResult r = RunCombine(Request(Project(), path, f));
      EXPECT_EQ(r.Status, CombineStatus::Failed) << r.Message;
      EXPECT_EQ(r.Message.rfind("寫入 " + path + " 失敗，沒有留下輸出檔案: ", 0), 0u) << r.Message;
      EXPECT_EQ(Entries(full.path()), std::vector<std::string>{});
    }
  }
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"empty", "empty.vexa", "locked"}));
  if (!full.Mounted()) GTEST_SKIP() << "full disk: " << SmallFileSystem::SkipReason();
}

}  // namespace
