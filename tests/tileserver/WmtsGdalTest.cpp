// GDAL's own WMTS client opens the service's document of a project in any grid and reads
// the project's tiles in the grid's system, where they belong.
#include "GridProjects.h"
#include "HttpGet.h"
#include "WmtsDocument.h"

#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace quorvane;

namespace {

struct GdalClose {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, GdalClose>;

Dataset OpenWmts(const std::string& address, const TempDir& dir) {
  GDALAllRegister();
  // Tiles fetched by one test are never read back from a cache by another.
  CPLSetConfigOption("GDAL_DEFAULT_WMS_CACHE_PATH", dir.file("gdal-cache").c_str());
  CPLSetConfigOption("GDAL_ENABLE_WMS_CACHE", "NO");
  return Dataset(GDALDataset::Open(("WMTS:" + address).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
}

// The GDAL reading of the project: system, georeference, size, and a window across all four
// tiles compared with the tiles' own pixels.
void ExpectGdalReadsTheTiles(const ServedGridProject& p, const std::string& address, const char* authority,
                             const char* code) {
  const Dataset d = OpenWmts(address, p.dir);
  ASSERT_TRUE(d) << CPLGetLastErrorMsg();
  const OGRSpatialReference* srs = d->GetSpatialRef();
  ASSERT_NE(srs, nullptr);
  EXPECT_STREQ(srs->GetAuthorityName(nullptr), authority);
  EXPECT_STREQ(srs->GetAuthorityCode(nullptr), code);

  const TileMatrix m = p.grid().Grid.Level(p.grid().Level);
  const GridBox box = p.box();
  double gt[6];
  ASSERT_EQ(d->GetGeoTransform(gt), CE_None);
  // Easting (longitude) first in GDAL's geotransform, whatever the system's axis order.
  const double expected[6] = {box.MinX, m.CellSize, 0, box.MaxY, 0, -m.CellSize};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(gt[i], expected[i], 1e-6 * std::max(1.0, std::abs(expected[i]))) << i;
  EXPECT_EQ(d->GetRasterXSize(), 2 * m.TileWidth);
  EXPECT_EQ(d->GetRasterYSize(), 2 * m.TileHeight);
  ASSERT_GE(d->GetRasterCount(), 3);

  const int x0 = m.TileWidth / 2, y0 = m.TileHeight / 3, w = m.TileWidth, h = m.TileHeight;
  std::vector<unsigned char> pixels(size_t(w) * h * 3);
  int bands[3] = {1, 2, 3};
  ASSERT_EQ(d->RasterIO(GF_Read, x0, y0, w, h, pixels.data(), w, h, GDT_Byte, 3, bands, 3, 3 * w, 1, nullptr),
            CE_None)
      << CPLGetLastErrorMsg();
  // The same decoder's bytes for PNG; JPEG decoders may round a step apart.
  const int tolerance = std::string(p.grid().Format) == "png" ? 0 : 3;
  long off = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb want = p.mosaicPixel(x0 + x, y0 + y);
      const unsigned char* got = &pixels[(size_t(y) * w + x) * 3];
      if (std::abs(got[0] - qRed(want)) > tolerance || std::abs(got[1] - qGreen(want)) > tolerance ||
          std::abs(got[2] - qBlue(want)) > tolerance)
        ++off;
    }
  EXPECT_EQ(off, 0) << "pixels of the window unlike the tiles', of " << w * h;
}

struct GdalCase {
  ProjectGrid grid;
  const char* authority;
  const char* code;
};

TEST(WmtsGdal, GdalReadsAProjectOfAnyGridWhereItsTilesBelong) {
  const GdalCase cases[] = {
      {Crs84Grid(), "OGC", "CRS84"},
      {Epsg4326Grid(), "EPSG", "4326"},
      {UtmGrid(), "EPSG", "32651"},
  };
  for (const GdalCase& c : cases) {
    SCOPED_TRACE(c.grid.Name);
    const ServedGridProject p(c.grid);
    // The document at its RESTful address and through KVP.
    ExpectGdalReadsTheTiles(p, p.root() + tileserver::kWmtsCapabilitiesPath, c.authority, c.code);
    ExpectGdalReadsTheTiles(p, p.root() + "/wmts?SERVICE=WMTS&REQUEST=GetCapabilities", c.authority, c.code);
  }
}

// The axis-order trap: the same tiles described in EPSG:4326 (latitude first) and in CRS84
// (longitude first) are the same place for GDAL.
TEST(WmtsGdal, LatitudeFirstAndLongitudeFirstDescriptionsGiveTheSamePlace) {
  const ServedGridProject crs84(Crs84Grid()), epsg4326(Epsg4326Grid());
  ASSERT_EQ(crs84.range().MinX, epsg4326.range().MinX);
  ASSERT_EQ(crs84.range().MinY, epsg4326.range().MinY);
  const Dataset a = OpenWmts(crs84.root() + tileserver::kWmtsCapabilitiesPath, crs84.dir);
  const Dataset b = OpenWmts(epsg4326.root() + tileserver::kWmtsCapabilitiesPath, epsg4326.dir);
  ASSERT_TRUE(a && b) << CPLGetLastErrorMsg();
  double ga[6], gb[6];
  ASSERT_EQ(a->GetGeoTransform(ga), CE_None);
  ASSERT_EQ(b->GetGeoTransform(gb), CE_None);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(ga[i], gb[i], 1e-9) << i;
  // Around Taipei: longitude 121, latitude 25, not the other way round.
  EXPECT_GT(gb[0], 100);
  EXPECT_LT(gb[3], 40);
  EXPECT_GT(gb[3], 20);
}

// A Web Mercator project keeps its XYZ routes, and its WMTS document is the well-known
// GoogleMapsCompatible set that GDAL reads as EPSG:3857.
TEST(WmtsGdal, AWebMercatorProjectIsReadAsGoogleMapsCompatible) {
  ProjectGrid webMercator{"Web Mercator", TileMatrixSet{}, 13, "jpg"};
  const ServedGridProject p(webMercator);
  ExpectGdalReadsTheTiles(p, p.root() + tileserver::kWmtsCapabilitiesPath, "EPSG", "3857");
  // The tiles on the XYZ route as before, the same bytes as on the WMTS one.
  HttpGetter http;
  const int x = p.range().MinX, y = p.range().MaxY;
  const std::string xyz = "/13/" + std::to_string(x) + "/" + std::to_string((1 << 13) - 1 - y) + ".jpg";
  const std::string wmts = "/wmts/1.0.0/quorvane/default/GoogleMapsCompatible/13/" +
                           std::to_string((1 << 13) - 1 - y) + "/" + std::to_string(x) + ".jpg";
  const HttpAnswer a = http.get(p.root() + xyz), b = http.get(p.root() + wmts);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(a.body, ReadWholeFile(p.tilePath(x, y)));
  EXPECT_EQ(b.body, a.body);
  EXPECT_EQ(http.get(p.root() + "/tiles.json").status, 200);
}

}  // namespace
