// KMZ of projects of another grid: every overlay lies in its LatLonBox evenly in degrees, as
// GDAL's own warp (gdalwarp through the C API) of the project's tiles into that box makes it;
// clear where GDAL's warp has no data (PNG), JPEG where full; Garmin's pieces JPEG on white.
// The expected boxes and pictures come from the grid's own numbers and GDAL, not the
// program.
#include "CombineFixture.h"

#include "combine/CombineTexts.h"
#include "combine/Combiner.h"
#include "combine/KmzWarp.h"
#include "grid/GridProjection.h"
#include "warp/GdalSupport.h"
#include "warp/WarpLevels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cpl_minixml.h>
#include <cpl_vsi.h>
#include <cstdio>
#include <functional>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <map>
#include <memory>
#include <ogr_spatialref.h>
#include <set>
#include <stdexcept>

using namespace quorvane;

namespace {

// A grid of square tiles whose every level halves the cell of the one above, from one corner.
TileMatrixSet QuadGrid(const std::string& crs, double left, double top, double span0,
                       long long columns0, long long rows0, int side, int levels) {
  TileMatrixSet g;
  g.Id = "Test";
  g.Crs = crs;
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

struct GridCase {
  const char* name;
  TileMatrixSet grid;
  int level;
  TileRange range;
  int side;
  int epsg;
  TilePlace missing;  // a tile deleted: a hole GDAL's warp shows too
};

std::vector<GridCase> Cases() {
  return {
      // Taiwan's north in UTM 51N: the grid turned against the meridians.
      {"Utm51N",
       QuadGrid("EPSG:32651", 200000, 3000000, 262144, 4, 4, 256, 6),
       3,
       {2, 4, 3, 5},
       256,
       32651,
       {4, 5}},
      // World Mercator on the ellipsoid: rows closer than Web Mercator's, 512-pixel tiles.
      {"WorldMercator512",
       QuadGrid("EPSG:3395", -20037508.342789244, 20037508.342789244, 20037508.342789244 * 2, 1, 1,
                512, 8),
       6,
       {40, 42, 38, 40},
       512,
       3395,
       {40, 38}},
  };
}

// The projects, made once for the whole program.
struct Made {
  TempDir dir;
  std::vector<TestProject> projects;
  Made() {
    for (const GridCase& c : Cases()) {
      projects.push_back(MakeGridProject(dir.path(), std::string(c.name) + ".vexa", c.grid, c.level,
                                         c.range, c.side));
      std::remove(projects.back().TilePath(c.missing.X, c.missing.Y).c_str());
    }
  }
};
const TestProject& ProjectOf(size_t i) {
  static const Made made;
  return made.projects.at(i);
}

// A picture as GDAL reads it: colours, and alpha (255 throughout without an alpha band).
struct Picture {
  int width = 0, height = 0, bands = 0;
  std::vector<uint8_t> rgb, alpha;
};

Picture ReadPicture(GDALDataset* ds) {
  Picture p;
  if (!ds) return p;
  p.width = ds->GetRasterXSize();
  p.height = ds->GetRasterYSize();
  p.bands = ds->GetRasterCount();
  p.rgb.resize(size_t(p.width) * p.height * 3);
  p.alpha.assign(size_t(p.width) * p.height, 255);
  int bands[3] = {1, 2, 3};
  if (ds->RasterIO(GF_Read, 0, 0, p.width, p.height, p.rgb.data(), p.width, p.height, GDT_Byte, 3,
                   bands, 3, GSpacing(p.width) * 3, 1, nullptr) != CE_None)
    return {};
  if (p.bands == 4 &&
      ds->GetRasterBand(4)->RasterIO(GF_Read, 0, 0, p.width, p.height, p.alpha.data(), p.width,
                                     p.height, GDT_Byte, 0, 0, nullptr) != CE_None)
    return {};
  return p;
}

Picture ReadPicture(const std::string& path) {
  GdalFile f(path);
  return ReadPicture(f.ds);
}

// The project's tiles as one georeferenced picture in memory, with an alpha band (clear
// where a tile is missing): what a GeoTIFF of the project holds, without its compression.
struct Mosaic {
  std::unique_ptr<GDALDataset> ds;
  Mosaic(const GridCase& c, const TestProject& p) {
    const TileMatrix& m = c.grid.Levels.at(size_t(c.level));
    const int w = int(c.range.Columns()) * c.side, h = int(c.range.Rows()) * c.side;
    ds.reset(
        GetGDALDriverManager()->GetDriverByName("MEM")->Create("", w, h, 4, GDT_Byte, nullptr));
    const double span = m.CellSize * c.side;
    const double gt[6] = {m.Left + c.range.MinX * span,
                          m.CellSize,
                          0,
                          m.Top - double(m.MatrixHeight - 1 - c.range.MaxY) * span,
                          0,
                          -m.CellSize};
    ds->SetGeoTransform(const_cast<double*>(gt));
    OGRSpatialReference srs;
    srs.importFromEPSG(c.epsg);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    ds->SetSpatialRef(&srs);
    ds->GetRasterBand(4)->SetColorInterpretation(GCI_AlphaBand);
    std::vector<uint8_t> zero(size_t(w) * h, 0);
    if (ds->GetRasterBand(4)->RasterIO(GF_Write, 0, 0, w, h, zero.data(), w, h, GDT_Byte, 0, 0,
                                       nullptr) != CE_None)
      throw std::runtime_error("mosaic: cannot clear");
    for (int x = c.range.MinX; x <= c.range.MaxX; ++x)
      for (int y = c.range.MinY; y <= c.range.MaxY; ++y) {
        const Picture t = ReadPicture(p.TilePath(x, y));
        if (t.width != c.side) continue;
        const int px = (x - c.range.MinX) * c.side, py = (c.range.MaxY - y) * c.side;
        int bands[3] = {1, 2, 3};
        std::vector<uint8_t> opaque(size_t(c.side) * c.side, 255);
        if (ds->RasterIO(GF_Write, px, py, c.side, c.side, const_cast<uint8_t*>(t.rgb.data()),
                         c.side, c.side, GDT_Byte, 3, bands, 3, GSpacing(c.side) * 3, 1,
                         nullptr) != CE_None ||
            ds->GetRasterBand(4)->RasterIO(GF_Write, px, py, c.side, c.side, opaque.data(), c.side,
                                           c.side, GDT_Byte, 0, 0, nullptr) != CE_None)
          throw std::runtime_error("mosaic: cannot lay a tile");
      }
  }
};

struct Box {
  double north, south, east, west;
};

// gdalwarp -t_srs EPSG:4326 -te WEST SOUTH EAST NORTH -ts W H -r R -dstalpha of the mosaic.
Picture GdalWarped(GDALDataset* src, const Box& b, int width, int height, const char* r) {
  char te[4][32], ts[2][16];
  std::snprintf(te[0], sizeof te[0], "%.15g", b.west);
  std::snprintf(te[1], sizeof te[1], "%.15g", b.south);
  std::snprintf(te[2], sizeof te[2], "%.15g", b.east);
  std::snprintf(te[3], sizeof te[3], "%.15g", b.north);
  std::snprintf(ts[0], sizeof ts[0], "%d", width);
  std::snprintf(ts[1], sizeof ts[1], "%d", height);
  const char* args[] = {"-t_srs", "EPSG:4326", "-te", te[0], te[1],       te[2], te[3], "-ts",
                        ts[0],    ts[1],       "-r",  r,     "-dstalpha", "-of", "MEM", nullptr};
  GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(args), nullptr);
  GDALDatasetH in = GDALDataset::ToHandle(src);
  int usage = 0;
  GDALDatasetH out = GDALWarp("", nullptr, 1, &in, options, &usage);
  GDALWarpAppOptionsFree(options);
  Picture p = ReadPicture(GDALDataset::FromHandle(out));
  if (out) GDALClose(out);
  return p;
}

// How an overlay differs from GDAL's: over the pixels both show in full, the mean
// difference of each colour and the share of pixels off by more than 48 in any; over all,
// the share shown by one and clear in the other.
struct Difference {
  double mean[3] = {0, 0, 0};
  double far = 0, clearMismatch = 0;
  long long compared = 0;
};

Difference Compare(const Picture& ours, const Picture& gdal) {
  Difference d;
  if (ours.width != gdal.width || ours.height != gdal.height || ours.rgb.empty()) {
    d.far = d.clearMismatch = 1;
    return d;
  }
  long long far = 0, mismatch = 0;
  const size_t n = ours.alpha.size();
  for (size_t i = 0; i < n; ++i) {
    if ((ours.alpha[i] > 0) != (gdal.alpha[i] > 0)) ++mismatch;
    if (ours.alpha[i] != 255 || gdal.alpha[i] != 255) continue;
    ++d.compared;
    bool off = false;
    for (int k = 0; k < 3; ++k) {
      const int diff = std::abs(int(ours.rgb[i * 3 + k]) - int(gdal.rgb[i * 3 + k]));
      d.mean[k] += diff;
      off = off || diff > 48;
    }
    if (off) ++far;
  }
  for (double& m : d.mean) m /= double(std::max(d.compared, 1LL));
  d.far = double(far) / double(std::max(d.compared, 1LL));
  d.clearMismatch = double(mismatch) / double(n);
  return d;
}

// A Web Mercator tile's edges in degrees, computed here (rows from the south).
Box TileBox(int z, long long x, long long y) {
  const double n = std::ldexp(1.0, z);
  const auto lat = [&](long long row) {
    return std::atan(std::sinh(M_PI * (2.0 * double(row) / n - 1))) * 180 / M_PI;
  };
  return {lat(y + 1), lat(y), double(x + 1) / n * 360 - 180, double(x) / n * 360 - 180};
}

bool SameBox(const Box& a, const Box& b) {
  return std::abs(a.north - b.north) < 1e-9 && std::abs(a.south - b.south) < 1e-9 &&
         std::abs(a.east - b.east) < 1e-9 && std::abs(a.west - b.west) < 1e-9;
}

// Every GroundOverlay of a KMZ, read through GDAL's zip reader and XML parser: the KML
// member, the picture's member and its LatLonBox.
struct Overlay {
  std::string kml, image;
  Box box;
};

std::string ZipMember(const std::string& kmz, const std::string& name) {
  GByte* data = nullptr;
  vsi_l_offset size = 0;
  if (!VSIIngestFile(nullptr, ("/vsizip/" + kmz + "/" + name).c_str(), &data, &size, -1)) return {};
  std::string bytes(reinterpret_cast<char*>(data), size_t(size));
  VSIFree(data);
  return bytes;
}

std::vector<Overlay> Overlays(const std::string& kmz, std::vector<std::string>* members) {
  std::vector<Overlay> out;
  char** names = VSIReadDirRecursive(("/vsizip/" + kmz).c_str());
  for (char** n = names; n && *n; ++n) members->push_back(*n);
  CSLDestroy(names);
  for (const std::string& name : *members) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".kml") != 0) continue;
    CPLXMLNode* root = CPLParseXMLString(ZipMember(kmz, name).c_str());
    const std::string folder =
        name.find('/') == std::string::npos ? "" : name.substr(0, name.rfind('/') + 1);
    const std::function<void(CPLXMLNode*)> walk = [&](CPLXMLNode* node) {
      for (; node; node = node->psNext) {
        if (node->eType != CXT_Element) continue;
        if (std::string(node->pszValue) == "GroundOverlay") {
          const auto number = [&](const char* path) {
            return CPLAtof(CPLGetXMLValue(node, path, "nan"));
          };
          out.push_back({name,
                         folder + CPLGetXMLValue(node, "Icon.href", ""),
                         {number("LatLonBox.north"), number("LatLonBox.south"),
                          number("LatLonBox.east"), number("LatLonBox.west")}});
        }
        walk(node->psChild);
      }
    };
    walk(root);
    CPLDestroyXMLNode(root);
  }
  return out;
}

