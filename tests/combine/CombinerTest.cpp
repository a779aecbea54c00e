#include "CombineFixture.h"
#include "TileServerProcess.h"

#include "combine/CombineTexts.h"
#include "combine/Combiner.h"
#include "warp/GdalSupport.h"
#include "warp/Pixels.h"
#include "combine/TileSelection.h"
#include "platform/HttpClient.h"
#include "platform/TextFile.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <gdal_priv.h>
#include <map>
#include <ogr_spatialref.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <tuple>

using namespace quorvane;

namespace {

// Two projects of real tiles, each with one tile missing and one blank: one in the middle of
// the grid and one at its western edge (column 0, west edge -180).
struct Projects {
  TempDir dir;
  TestProject middle, west;
  Projects() {
    middle = MakeProject(dir.path(), "Middle.vexa", {24, 27, 17, 19}, 5, {{25, 18}}, {{26, 19}});
    west = MakeProject(dir.path(), "West.vexa", {0, 2, 9, 11}, 4, {{0, 10}}, {{2, 9}});
  }
};

const Projects& Shared() {
  static const Projects p;
  return p;
}

bool Hole(const TestProject& p, int x, int y) {
  return (&p == &Shared().middle && ((x == 25 && y == 18) || (x == 26 && y == 19))) ||
         (&p == &Shared().west && ((x == 0 && y == 10) || (x == 2 && y == 9)));
}

CombineResult RunCombine(const CombineRequest& q) {
  std::atomic<bool> cancel{false};
  return Combine(q, nullptr, cancel);
}

// Every promise of a picture output, read back through GDAL: size, EPSG:3857, the zoom's
// pixel size, the corners on the list file's edges, each tile at its place, the holes
// transparent.
void CheckPicture(const TestProject& p, const TileRange& r, const std::string& path,
                  OutputFormat f) {
  GdalFile out(path);
  ASSERT_NE(out.ds, nullptr) << path;
  GDALDataset* ds = out.ds;
  ASSERT_EQ(ds->GetRasterXSize(), r.Columns() * 256);
  ASSERT_EQ(ds->GetRasterYSize(), r.Rows() * 256);
  // PNG names its system in the .prj alone, which GDAL does not read (checked below).
  if (f != OutputFormat::Png) {
    const OGRSpatialReference* srs = ds->GetSpatialRef();
    ASSERT_NE(srs, nullptr);
    EXPECT_STREQ(srs->GetAuthorityName(nullptr), "EPSG");
    EXPECT_STREQ(srs->GetAuthorityCode(nullptr), "3857");
  }

  double gt[6];
  ASSERT_EQ(ds->GetGeoTransform(gt), CE_None);
  const double pixel = 2 * M_PI * 6378137.0 / (256.0 * (1 << p.Zoom));
  EXPECT_NEAR(gt[1], pixel, pixel * 1e-12);
  EXPECT_NEAR(gt[5], -pixel, pixel * 1e-12);
  EXPECT_EQ(gt[2], 0);
  EXPECT_EQ(gt[4], 0);
  const ListEdges nw = EdgesFromList(p.Names.ListPath(), r.MinX, r.MaxY);
  const ListEdges se = EdgesFromList(p.Names.ListPath(), r.MaxX, r.MinY);
  EXPECT_NEAR(gt[0], MetresX(nw.West), 1e-3);
  EXPECT_NEAR(gt[3], MetresY(nw.North), 1e-3);
  EXPECT_NEAR(gt[0] + gt[1] * ds->GetRasterXSize(), MetresX(se.East), 1e-3);
  EXPECT_NEAR(gt[3] + gt[5] * ds->GetRasterYSize(), MetresY(se.South), 1e-3);

  // Lossless PNG holds the tiles exactly; JPEG compression changes a pixel by a little.
  const double tolerance = f == OutputFormat::Png ? 0 : 3;
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y) {
      const int px = (x - r.MinX) * 256, py = (r.MaxY - y) * 256;
      const auto mask = ReadMask(ds, px, py, 256, 256);
      const size_t opaque = size_t(std::count(mask.begin(), mask.end(), 255));
      const size_t clear = size_t(std::count(mask.begin(), mask.end(), 0));
      if (Hole(p, x, y)) {
        EXPECT_EQ(clear, mask.size()) << x << "_" << y << " should be transparent";
        continue;
      }
      EXPECT_EQ(opaque, mask.size()) << x << "_" << y << " should be opaque";
      EXPECT_LE(MeanAbsDifference(ReadRgb(ds, px, py, 256, 256), DecodedTile(p.TilePath(x, y))),
                tolerance)
          << x << "_" << y;
    }
}

struct OutputCase {
  const char* name;
  OutputFormat format;
  bool west;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class PictureOutputs : public ::testing::TestWithParam<OutputCase> {};

TEST_P(PictureOutputs, ReadBackThroughGdal) {
  const OutputCase& c = GetParam();
  const TestProject& p = c.west ? Shared().west : Shared().middle;
  TempDir out;
  const std::string path = out.file(std::string("out") + FormatExtension(c.format));
  const CombineResult r = RunCombine(Request(p, path, c.format));
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_EQ(r.Message, texts::Done(path));
  CheckPicture(p, p.Range, path, c.format);

  const std::vector<std::string> entries = Entries(out.path());
  if (c.format == OutputFormat::GeoTiff) {
    EXPECT_EQ(entries, std::vector<std::string>{"out.tif"});  // no side file, no leftover
    GdalFile tif(path);
    GDALRasterBand* band = tif.ds->GetRasterBand(1);
    int bx = 0, by = 0;
    band->GetBlockSize(&bx, &by);
    EXPECT_EQ(bx, 256);
    EXPECT_EQ(by, 256);
    EXPECT_STREQ(tif.ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "YCbCr JPEG");
    EXPECT_EQ(band->GetMaskFlags(), GMF_PER_DATASET);
    // Overviews down to one tile; the first is the picture halved, holes kept clear.
    const int w = tif.ds->GetRasterXSize(), h = tif.ds->GetRasterYSize();
    int levels = 0;
    while ((w >> levels) > 256 || (h >> levels) > 256) ++levels;
    ASSERT_EQ(band->GetOverviewCount(), levels);
    GDALRasterBand* half = band->GetOverview(0);
    EXPECT_EQ(half->GetXSize(), w / 2);
    std::vector<uint8_t> full(size_t(w) * h), small(size_t(w / 2) * (h / 2)), halfMask(small.size());
    ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, w, h, full.data(), w, h, GDT_Byte, 0, 0, nullptr), CE_None);
    ASSERT_EQ(half->RasterIO(GF_Read, 0, 0, w / 2, h / 2, small.data(), w / 2, h / 2, GDT_Byte, 0, 0, nullptr), CE_None);
    ASSERT_EQ(half->GetMaskBand()->RasterIO(GF_Read, 0, 0, w / 2, h / 2, halfMask.data(), w / 2, h / 2, GDT_Byte, 0, 0, nullptr), CE_None);
    std::vector<uint8_t> expected(small.size());
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        const auto at = [&](int dx, int dy) { return int(full[size_t(2 * y + dy) * w + 2 * x + dx]); };
        expected[size_t(y) * (w / 2) + x] = uint8_t((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
      }
    // Compare where the picture shows; the holes' colour is nobody's business.
    std::vector<uint8_t> a, b;
    for (size_t i = 0; i < small.size(); ++i)
      if (halfMask[i]) a.push_back(small[i]), b.push_back(expected[i]);
    EXPECT_GT(a.size(), small.size() / 2);
    EXPECT_LE(MeanAbsDifference(a, b), 3);
    const int holeX = (c.west ? 0 : 25) - p.Range.MinX, holeY = p.Range.MaxY - (c.west ? 10 : 18);
    EXPECT_EQ(halfMask[size_t(holeY * 128 + 64) * (w / 2) + holeX * 128 + 64], 0);
  } else {
    // The picture, its world file, .prj and GDAL's .aux.xml; nothing else: a PNG keeps its
    // transparency in its own alpha channel.
    const bool png = c.format == OutputFormat::Png;
    const std::string ext = png ? "png" : "jpg";
    const std::string world = png ? "pgw" : "jgw";
    std::vector<std::string> expected = {"out." + ext, "out." + world, "out.prj",
                                         "out." + ext + ".aux.xml"};
    // GDAL's PNG driver reads no .prj: the coordinate system comes from the .aux.xml, as
    // gdalinfo (a fresh GDAL) finds it.
    const std::string info = CommandOutput("gdalinfo -json '" + path + "'");
    EXPECT_NE(info.find("\"coordinateSystem\""), std::string::npos) << info;
    EXPECT_NE(info.find("Pseudo-Mercator"), std::string::npos) << info;
    EXPECT_NE(info.find("3857]]"), std::string::npos) << info;
    if (png) {
      GdalFile pic(path);
      ASSERT_EQ(pic.ds->GetRasterCount(), 4);
      EXPECT_EQ(pic.ds->GetRasterBand(4)->GetColorInterpretation(), GCI_AlphaBand);
      // Alpha itself: 0 over the missing tile, 255 over a stored one.
      const int holeX = (c.west ? 0 : 25) - p.Range.MinX, holeY = p.Range.MaxY - (c.west ? 10 : 18);
      const int fullX = (c.west ? 1 : 24) - p.Range.MinX, fullY = p.Range.MaxY - (c.west ? 10 : 18);
      std::vector<uint8_t> alpha(256 * 256);
      for (const auto& [tx, ty, value] : {std::tuple{holeX, holeY, 0}, std::tuple{fullX, fullY, 255}}) {
        ASSERT_EQ(pic.ds->GetRasterBand(4)->RasterIO(GF_Read, tx * 256, ty * 256, 256, 256, alpha.data(),
                                                     256, 256, GDT_Byte, 0, 0, nullptr), CE_None);
        EXPECT_EQ(std::count(alpha.begin(), alpha.end(), uint8_t(value)), 256 * 256) << tx << " " << ty;
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
    const auto lines = SplitLines(ReadWholeFile(out.file("out." + world)));
    ASSERT_GE(lines.size(), 6u);
    const double pixel = 2 * M_PI * 6378137.0 / (256.0 * (1 << p.Zoom));
    const ListEdges nw = EdgesFromList(p.Names.ListPath(), p.Range.MinX, p.Range.MaxY);
    EXPECT_NEAR(std::stod(lines[0]), pixel, 1e-9);
    EXPECT_EQ(std::stod(lines[1]), 0);
    EXPECT_EQ(std::stod(lines[2]), 0);
    EXPECT_NEAR(std::stod(lines[3]), -pixel, 1e-9);
    // A world file names the centre of the first pixel.
    EXPECT_NEAR(std::stod(lines[4]), MetresX(nw.West) + pixel / 2, 1e-3);
    EXPECT_NEAR(std::stod(lines[5]), MetresY(nw.North) - pixel / 2, 1e-3);
    OGRSpatialReference prj;
    ASSERT_EQ(prj.SetFromUserInput(ReadWholeFile(out.file("out.prj")).c_str()), OGRERR_NONE);
    OGRSpatialReference web;
    web.importFromEPSG(3857);
    EXPECT_TRUE(prj.IsSame(&web));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PictureOutputs,
    ::testing::Values(OutputCase{"GeoTiffMiddle", OutputFormat::GeoTiff, false},
                      OutputCase{"GeoTiffWestEdge", OutputFormat::GeoTiff, true},
                      OutputCase{"JpegMiddle", OutputFormat::Jpeg, false},
                      OutputCase{"JpegWestEdge", OutputFormat::Jpeg, true},
                      OutputCase{"PngMiddle", OutputFormat::Png, false},
                      OutputCase{"PngWestEdge", OutputFormat::Png, true}),
    [](const auto& info) { return std::string(info.param.name); });

// 257 columns: from the eighth level on the overviews have odd sides, which the halving
// must carry to the last level. Two real tiles at opposite corners; the rest is missing.
TEST(CombineOverviews, OddSidesKeepEveryTileToTheLastLevel) {
  TempDir dir;
  WriteWholeFile(dir.file("Wide.vexa"),
                 "[Zoom]\r\nZoom=9\r\n[XY]\r\nMinX=0\r\nMinY=200\r\nMaxX=256\r\nMaxY=201\r\n");
  std::filesystem::create_directory(dir.file("Wide"));
  const TestProject& p = Shared().middle;
  const std::string east = p.TilePath(24, 19), west = p.TilePath(27, 17);
  WriteWholeFile(dir.file("Wide/256_201.jpg"), ReadWholeFile(east));  // north-east corner
  WriteWholeFile(dir.file("Wide/0_200.jpg"), ReadWholeFile(west));    // south-west corner
  CombineRequest q;
  q.ProjectPath = dir.file("Wide.vexa");
  q.OutputPath = dir.file("wide.tif");
  q.BlankTilePath = BlankPath();
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;

  GdalFile f(q.OutputPath);
  ASSERT_NE(f.ds, nullptr);
  GDALRasterBand* band = f.ds->GetRasterBand(1);
  ASSERT_EQ(band->GetOverviewCount(), 9);  // 65792 wide: halved 9 times to 129
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(band->GetOverview(k)->GetXSize(), (65792 + (2 << k) - 1) / (2 << k)) << k;
    EXPECT_EQ(band->GetOverview(k)->GetYSize(), std::max(1, 512 >> (k + 1))) << k;
  }
  // The last level is 129 x 1: its last pixel is the north-east tile alone, its first the
  // south-west tile's quarter of 2 x 2 tiles; between them nothing shows.
  GDALRasterBand* last[3];
  for (int b = 0; b < 3; ++b) last[b] = f.ds->GetRasterBand(b + 1)->GetOverview(8);
  const auto pixel = [&](int x) {
    std::vector<uint8_t> rgb;
    for (GDALRasterBand* b : last) {
      uint8_t v = 0;
      EXPECT_EQ(b->RasterIO(GF_Read, x, 0, 1, 1, &v, 1, 1, GDT_Byte, 0, 0, nullptr), CE_None);
      rgb.push_back(v);
    }
    return rgb;
  };
  const auto alpha = [&](int x) {
    uint8_t v = 0;
    EXPECT_EQ(last[0]->GetMaskBand()->RasterIO(GF_Read, x, 0, 1, 1, &v, 1, 1, GDT_Byte, 0, 0, nullptr), CE_None);
    return v;
  };
  const auto mean = [](const std::vector<uint8_t>& rgb) {
    double m[3] = {0, 0, 0};
    for (size_t i = 0; i < rgb.size(); ++i) m[i % 3] += rgb[i];
    std::vector<uint8_t> out;
    for (double v : m) out.push_back(uint8_t(std::lround(v / double(rgb.size() / 3))));
    return out;
  };
  EXPECT_NE(alpha(128), 0);
  EXPECT_NE(alpha(0), 0);
  EXPECT_EQ(alpha(64), 0);
  // A lone pixel beside clear white ones shares its JPEG chroma with them, hence the margin;
  // mixing in the white (or dropping the tile) would be off by far more.
  EXPECT_LE(MeanAbsDifference(pixel(128), mean(DecodedTile(east))), 16);
  EXPECT_LE(MeanAbsDifference(pixel(0), mean(DecodedTile(west))), 16);
}

TEST(CombinePart, ColumnsAndRowsGiveThatPartOnly) {
  const TestProject& p = Shared().middle;
  TempDir out;
  const TileRange part{25, 26, 18, 19};  // holds both holes
  CombineRequest q = Request(p, out.file("part.png"), OutputFormat::Png);
  q.Range = part;
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  CheckPicture(p, part, out.file("part.png"), OutputFormat::Png);
}

// A PNG of tiles without a hole: colours only, and no side file but the world file and .prj.
TEST(CombinePart, PngWithoutHolesHasNoAlphaNorMask) {
  const TestProject& p = Shared().middle;
  TempDir out;
  CombineRequest q = Request(p, out.file("full.png"), OutputFormat::Png);
  q.Range = TileRange{24, 24, 17, 19};
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  // The .aux.xml holds the coordinate system alone (no mask, no statistics).
  EXPECT_EQ(Entries(out.path()),
            (std::vector<std::string>{"full.pgw", "full.png", "full.png.aux.xml", "full.prj"}));
  const std::string aux = ReadWholeFile(out.file("full.png.aux.xml"));
  EXPECT_NE(aux.find("<SRS"), std::string::npos) << aux;
  EXPECT_EQ(aux.find("<Metadata"), std::string::npos) << aux;
  EXPECT_EQ(aux.find("<PAMRasterBand"), std::string::npos) << aux;
  GdalFile f(out.file("full.png"));
  ASSERT_NE(f.ds, nullptr);
  EXPECT_EQ(f.ds->GetRasterCount(), 3);
  EXPECT_EQ(f.ds->GetRasterBand(1)->GetMaskFlags(), GMF_ALL_VALID);
}

TEST(CombinePart, DegreesTouchTheTilesAJobWould) {
  const TileRange all{100, 120, 40, 60};
  struct Case {
    const char* name;
    double left, right, top, bottom;
    std::optional<TileRange> expected;
  } cases[] = {
      // Inside: the tiles of the corners, as the grid functions give them.
      {"inside", double(TileXToLongitude(105.5, 8)), double(TileXToLongitude(107.5, 8)),
       double(TileYToLatitude(50.5, 8)), double(TileYToLatitude(45.5, 8)), TileRange{105, 107, 45, 50}},
      // Larger than the project: cut to it.
      {"larger", -180, 180, 85, -85, all},
      {"west of it", double(TileXToLongitude(10, 8)), double(TileXToLongitude(20, 8)), 10, -10, std::nullopt},
      {"reversed", 10, 5, 10, -10, std::nullopt},
      {"not a number", NAN, 5, 10, -10, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = SelectDegrees(all, 8, c.left, c.right, c.top, c.bottom);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->MinX, c.expected->MinX) << c.name;
    EXPECT_EQ(got->MaxX, c.expected->MaxX) << c.name;
    EXPECT_EQ(got->MinY, c.expected->MinY) << c.name;
    EXPECT_EQ(got->MaxY, c.expected->MaxY) << c.name;
  }
}

// Columns and rows are cut to the project; only a selection without any of its tiles, or a
// reversed one, is refused.
TEST(CombinePart, ColumnsAndRowsAreCutToTheProject) {
  const TileRange all{100, 120, 40, 60};
  struct Case {
    const char* name;
    long long minX, maxX, minY, maxY;
    std::optional<TileRange> expected;
  } cases[] = {
      {"inside", 105, 110, 45, 50, TileRange{105, 110, 45, 50}},
      {"the whole", 100, 120, 40, 60, all},
      {"over the west side", 90, 105, 45, 50, TileRange{100, 105, 45, 50}},
      {"over the east side", 115, 200, 45, 50, TileRange{115, 120, 45, 50}},
      {"over the south side", 105, 110, 0, 41, TileRange{105, 110, 40, 41}},
      {"over the north side", 105, 110, 59, 4000, TileRange{105, 110, 59, 60}},
      {"around it", 0, 1000, -5, 1000, all},
      {"touching the west edge", 50, 100, 45, 50, TileRange{100, 100, 45, 50}},
      {"west of it", 50, 99, 45, 50, std::nullopt},
      {"east of it", 121, 130, 45, 50, std::nullopt},
      {"south of it", 105, 110, 0, 39, std::nullopt},
      {"north of it", 105, 110, 61, 70, std::nullopt},
      {"reversed", 105, 104, 40, 60, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = SelectTiles(all, c.minX, c.maxX, c.minY, c.maxY);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->MinX, c.expected->MinX) << c.name;
    EXPECT_EQ(got->MaxX, c.expected->MaxX) << c.name;
    EXPECT_EQ(got->MinY, c.expected->MinY) << c.name;
    EXPECT_EQ(got->MaxY, c.expected->MaxY) << c.name;
  }
}

TEST(Halving, AveragesWhatShowsOnly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> rgb, alpha;  // 2x2 source
    int width;
    std::vector<uint8_t> outRgb, outAlpha;
  } cases[] = {
      {"opaque", {0, 0, 0, 100, 100, 100, 10, 20, 30, 50, 60, 70}, {255, 255, 255, 255}, 2,
       {40, 45, 50}, {255}},
      // A transparent pixel neither darkens nor lightens the rest.
      {"one clear", {0, 0, 0, 90, 90, 90, 90, 90, 90, 90, 90, 90}, {0, 255, 255, 255}, 2,
       {90, 90, 90}, {191}},
      {"all clear", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 0, 0, 0}, 2, {255, 255, 255}, {0}},
      // An odd width: the last column stands alone.
      {"odd width", {10, 10, 10, 30, 30, 30}, {255, 255}, 1, {20, 20, 20}, {255}},
  };
  for (auto& c : cases) {
    const int h = int(c.alpha.size()) / c.width;
    std::vector<uint8_t> rgb(3), alpha(1);
    HalvePixels({c.rgb.data(), size_t(c.width) * 3, c.alpha.data(), size_t(c.width)}, c.width, h,
                {rgb.data(), 3, alpha.data(), 1});
    EXPECT_EQ(rgb, c.outRgb) << c.name;
    EXPECT_EQ(alpha, c.outAlpha) << c.name;
  }
}