CombineResult RunCombine(const CombineRequest& q, std::atomic<bool>& cancel,
                         const std::function<void(double)>& progress = nullptr) {
  return Combine(q, progress, cancel);
}

// The Web Mercator zoom the project's level warps to, as a GIS user reckons it: the first
// whose cell at the project's middle is no larger than the level's there.
int NaturalZoom(const GridCase& c) {
  auto projection = GridProjection::Make(c.grid.Crs);
  const TileMatrix& m = c.grid.Levels.at(size_t(c.level));
  const double span = m.CellSize * c.side;
  const double x = m.Left + (c.range.MinX + c.range.MaxX + 1) / 2.0 * span;
  const double y =
      m.Top - double(m.MatrixHeight) * span + (c.range.MinY + c.range.MaxY + 1) / 2.0 * span;
  LonLatPoint a, b;
  (*projection)->ToLonLat({x, y}, a);
  (*projection)->ToLonLat({x + m.CellSize, y + m.CellSize}, b);
  const double metres = std::sqrt(std::abs(MetresX(b.Lon) - MetresX(a.Lon)) *
                                  std::abs(MetresY(b.Lat) - MetresY(a.Lat)));
  return int(std::ceil(std::log2(2 * M_PI * 6378137.0 / 256 / metres) - 1e-9));
}

class KmzWarp : public ::testing::TestWithParam<size_t> {};

// One level of overlays warped alone (what the KMZ's top level is made of), kept lossless:
// each within a little of GDAL's warp of the same tiles into the same box, clear exactly
// where GDAL's is, and every tile GDAL's warp shows something in is there.
TEST_P(KmzWarp, OneLevelIntoDegreeBoxesAsGdalWarpsIt) {
  const GridCase c = Cases().at(GetParam());
  const TestProject& p = ProjectOf(GetParam());
  Result<CombineProject> project = LoadCombineProject(p.Path);
  ASSERT_TRUE(project) << project.error().Message;
  auto warp = ProjectWarp::Make(*project, c.range, "", Resampling::Bilinear);
  ASSERT_TRUE(warp) << warp.error().Message;
  const int zoom = NaturalZoom(c);
  // The tiles of the zoom around the project, a tile wider each way.
  Box outline{-90, 90, -180, 180};
  {
    auto projection = GridProjection::Make(c.grid.Crs);
    const TileMatrix& m = c.grid.Levels.at(size_t(c.level));
    const double span = m.CellSize * c.side, bottom = m.Top - double(m.MatrixHeight) * span;
    for (int i = 0; i <= 32; ++i)
      for (int j = 0; j <= 32; ++j) {
        LonLatPoint d;
        (*projection)
            ->ToLonLat({m.Left + (c.range.MinX + c.range.Columns() * i / 32.0) * span,
                        bottom + (c.range.MinY + c.range.Rows() * j / 32.0) * span},
                       d);
        outline = {std::max(outline.north, d.Lat), std::min(outline.south, d.Lat),
                   std::max(outline.east, d.Lon), std::min(outline.west, d.Lon)};
      }
  }
  const double n = std::ldexp(1.0, zoom);
  const auto row = [&](double lat) {
    return (long long)std::floor((1 + std::log(std::tan(M_PI / 4 + lat * M_PI / 360)) / M_PI) / 2 *
                                 n);
  };
  const TileRange around{int(std::floor((outline.west + 180) / 360 * n)) - 1,
                         int(std::floor((outline.east + 180) / 360 * n)) + 1,
                         int(row(outline.south)) - 1, int(row(outline.north)) + 1};
  std::map<std::pair<long long, long long>, std::string> got;
  std::atomic<bool> stop{false};
  const Result<bool> went = WarpOverlayLevel(
      **warp, zoom, around, stop,
      [](PixelBuffer& picture, const WarpOutcome&) {
        // Lossless, as GDAL's PNG driver writes it, to see the warp alone.
        const std::string name =
            "/vsimem/kmz_warp_" + std::to_string(reinterpret_cast<uintptr_t>(&picture)) + ".png";
        std::unique_ptr<GDALDataset> mem(GetGDALDriverManager()->GetDriverByName("MEM")->Create(
            "", picture.Width(), picture.Height(), 4, GDT_Byte, nullptr));
        const Pixels v = picture.View();
        int bands[3] = {1, 2, 3};
        if (mem->RasterIO(GF_Write, 0, 0, picture.Width(), picture.Height(), v.Rgb, picture.Width(),
                          picture.Height(), GDT_Byte, 3, bands, 3, GSpacing(v.RgbStride), 1,
                          nullptr) != CE_None ||
            mem->GetRasterBand(4)->RasterIO(GF_Write, 0, 0, picture.Width(), picture.Height(),
                                            v.Alpha, picture.Width(), picture.Height(), GDT_Byte, 0,
                                            GSpacing(v.AlphaStride), nullptr) != CE_None)
          return std::string();
        GDALClose(GetGDALDriverManager()->GetDriverByName("PNG")->CreateCopy(
            name.c_str(), mem.get(), FALSE, nullptr, nullptr, nullptr));
        vsi_l_offset size = 0;
        GByte* data = VSIGetMemFileBuffer(name.c_str(), &size, FALSE);
        std::string bytes(reinterpret_cast<char*>(data), size_t(size));
        VSIUnlink(name.c_str());
        return bytes;
      },
      [&](long long x, long long y, const std::string& bytes) {
        EXPECT_TRUE(got.emplace(std::pair{x, y}, bytes).second) << x << " " << y << " twice";
        return true;
      });
  ASSERT_TRUE(went) << went.error().Message;
  EXPECT_TRUE(*went);
  EXPECT_EQ((*warp)->Unreadable(), 0);
  const Mosaic mosaic(c, p);
  int shown = 0;
  for (long long x = around.MinX; x <= around.MaxX; ++x)
    for (long long y = around.MinY; y <= around.MaxY; ++y) {
      SCOPED_TRACE(std::to_string(zoom) + "/" + std::to_string(x) + "/" + std::to_string(y));
      const Picture gdal = GdalWarped(mosaic.ds.get(), TileBox(zoom, x, y), 256, 256, "bilinear");
      ASSERT_EQ(gdal.width, 256);
      const bool gdalShows =
          std::any_of(gdal.alpha.begin(), gdal.alpha.end(), [](uint8_t a) { return a > 0; });
      const auto it = got.find({x, y});
      const std::string bytes = it == got.end() ? "" : it->second;
      // Every place is handed over; a picture where GDAL's shows anything.
      ASSERT_TRUE(it != got.end());
      EXPECT_EQ(bytes.empty(), !gdalShows);
      if (bytes.empty()) continue;
      ++shown;
      const std::string name = "/vsimem/kmz_warp_overlay.png";
      VSIFCloseL(VSIFileFromMemBuffer(name.c_str(),
                                      reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                      bytes.size(), FALSE));
      const Picture ours = ReadPicture(name);
      VSIUnlink(name.c_str());
      const Difference d = Compare(ours, gdal);
      EXPECT_GT(d.compared, 0);
      for (double m : d.mean) EXPECT_LE(m, 1.0);
      EXPECT_LE(d.far, 0.001);
      EXPECT_LE(d.clearMismatch, 0.002);
    }
  EXPECT_GE(shown, 4);
}