// The tile set is served by the project's own tile service and every tile of the project
// comes back as it was stored; blank and missing tiles are not in the set.
TEST(Mbtiles, RoundTripThroughTheTileService) {
  const TestProject& p = Shared().middle;
  TempDir out;
  const std::string path = out.file("set.mbtiles");
  CombineRequest q = Request(p, path, OutputFormat::Mbtiles);
  q.MinZoom = p.Zoom - 2;
  const CombineResult r = RunCombine(q);
  ASSERT_EQ(r.Status, CombineStatus::Done) << r.Message;
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"set.mbtiles"});

  TileServerProcess server({"--mbtiles", path});
  THttpClient client;
  for (int x = p.Range.MinX; x <= p.Range.MaxX; ++x)
    for (int y = p.Range.MinY; y <= p.Range.MaxY; ++y) {
      std::string body;
      const std::string url = TileUrl(server.baseUrl(), {}, {p.Zoom, x, y});
      if (Hole(p, x, y)) {
        try {
          client.Get(url, body);
          ADD_FAILURE() << x << "_" << y << " should not be in the set";
        } catch (const EHttpError& e) {
          EXPECT_EQ(e.Status(), 404) << x << "_" << y;
        }
        continue;
      }
      ASSERT_NO_THROW(client.Get(url, body)) << x << "_" << y;
      EXPECT_EQ(body, ReadWholeFile(p.TilePath(x, y))) << x << "_" << y << " differs";
    }
  // The lower levels cover the project's parents; a parent is its children halved.
  for (int z = p.Zoom - 1; z >= p.Zoom - 2; --z) {
    const int s = p.Zoom - z;
    for (int x = p.Range.MinX >> s; x <= p.Range.MaxX >> s; ++x)
      for (int y = p.Range.MinY >> s; y <= p.Range.MaxY >> s; ++y) {
        std::string body;
        ASSERT_NO_THROW(client.Get(TileUrl(server.baseUrl(), {}, {z, x, y}), body))
            << "zoom " << z << " " << x << "_" << y;
        const std::string tile = out.file("parent.jpg");
        WriteWholeFile(tile, body);
        EXPECT_EQ(DecodedTile(tile).size(), 256u * 256 * 3);
      }
  }
  // North-west quarter of the parent of 24_19 (a full tile, north of the project's middle):
  // that tile halved.
  {
    std::string body;
    client.Get(TileUrl(server.baseUrl(), {}, {p.Zoom - 1, 12, 9}), body);
    WriteWholeFile(out.file("parent.jpg"), body);
    const auto parent = DecodedTile(out.file("parent.jpg"));
    const auto child = DecodedTile(p.TilePath(24, 19));
    std::vector<uint8_t> a, b;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x)
        for (int c = 0; c < 3; ++c) {
          a.push_back(parent[size_t(y * 256 + x) * 3 + c]);
          int sum = 0;
          for (int d = 0; d < 4; ++d)
            sum += child[size_t((2 * y + d / 2) * 256 + 2 * x + d % 2) * 3 + c];
          b.push_back(uint8_t((sum + 2) / 4));
        }
    EXPECT_LE(MeanAbsDifference(a, b), 3);
  }

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::map<std::string, std::string> meta;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, value FROM metadata", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    meta[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
        reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(meta["name"], "Middle");
  EXPECT_EQ(meta["format"], "jpg");
  EXPECT_EQ(meta["minzoom"], std::to_string(p.Zoom - 2));
  EXPECT_EQ(meta["maxzoom"], std::to_string(p.Zoom));
  EXPECT_EQ(meta["type"], "baselayer");
  const ListEdges nw = EdgesFromList(p.Names.ListPath(), p.Range.MinX, p.Range.MaxY);
  const ListEdges se = EdgesFromList(p.Names.ListPath(), p.Range.MaxX, p.Range.MinY);
  double w, s, e, n;
  ASSERT_EQ(std::sscanf(meta["bounds"].c_str(), "%lf,%lf,%lf,%lf", &w, &s, &e, &n), 4);
  EXPECT_NEAR(w, nw.West, 1e-7);
  EXPECT_NEAR(n, nw.North, 1e-7);
  EXPECT_NEAR(e, se.East, 1e-7);
  EXPECT_NEAR(s, se.South, 1e-7);
  double cx, cy;
  int cz;
  ASSERT_EQ(std::sscanf(meta["center"].c_str(), "%lf,%lf,%d", &cx, &cy, &cz), 3);
  EXPECT_NEAR(cx, (w + e) / 2, 1e-7);
  EXPECT_NEAR(cy, (s + n) / 2, 1e-7);

  // GDAL (and so QGIS) opens it in its place.
  GdalFile set(path);
  ASSERT_NE(set.ds, nullptr);
  double gt[6];
  ASSERT_EQ(set.ds->GetGeoTransform(gt), CE_None);
  EXPECT_NEAR(gt[0], MetresX(nw.West), 1e-3);
  EXPECT_NEAR(gt[3], MetresY(nw.North), 1e-3);
}