INSTANTIATE_TEST_SUITE_P(Grids, KmzWarp, ::testing::Values(size_t(0), size_t(1)),
                         [](const auto& info) { return std::string(Cases().at(info.param).name); });

// The share of a picture's pixels that are clear.
double ClearShare(const Picture& p) {
  if (p.alpha.empty()) return 1;
  return double(std::count(p.alpha.begin(), p.alpha.end(), 0)) / double(p.alpha.size());
}

// The zoom and column or row of a tile edge in degrees, or -1 when it is none of zoom's.
long long ColumnAt(double lon, int z) {
  const double c = (lon + 180) / 360 * std::ldexp(1.0, z);
  return std::abs(c - std::round(c)) < 1e-6 ? std::llround(c) : -1;
}
long long RowAt(double lat, int z) {
  const double r =
      (1 + std::log(std::tan(M_PI / 4 + lat * M_PI / 360)) / M_PI) / 2 * std::ldexp(1.0, z);
  return std::abs(r - std::round(r)) < 1e-6 ? std::llround(r) : -1;
}

class KmzWarpCombine : public ::testing::TestWithParam<size_t> {};

// The super-overlay of a project of another grid: every overlay on its own tile's degree
// box, its picture within JPEG's noise of GDAL's warp into that box (bilinear at the top
// level, average below, as each lower level is made), clear where GDAL's has no data (a
// PNG then; JPEG only where full); the levels down to a single tile; doc.kml first.
TEST_P(KmzWarpCombine, SuperOverlayMatchesGdalsWarpIntoEachBox) {
  const GridCase c = Cases().at(GetParam());
  const TestProject& p = ProjectOf(GetParam());
  TempDir out;
  const std::string path = out.file("map.kmz");
  std::atomic<bool> cancel{false};
  const CombineResult r = RunCombine(Request(p, path, OutputFormat::Kmz), cancel);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"map.kmz"});
  std::vector<std::string> members;
  const std::vector<Overlay> overlays = Overlays(path, &members);
  ASSERT_FALSE(members.empty());
  EXPECT_EQ(members.front(), "doc.kml");
  const int top = NaturalZoom(c);
  const Mosaic mosaic(c, p);
  std::map<int, int> perLevel;
  std::set<std::string> images;
  for (const Overlay& o : overlays) {
    SCOPED_TRACE(o.kml + " " + o.image);
    int z = -1;
    long long x = -1, y = -1;
    char ext[8] = {};
    ASSERT_EQ(std::sscanf(o.image.c_str(), "%d/%lld/%lld.%3s", &z, &x, &y, ext), 4);
    EXPECT_TRUE(images.insert(o.image).second);
    ++perLevel[z];
    EXPECT_TRUE(SameBox(o.box, TileBox(z, x, y)));
    const Picture ours = ReadPicture("/vsizip/" + path + "/" + o.image);
    const Picture gdal =
        GdalWarped(mosaic.ds.get(), TileBox(z, x, y), 256, 256, z == top ? "bilinear" : "average");
    const Difference d = Compare(ours, gdal);
    EXPECT_GT(d.compared, 0);
    for (double m : d.mean) EXPECT_LE(m, z == top ? 3.0 : 6.0);
    // Below the top, a level a few dozen pixels across is mostly the tiles' colour edges,
    // which averaging twice softens otherwise than averaging once.
    EXPECT_LE(d.far, z == top ? 0.01 : 0.03);
    EXPECT_LE(d.clearMismatch, z == top ? 0.005 : 0.02);
    // Clear where GDAL's has no data: a PNG then, and JPEG only for a full picture.
    if (ClearShare(gdal) > 0.01) {
      EXPECT_EQ(std::string(ext), "png");
      EXPECT_EQ(ours.bands, 4);
    }
    if (ours.bands == 3) {
      EXPECT_EQ(std::string(ext), "jpg");
      EXPECT_LE(ClearShare(gdal), 0.002);
    }
  }
  ASSERT_FALSE(perLevel.empty());
  EXPECT_EQ(perLevel.rbegin()->first, top);
  EXPECT_EQ(perLevel.begin()->second, 1) << "the lowest level is one tile";
  EXPECT_GT(perLevel.size(), 1u);
}

// Garmin's flat overlays of a project of another grid: JPEG pieces of at most 1024 pixels
// a side on tile edges, each within JPEG's noise of GDAL's warp into its box where GDAL's
// shows the project, and white paper where it shows nothing (outside, the missing tile).
TEST_P(KmzWarpCombine, GarminPiecesMatchGdalsWarpOnWhite) {
  const GridCase c = Cases().at(GetParam());
  const TestProject& p = ProjectOf(GetParam());
  TempDir out;
  const std::string path = out.file("garmin.kmz");
  std::atomic<bool> cancel{false};
  const CombineResult r = RunCombine(Request(p, path, OutputFormat::KmzGarmin), cancel);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  std::vector<std::string> members;
  const std::vector<Overlay> overlays = Overlays(path, &members);
  ASSERT_FALSE(overlays.empty());
  EXPECT_EQ(members.front(), "doc.kml");
  const int z = NaturalZoom(c);
  const Mosaic mosaic(c, p);
  double white = 0, shown = 0;
  for (const Overlay& o : overlays) {
    SCOPED_TRACE(o.image);
    const Picture ours = ReadPicture("/vsizip/" + path + "/" + o.image);
    EXPECT_EQ(ours.bands, 3);
    ASSERT_GT(ours.width, 0);
    EXPECT_LE(ours.width, 1024);
    EXPECT_LE(ours.height, 1024);
    const long long x0 = ColumnAt(o.box.west, z), x1 = ColumnAt(o.box.east, z);
    const long long y0 = RowAt(o.box.south, z), y1 = RowAt(o.box.north, z);
    ASSERT_TRUE(x0 >= 0 && x1 >= 0 && y0 >= 0 && y1 >= 0) << "edges of zoom " << z;
    EXPECT_EQ(ours.width, (x1 - x0) * 256);
    EXPECT_EQ(ours.height, (y1 - y0) * 256);
    const Picture gdal = GdalWarped(mosaic.ds.get(), o.box, ours.width, ours.height, "bilinear");
    const Difference d = Compare(ours, gdal);
    for (double m : d.mean) EXPECT_LE(m, 3.0);
    EXPECT_LE(d.far, 0.01);
    for (size_t i = 0; i < gdal.alpha.size(); ++i) {
      if (gdal.alpha[i] != 0) continue;
      ++shown;
      if (ours.rgb[i * 3] >= 245 && ours.rgb[i * 3 + 1] >= 245 && ours.rgb[i * 3 + 2] >= 245)
        ++white;
    }
  }
  ASSERT_GT(shown, 0) << "some of the pieces lie outside the project";
  EXPECT_GE(white / shown, 0.99);
}