// A cancel at the first progress report leaves the folder as it was, an older file of the
// chosen name included.
TEST(CombineCancel, LeavesNothingBehind) {
  const TestProject& p = Shared().middle;
  for (OutputFormat f : {OutputFormat::GeoTiff, OutputFormat::Jpeg, OutputFormat::Png,
                         OutputFormat::Mbtiles})
    for (bool existing : {false, true}) {
      TempDir out;
      const std::string path = out.file(std::string("out") + FormatExtension(f));
      if (existing) WriteWholeFile(path, "the user's older file");
      const auto before = Entries(out.path());
      CombineRequest q = Request(p, path, f);
      q.Replace = existing;
      std::atomic<bool> cancel{false};
      int reports = 0;
      const CombineResult r = Combine(q, [&](double) { ++reports, cancel = true; }, cancel);
      EXPECT_EQ(r.Status, CombineStatus::Cancelled) << FormatName(f);
      EXPECT_EQ(r.Message, texts::kCancelled);
      EXPECT_GE(reports, 1);
      EXPECT_EQ(Entries(out.path()), before) << FormatName(f) << (existing ? " over a file" : "");
      if (existing) {
        EXPECT_EQ(ReadWholeFile(path), "the user's older file");
      }
    }
}

// Each bad input gets its message and changes nothing on disk.
TEST(CombineRefuses, BadInputWithItsMessage) {
  TempDir dir;
  const TestProject& p = Shared().middle;
  WriteWholeFile(dir.file("notes.vexa"), "shopping list\r\nmilk\r\n");
  WriteWholeFile(dir.file("half.vexa"), "[Zoom]\r\nZoom=5\r\n");
  WriteWholeFile(dir.file("nofolder.vexa"),
                 "[Zoom]\r\nZoom=5\r\n[XY]\r\nMinX=1\r\nMinY=1\r\nMaxX=2\r\nMaxY=2\r\n");
  // 257 columns of 256 pixels: wider than a JPEG may be. No tile needed to know that.
  WriteWholeFile(dir.file("wide.vexa"),
                 "[Zoom]\r\nZoom=10\r\n[XY]\r\nMinX=0\r\nMinY=5\r\nMaxX=256\r\nMaxY=5\r\n");
  std::filesystem::create_directory(dir.file("wide"));
  WriteWholeFile(dir.file("empty.vexa"),
                 "[Zoom]\r\nZoom=10\r\n[XY]\r\nMinX=0\r\nMinY=5\r\nMaxX=3\r\nMaxY=5\r\n");
  std::filesystem::create_directory(dir.file("empty"));
  // Tiles of 100 pixels cannot make the 16-pixel blocks of a GeoTIFF line up.
  WriteWholeFile(dir.file("small.vexa"),
                 "[Zoom]\r\nZoom=10\r\n[XY]\r\nMinX=0\r\nMinY=5\r\nMaxX=1\r\nMaxY=5\r\n");
  std::filesystem::create_directory(dir.file("small"));
  {
    InitGdal();
    std::unique_ptr<GDALDataset> mem(
        GetGDALDriverManager()->GetDriverByName("MEM")->Create("", 100, 100, 3, GDT_Byte, nullptr));
    GDALClose(GetGDALDriverManager()->GetDriverByName("JPEG")->CreateCopy(
        dir.file("small/0_5.jpg").c_str(), mem.get(), FALSE, nullptr, nullptr, nullptr));
    unlink(dir.file("small/0_5.jpg.aux.xml").c_str());
  }
  std::filesystem::create_directory(dir.file("locked"));
  chmod(dir.file("locked").c_str(), 0555);
  WriteWholeFile(dir.file("old.tif"), "older");
  WriteWholeFile(dir.file("readonly.tif"), "kept");
  chmod(dir.file("readonly.tif").c_str(), 0444);

  struct Case {
    const char* name;
    std::function<void(CombineRequest&)> change;
    std::string message;
  } cases[] = {
      {"no project file", [&](auto& q) { q.ProjectPath = dir.file("none.vexa"); },
       "無法開啟專案檔案:\n" + dir.file("none.vexa")},
      {"not a project", [&](auto& q) { q.ProjectPath = dir.file("notes.vexa"); },
       "不是專案檔案:\n" + dir.file("notes.vexa") + "\n找不到縮放層級 ([Zoom] Zoom)."},
      {"no tile range", [&](auto& q) { q.ProjectPath = dir.file("half.vexa"); },
       "不是專案檔案:\n" + dir.file("half.vexa") +
           "\n找不到圖塊範圍 ([XY] MinX, MinY, MaxX, MaxY)."},
      {"no tile folder", [&](auto& q) { q.ProjectPath = dir.file("nofolder.vexa"); },
       texts::NoTileFolder(dir.file("nofolder/"))},
      {"no output folder", [&](auto& q) { q.OutputPath = dir.file("gone/out.tif"); },
       texts::NoOutputFolder(dir.file("gone/"))},
      {"output folder not writable", [&](auto& q) { q.OutputPath = dir.file("locked/out.tif"); },
       texts::OutputFolderReadOnly(dir.file("locked/"))},
      {"output exists", [&](auto& q) { q.OutputPath = dir.file("old.tif"); },
       texts::OutputExists(dir.file("old.tif"))},
      {"read-only output", [&](auto& q) { q.OutputPath = dir.file("readonly.tif"), q.Replace = true; },
       texts::OutputReadOnly(dir.file("readonly.tif"))},
      {"outside the project", [&](auto& q) { q.Range = TileRange{20, 25, 17, 19}; },
       texts::kOutsideProject},
      {"quality", [&](auto& q) { q.Quality = 0; }, texts::kBadQuality},
      {"min zoom above the project's", [&](auto& q) { q.Format = OutputFormat::Mbtiles, q.MinZoom = 6; },
       texts::kBadMinZoom},
      {"too wide for JPEG",
       [&](auto& q) { q.ProjectPath = dir.file("wide.vexa"), q.Format = OutputFormat::Jpeg; },
       texts::TooBig("JPEG", 257 * 256, 256)},
      {"no picture at all", [&](auto& q) { q.ProjectPath = dir.file("empty.vexa"); },
       texts::kNoImages},
      {"tiles of 100 pixels", [&](auto& q) { q.ProjectPath = dir.file("small.vexa"); },
       texts::OddTileSide(100)},
  };
  for (const auto& c : cases) {
    CombineRequest q = Request(p, dir.file("out.tif"), OutputFormat::GeoTiff);
    c.change(q);
    const auto before = Entries(dir.path());
    const CombineResult r = RunCombine(q);
    EXPECT_EQ(r.Status, CombineStatus::Failed) << c.name;
    EXPECT_EQ(r.Message, c.message) << c.name;
    EXPECT_EQ(Entries(dir.path()), before) << c.name << " left something";
  }
  EXPECT_EQ(ReadWholeFile(dir.file("old.tif")), "older");
  EXPECT_EQ(ReadWholeFile(dir.file("readonly.tif")), "kept");
}

}  // namespace