INSTANTIATE_TEST_SUITE_P(Grids, KmzWarpCombine, ::testing::Values(size_t(0), size_t(1)),
                         [](const auto& info) { return std::string(Cases().at(info.param).name); });

// The levels and resampling asked: the super-overlay's top is the level asked (here one
// coarser than the project's own), warped with the kernel asked, true to GDAL's warp with
// that kernel; it still goes down to a single tile.
TEST(KmzWarpLevels, TopLevelAndKernelAsAsked) {
  const GridCase c = Cases().at(0);
  const TestProject& p = ProjectOf(0);
  const int asked = NaturalZoom(c) - 1;
  TempDir out;
  const std::string path = out.file("map.kmz");
  CombineRequest q = Request(p, path, OutputFormat::Kmz);
  q.Levels = std::pair{asked, asked};
  q.Resample = Resampling::Average;
  std::atomic<bool> cancel{false};
  const CombineResult r = RunCombine(q, cancel);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_NE(r.Message.find(", resampling average"), std::string::npos) << r.Message;
  std::vector<std::string> members;
  const std::vector<Overlay> overlays = Overlays(path, &members);
  const Mosaic mosaic(c, p);
  std::map<int, int> perLevel;
  for (const Overlay& o : overlays) {
    int z = -1;
    long long x = -1, y = -1;
    ASSERT_EQ(std::sscanf(o.image.c_str(), "%d/%lld/%lld.", &z, &x, &y), 3) << o.image;
    ++perLevel[z];
    if (z != asked) continue;
    SCOPED_TRACE(o.image);
    const Difference d =
        Compare(ReadPicture("/vsizip/" + path + "/" + o.image),
                GdalWarped(mosaic.ds.get(), TileBox(z, x, y), 256, 256, "average"));
    EXPECT_GT(d.compared, 0);
    for (double m : d.mean) EXPECT_LE(m, 3.0);
    EXPECT_LE(d.far, 0.01);
    EXPECT_LE(d.clearMismatch, 0.005);
  }
  ASSERT_FALSE(perLevel.empty());
  EXPECT_EQ(perLevel.rbegin()->first, asked);
  EXPECT_GE(perLevel.rbegin()->second, 4);
  EXPECT_EQ(perLevel.begin()->second, 1);
}

// A project wider than Garmin's 100 pieces of 4 x 4 tiles (a row of 404 tiles of the
// geographic quadtree along the equator, a Web Mercator tile each): the pieces come from
// the level below, halved once, said so, still on that level's tile edges and true to
// GDAL's warp.
TEST(KmzWarpGarmin, TooManyPiecesFromTheLevelBelow) {
  TempDir dir;
  const GridCase c{"Crs84Row", *WellKnownGrid("WorldCRS84Quad"), 9, {300, 703, 256, 256}, 256, 4326,
                   {0, 0}};
  const TestProject p = MakeGridProject(dir.path(), "Row.vexa", c.grid, c.level, c.range, c.side);
  const int natural = NaturalZoom(c);
  ASSERT_EQ(natural, 10);
  TempDir out;
  const std::string path = out.file("garmin.kmz");
  std::atomic<bool> cancel{false};
  const CombineResult r = RunCombine(Request(p, path, OutputFormat::KmzGarmin), cancel);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  const int z = natural - 1;
  EXPECT_NE(r.Message.find(texts::GarminScaled(2, z)), std::string::npos) << r.Message;
  std::vector<std::string> members;
  const std::vector<Overlay> overlays = Overlays(path, &members);
  EXPECT_EQ(overlays.size(), 51u);
  const Mosaic mosaic(c, p);
  long long columns = 0;
  for (const Overlay& o : overlays) {
    SCOPED_TRACE(o.image);
    const Picture ours = ReadPicture("/vsizip/" + path + "/" + o.image);
    EXPECT_EQ(ours.bands, 3);
    const long long x0 = ColumnAt(o.box.west, z), x1 = ColumnAt(o.box.east, z);
    const long long y0 = RowAt(o.box.south, z), y1 = RowAt(o.box.north, z);
    ASSERT_TRUE(x0 >= 0 && x1 >= 0 && y0 >= 0 && y1 >= 0) << "edges of zoom " << z;
    EXPECT_EQ(ours.width, (x1 - x0) * 256);
    EXPECT_EQ(ours.height, (y1 - y0) * 256);
    columns += x1 - x0;
    const Difference d =
        Compare(ours, GdalWarped(mosaic.ds.get(), o.box, ours.width, ours.height, "average"));
    EXPECT_GT(d.compared, 0);
    for (double m : d.mean) EXPECT_LE(m, 4.0);
    EXPECT_LE(d.far, 0.01);
  }
  EXPECT_EQ(columns, 202);
}

// Tile files that are no picture leave their places clear and are counted once each,
// though the warp reads each for several overlays, in more than one batch: a row of nine
// tiles, every other one damaged, under some seventeen Web Mercator columns.
TEST(KmzWarpUnreadable, DamagedTilesCountedOnce) {
  const GridCase c = Cases().at(0);
  TempDir dir;
  const TestProject p =
      MakeGridProject(dir.path(), "Damaged.vexa", c.grid, c.level, {2, 10, 4, 4}, c.side);
  for (int x = 2; x <= 10; x += 2) WriteWholeFile(p.TilePath(x, 4), "not a picture at all");
  for (OutputFormat f : {OutputFormat::Kmz, OutputFormat::KmzGarmin}) {
    SCOPED_TRACE(FormatName(f));
    TempDir out;
    std::atomic<bool> cancel{false};
    const CombineResult r = RunCombine(Request(p, out.file("map.kmz"), f), cancel);
    ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
    EXPECT_EQ(r.Unreadable, 5);
    EXPECT_NE(r.Message.find(texts::Unreadable(5)), std::string::npos) << r.Message;
  }
}

// Stopped at its first report, either KMZ of another grid ends cancelled with nothing left
// behind: no output, no scratch set.
TEST(KmzWarpStop, CancelLeavesNothing) {
  for (OutputFormat f : {OutputFormat::Kmz, OutputFormat::KmzGarmin}) {
    SCOPED_TRACE(FormatName(f));
    TempDir out;
    std::atomic<bool> cancel{false};
    const CombineResult r = RunCombine(Request(ProjectOf(0), out.file("map.kmz"), f), cancel,
                                       [&](double) { cancel = true; });
    EXPECT_EQ(r.Status, CombineStatus::Cancelled) << r.Message;
    EXPECT_EQ(r.Message, texts::kCancelled);
    EXPECT_TRUE(Entries(out.path()).empty());
  }
}

}  // namespace

// A set's top level is its finest project's own tiles, as the same project alone gives
// them: a coarser project's wider ground comes at its own level.
TEST(KmzWarpSet, TopLevelIsTheFinestProjectsOwn) {
  const GridCase c = Cases().at(0);
  TempDir dir;
  const TestProject fine = MakeGridProject(dir.path(), "Fine.vexa", c.grid, c.level, {3, 3, 4, 4}, c.side);
  const TestProject coarse =
      MakeGridProject(dir.path(), "Coarse.vexa", c.grid, c.level - 2, {0, 1, 0, 1}, c.side);
  const auto topLevel = [](const std::string& path) {
    std::map<int, int> perLevel;
    std::vector<std::string> members;
    for (const Overlay& o : Overlays(path, &members)) {
      int z = -1;
      long long x = -1, y = -1;
      EXPECT_EQ(std::sscanf(o.image.c_str(), "%d/%lld/%lld.", &z, &x, &y), 3) << o.image;
      ++perLevel[z];
    }
    return perLevel.empty() ? std::pair<int, int>{-1, 0}
                            : std::pair<int, int>{perLevel.rbegin()->first, perLevel.rbegin()->second};
  };
  TempDir out;
  std::atomic<bool> cancel{false};
  const std::string alone = out.file("alone.kmz");
  const CombineResult a = RunCombine(Request(fine, alone, OutputFormat::Kmz), cancel);
  ASSERT_EQ(a.Status, CombineStatus::Done) << a.Message;
  const std::string both = out.file("set.kmz");
  CombineRequest q = Request(fine, both, OutputFormat::Kmz);
  q.MoreProjects = {coarse.Path};
  const CombineResult s = RunCombine(q, cancel);
  ASSERT_EQ(s.Status, CombineStatus::Done) << s.Message;
  const std::pair<int, int> mine = topLevel(alone), ofSet = topLevel(both);
  ASSERT_GT(mine.second, 0);
  EXPECT_EQ(ofSet, mine);
}

// Garmin's pieces at a level far coarser than the project's would each need more of its
// tiles than one warp reads: a clear refusal before any is decoded, and no file.
TEST(KmzWarpGarmin, PiecesBeyondOneWarpAreRefusedInWords) {
  TempDir dir;
  // 40 x 40 tiles, all under one piece four levels up.
  const GridCase c{"Crs84Square", *WellKnownGrid("WorldCRS84Quad"), 9, {300, 339, 256, 295}, 256,
                   4326, {0, 0}};
  const TestProject p = MakeGridProject(dir.path(), "Square.vexa", c.grid, c.level, c.range, c.side);
  TempDir out;
  const std::string path = out.file("garmin.kmz");
  CombineRequest q = Request(p, path, OutputFormat::KmzGarmin);
  const int coarse = NaturalZoom(c) - 4;
  q.Levels = std::pair{coarse, coarse};
  std::atomic<bool> cancel{false};
  const CombineResult r = RunCombine(q, cancel);
  EXPECT_EQ(r.Status, CombineStatus::Failed) << r.Message;
  EXPECT_NE(r.Message.find("張來源圖塊，超過上限 1024"), std::string::npos) << r.Message;
  EXPECT_TRUE(Entries(out.path()).empty());
}
