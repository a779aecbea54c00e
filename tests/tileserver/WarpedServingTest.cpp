// A project of another grid than Web Mercator on the service's Web Mercator routes: its
// tiles warped on the fly, as the warper makes them and as GDAL's own gdalwarp does.
#include "HttpGet.h"
#include "WarpedProjects.h"
#include "WarpedTiles.h"
#include "WmtsDocument.h"

#include "grid/GridProjection.h"
#include "platform/PlainText.h"
#include "tiles/TileGrid.h"
#include "warp/GridSrs.h"
#include "warp/WarpLevels.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <gdal_priv.h>
#include <map>
#include <random>
#include <thread>

using namespace quorvane;

namespace {

struct TileJsonFields {
  int minZoom = -1, maxZoom = -1;
  double west = 0, south = 0, east = 0, north = 0;
  std::string tiles, name, attribution;
};

TileJsonFields ReadTileJson(const std::string& body) {
  const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
  TileJsonFields f;
  f.minZoom = o.value("minzoom").toInt(-1);
  f.maxZoom = o.value("maxzoom").toInt(-1);
  const QJsonArray b = o.value("bounds").toArray();
  if (b.size() == 4) f.west = b[0].toDouble(), f.south = b[1].toDouble(), f.east = b[2].toDouble(), f.north = b[3].toDouble();
  f.tiles = o.value("tiles").toArray().at(0).toString().toStdString();
  f.name = o.value("name").toString().toStdString();
  f.attribution = o.value("attribution").toString().toStdString();
  return f;
}

TileJsonFields TileJsonOf(const WarpedProject& p) {
  HttpGetter http;
  const HttpAnswer a = http.get(p.root() + "/tiles.json");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("Content-Type"), "application/json");
  return ReadTileJson(a.body);
}

std::unique_ptr<GridProjection> ProjectionOf(const TileMatrixSet& grid) {
  return GridProjection::Make(grid.Crs).value();
}

// The Web Mercator tile of zoom holding a place.
Tile WebTileAt(const LonLatPoint& place, int zoom) {
  return {zoom, LongitudeToTileX(place.Lon, zoom), LatitudeToTileY(place.Lat, zoom)};
}

// The middle of a box of the grid's tiles (columns x0..x1, rows y0..y1), in degrees.
LonLatPoint MiddleOfTiles(const WarpedProject& p, int x0, int x1, int y0, int y1) {
  const GridBox a = p.grid().TileBox({p.level(), x0, y0}), b = p.grid().TileBox({p.level(), x1, y1});
  LonLatPoint out;
  EXPECT_TRUE(ProjectionOf(p.grid())->ToLonLat({(a.MinX + b.MaxX) / 2, (a.MinY + b.MaxY) / 2}, out));
  return out;
}

// The source tiles a warp of the service reads at most for this grid's level.
long long MostSourceTiles(const WarpedProject& p) {
  const TileMatrix m = p.grid().Level(p.level());
  return std::min(GridWarper::kMostSourceTiles,
                  tileserver::WarpedTiles::kMostSourcePixels / (m.TileWidth * m.TileHeight));
}

// Every Web Mercator tile over the project at the service's zooms, and a ring of tiles
// around them at each.
std::vector<Tile> TilesAround(const WarpedProject& p, int minZoom, int maxZoom) {
  std::vector<Tile> tiles;
  for (int z = minZoom; z <= maxZoom; ++z) {
    const TileRange r = p.webRange(z);
    const int last = (1 << z) - 1;
    for (int x = std::max(r.MinX - 1, 0); x <= std::min(r.MaxX + 1, last); ++x)
      for (int y = std::max(r.MinY - 1, 0); y <= std::min(r.MaxY + 1, last); ++y) tiles.push_back({z, x, y});
  }
  return tiles;
}

// Each Web Mercator tile is the warper's own warp of the project's pictures: a full tile
// in the project's format, one with holes (outside the tiles, a missing, blank or damaged
// tile, a tile outside the area) a PNG with alpha, nothing where no picture lies.
TEST(WarpedServing, XyzTilesAreTheWarpOfTheProjectsTiles) {
  for (const ProjectGrid& grid : {Crs84Grid(), Epsg4326Grid(), UtmGrid()}) {
    SCOPED_TRACE(grid.Name);
    const WarpedProject p(grid);
    ASSERT_FALSE(p.storedOutsideArea().empty()) << "the area leaves a stored column out";
    const TileJsonFields json = TileJsonOf(p);
    ASSERT_LT(json.minZoom, json.maxZoom);
    HttpGetter http;
    int full = 0, holed = 0, none = 0;
    for (const Tile& tile : TilesAround(p, json.minZoom, json.maxZoom)) {
      SCOPED_TRACE(XyzPath(tile));
      PixelBuffer want;
      const WarpOutcome outcome = p.expected(tile, want);
      const HttpAnswer a = http.get(p.root() + XyzPath(tile));
      EXPECT_EQ(a.header("Access-Control-Allow-Origin"), "*");
      if (!outcome.Any) {
        EXPECT_EQ(a.status, 404);
        ++none;
        continue;
      }
      ASSERT_EQ(a.status, 200);
      const bool png = p.png() || !outcome.Full;
      EXPECT_EQ(a.header("Content-Type"), png ? "image/png" : "image/jpeg");
      EXPECT_EQ(a.body.rfind(png ? "\x89PNG" : "\xFF\xD8\xFF", 0), 0u) << "the bytes are what the type says";
      PixelBuffer got;
      ASSERT_TRUE(DecodeServed(a.body, got));
      const PictureDifference d = Compare(got, want);
      EXPECT_EQ(d.AlphaDiffers, 0);
      if (png) {
        EXPECT_EQ(d.Mean, 0) << "PNG keeps the warp's pixels";
      } else {
        EXPECT_LE(d.Mean, 4) << "JPEG noise only";
        EXPECT_LE(d.FarShare, 0.01);
      }
      ++(outcome.Full ? full : holed);
    }
    EXPECT_GT(full, 0);
    EXPECT_GT(holed, 0);
    EXPECT_GT(none, 0);
  }
}

// TileJSON says where the warped layer has imagery; the other Web Mercator routes answer
// the same tiles; the page shows the layer, its texts escaped; the WMTS keeps the project's
// own tiles.
TEST(WarpedServing, TileJsonRoutesAndPageDescribeTheWarpedLayer) {
  const std::string name = "<i>北投 & 士林", attribution = "<script>alert(1)</script>© 測繪 & co";
  const WarpedProject p(UtmGrid(), name, attribution);
  const TileJsonFields json = TileJsonOf(p);
  const auto projection = ProjectionOf(p.grid());
  const LonLatPoint middle = *MiddleOf(*projection, p.grid(), p.level(), p.range());
  EXPECT_EQ(json.maxZoom, WebMercatorZoomFor(*projection, p.grid(), p.level(), middle));
  ASSERT_GT(json.minZoom, 0);
  ASSERT_LT(json.minZoom, json.maxZoom);
  EXPECT_EQ(json.tiles, p.root() + "/{z}/{x}/{y}.jpg");
  EXPECT_EQ(json.name, name);
  EXPECT_EQ(json.attribution, HtmlEscaped(PlainText(attribution)));
  // The bounds hold every corner of the project's tiles.
  const GridBox a = p.grid().TileBox({p.level(), p.range().MinX, p.range().MinY});
  const GridBox b = p.grid().TileBox({p.level(), p.range().MaxX, p.range().MaxY});
  for (const GridPoint corner : {GridPoint{a.MinX, a.MinY}, {a.MinX, b.MaxY}, {b.MaxX, a.MinY}, {b.MaxX, b.MaxY}}) {
    LonLatPoint c;
    ASSERT_TRUE(projection->ToLonLat(corner, c));
    EXPECT_LE(json.west, c.Lon + 1e-9);
    EXPECT_GE(json.east, c.Lon - 1e-9);
    EXPECT_LE(json.south, c.Lat + 1e-9);
    EXPECT_GE(json.north, c.Lat - 1e-9);
  }
  EXPECT_LT(json.east - json.west, 10) << "the project's edges, not the world's";

  HttpGetter http;
  // Over the middle of the project: a tile from the coarsest zoom to the finest, none
  // beyond; a coarser tile would read more source tiles than a warp may.
  const LonLatPoint taipei = MiddleOfTiles(p, p.range().MinX + 1, p.range().MinX + 1, p.range().MinY + 1,
                                           p.range().MinY + 1);
  for (int z = json.minZoom - 1; z <= json.maxZoom + 1; ++z) {
    const Tile tile = WebTileAt(taipei, z);
    const bool served = z >= json.minZoom && z <= json.maxZoom;
    EXPECT_EQ(http.get(p.root() + XyzPath(tile)).status, served ? 200 : 404) << XyzPath(tile);
  }
  const Tile coarse = WebTileAt(taipei, json.minZoom - 1);
  const auto warper = GridWarper::Make(p.grid()).value();
  EXPECT_GT(warper->SourceRange(p.level(), WebMercatorTileTarget(coarse)).Count(), MostSourceTiles(p));

  // The same tile on every Web Mercator route.
  const Tile tile = WebTileAt(taipei, json.maxZoom);
  const HttpAnswer xyz = http.get(p.root() + XyzPath(tile));
  ASSERT_EQ(xyz.status, 200);
  std::string quad;
  for (int n = tile.Zoom - 1; n >= 0; --n)
    quad += char('0' + ((tile.X >> n) & 1) + 2 * ((tile.RowFromNorth() >> n) & 1));
  for (const std::string& path : {"/tms/" + std::to_string(tile.Zoom) + "/" + std::to_string(tile.X) + "/" +
                                      std::to_string(tile.Y) + ".jpg",
                                  "/quadkey/" + quad + ".jpg", "/kh?t=" + TileKey(tile)}) {
    const HttpAnswer a = http.get(p.root() + path);
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.header("Content-Type"), xyz.header("Content-Type")) << path;
    EXPECT_EQ(a.body, xyz.body) << path;
  }
  // The project's own tiles stay on its WMTS.
  const TileMatrix m = p.grid().Level(p.level());
  const int x = p.range().MinX + 1, y = p.range().MinY + 1;
  const HttpAnswer wmts =
      http.get(p.root() + "/wmts/1.0.0/quorvane/default/" + p.grid().Id + "/" + std::to_string(p.level()) + "/" +
               std::to_string(m.MatrixHeight - 1 - y) + "/" + std::to_string(x) + ".png");
  EXPECT_EQ(wmts.status, 200);
  EXPECT_EQ(wmts.body, ReadWholeFile(p.tilePath(x, y)));

  const HttpAnswer page = http.get(p.root() + "/");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("L.tileLayer('/{z}/{x}/{y}.jpg'"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("minZoom: " + std::to_string(json.minZoom) + ", maxZoom: " + std::to_string(json.maxZoom)),
            std::string::npos)
      << page.body;
  EXPECT_NE(page.body.find("<div id=\"notice\">"), std::string::npos) << "the page names the grid";
  EXPECT_NE(page.body.find(HtmlEscaped(PlainText(GridLabel(p.grid())))), std::string::npos) << page.body;
  EXPECT_NE(page.body.find(tileserver::kWmtsCapabilitiesPath), std::string::npos);
  EXPECT_EQ(page.body.find("<i>"), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("alert(1)</script>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("&lt;i&gt;北投 &amp; 士林"), std::string::npos) << page.body;
}

// Fault rules know a warped tile by its Web Mercator key, as any Web Mercator tile; a tile
// of the project's own grid on the WMTS has none.
TEST(WarpedServing, FaultRulesApplyToTheWarpedTilesByTheirKey) {
  TempDir rules;
  const WarpedProject p(UtmGrid(), "Warped", "",
                        {"--rules", TileServerProcess::writeRulesFile(rules.path(), "*  status=503\n")});
  const TileJsonFields json = TileJsonOf(p);
  const int x = p.range().MinX + 1, y = p.range().MinY + 1;
  const Tile tile = WebTileAt(MiddleOfTiles(p, x, x, y, y), json.maxZoom);
  const TileMatrix m = p.grid().Level(p.level());
  const struct {
    std::string path;
    long status;
  } cases[] = {
      {XyzPath(tile), 503},
      {"/kh?t=" + TileKey(tile), 503},
      {"/wmts/1.0.0/quorvane/default/" + p.grid().Id + "/" + std::to_string(p.level()) + "/" +
           std::to_string(m.MatrixHeight - 1 - y) + "/" + std::to_string(x) + ".png",
       200},
  };
  HttpGetter http;
  for (const auto& c : cases) EXPECT_EQ(http.get(p.root() + c.path).status, c.status) << c.path;
}

// An answer is kept: a file changed behind the service's back (same size and time) leaves
// the tile as it was, unless caching is off; a file changed as downloads change it (a new
// time) shows at once.
TEST(WarpedServing, AnswersAreCachedUntilAFileUnderThemChanges) {
  const struct {
    const char* why;
    std::vector<std::string> args;
    bool cached;
  } cases[] = {
      {"cache on", {}, true},
      {"cache off", {"--cache-mb", "0"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const WarpedProject p(UtmGrid(), "Warped", "", c.args);
    const TileJsonFields json = TileJsonOf(p);
    const int x = p.range().MinX + 1, y = p.range().MinY + 1;
    const Tile tile = WebTileAt(MiddleOfTiles(p, x, x, y, y), json.maxZoom);
    HttpGetter http;
    const HttpAnswer first = http.get(p.root() + XyzPath(tile));
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(http.get(p.root() + XyzPath(tile)).body, first.body);

    // One colour, padded to the file's size: only the bytes change.
    const size_t size = ReadWholeFile(p.tilePath(x, y)).size();
    const TileMatrix m = p.grid().Level(p.level());
    QImage plain(m.TileWidth, m.TileHeight, QImage::Format_RGB32);
    plain.fill(qRgb(200, 30, 30));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    plain.save(&buffer, "PNG");
    std::string other = encoded.toStdString();
    ASSERT_LT(other.size(), size);
    other.resize(size, '\0');
    p.rewrite(x, y, other, true);
    const HttpAnswer unseen = http.get(p.root() + XyzPath(tile));
    ASSERT_EQ(unseen.status, 200);
    EXPECT_EQ(unseen.body == first.body, c.cached);

    p.rewrite(x, y, other, false);
    const HttpAnswer seen = http.get(p.root() + XyzPath(tile));
    ASSERT_EQ(seen.status, 200);
    EXPECT_NE(seen.body, first.body);
    PixelBuffer want, got;
    p.expected(tile, want);
    ASSERT_TRUE(DecodeServed(seen.body, got));
    const PictureDifference d = Compare(got, want);
    EXPECT_EQ(d.Mean, 0);
    EXPECT_EQ(d.AlphaDiffers, 0);
  }
}

// Many clients at once, caching off so every answer is a warp of its own: each gets the
// tiles one client gets alone. The finest zooms: their warps are the many small ones.
TEST(WarpedServing, ManyRequestsAtOnceGetTheTilesOfOneAtATime) {
  const WarpedProject p(Crs84Grid(), "Warped", "", {"--cache-mb", "0"});
  const TileJsonFields json = TileJsonOf(p);
  const std::vector<Tile> tiles = TilesAround(p, std::max(json.minZoom, json.maxZoom - 2), json.maxZoom);
  std::map<std::string, std::pair<long, std::string>> alone;
  {
    HttpGetter http;
    for (const Tile& t : tiles) {
      const HttpAnswer a = http.get(p.root() + XyzPath(t));
      alone[XyzPath(t)] = {a.status, a.body};
    }
  }
  constexpr int kClients = 8, kRounds = 2;
  std::vector<int> wrong(kClients, 0), answered(kClients, 0);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] {
      HttpGetter http;
      std::vector<Tile> order = tiles;
      std::mt19937 shuffle(unsigned(i + 1));
      for (int round = 0; round < kRounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const Tile& t : order) {
          const HttpAnswer a = http.get(p.root() + XyzPath(t));
          const auto& want = alone.at(XyzPath(t));
          ++answered[size_t(i)];
          if (a.code != CURLE_OK || a.status != want.first || a.body != want.second) ++wrong[size_t(i)];
        }
      }
    });
  for (std::thread& t : clients) t.join();
  long tilesServed = 0;
  for (const auto& [path, a] : alone) tilesServed += a.first == 200;
  EXPECT_GT(tilesServed, 10);
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(answered[size_t(i)], int(tiles.size()) * kRounds);
    EXPECT_EQ(wrong[size_t(i)], 0) << "client " << i;
  }
}

// GDAL's own route, gdalwarp of the project's stored tiles as one GeoTIFF into the same
// Web Mercator tile with the same resampling, gives the service's full tile within JPEG
// noise, and not the tile a few pixels away.
TEST(WarpedServing, AFullTileIsWhatGdalwarpMakes) {
  GDALAllRegister();
  for (const ProjectGrid& grid : {Crs84Grid(), Epsg4326Grid(), UtmGrid()}) {
    SCOPED_TRACE(grid.Name);
    const WarpedProject p(grid);
    const TileJsonFields json = TileJsonOf(p);
    // The block of stored tiles in the area: every column but the east one, the rows
    // above the south one.
    const int x0 = p.range().MinX, x1 = p.range().MaxX - 1, y0 = p.range().MinY + 1, y1 = p.range().MaxY;
    const TileMatrix m = p.grid().Level(p.level());
    const int w = m.TileWidth, h = m.TileHeight;
    const int width = (x1 - x0 + 1) * w, height = (y1 - y0 + 1) * h;
    PixelBuffer mosaic(width, height);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const SourcePicture pic = p.source(x, y);
        ASSERT_TRUE(pic) << x << "_" << y;
        const Pixels from = const_cast<PixelBuffer&>(*pic).View(), to = mosaic.View().At((x - x0) * w, (y1 - y) * h);
        for (int row = 0; row < h; ++row) std::copy_n(from.Rgb + row * from.RgbStride, w * 3, to.Rgb + row * to.RgbStride);
      }
    const std::string tif = p.dir.file("block.tif");
    {
      std::unique_ptr<GDALDataset> tiff(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
          tif.c_str(), width, height, 3, GDT_Byte, nullptr));
      ASSERT_TRUE(tiff);
      const GridBox corner = p.grid().TileBox({p.level(), x0, y1});
      double transform[6] = {corner.MinX, m.CellSize, 0, corner.MaxY, 0, -m.CellSize};
      tiff->SetGeoTransform(transform);
      OGRSpatialReference srs;
      ASSERT_TRUE(GridSpatialRef(p.grid(), srs));
      tiff->SetSpatialRef(&srs);
      int bands[3] = {1, 2, 3};
      ASSERT_EQ(tiff->RasterIO(GF_Write, 0, 0, width, height, mosaic.View().Rgb, width, height, GDT_Byte, 3, bands, 3,
                               GSpacing(width) * 3, 1, nullptr),
                CE_None);
    }
    const Tile tile = WebTileAt(MiddleOfTiles(p, x0, x1, y0, y1), json.maxZoom);
    HttpGetter http;
    const HttpAnswer a = http.get(p.root() + XyzPath(tile));
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), p.png() ? "image/png" : "image/jpeg") << "a full tile";
    PixelBuffer served;
    ASSERT_TRUE(DecodeServed(a.body, served));

    const WarpTarget t = WebMercatorTileTarget(tile);
    const double pixel = (t.East - t.West) / t.Width;
    const auto gdalwarp = [&](double shift, PixelBuffer& out) {
      const std::string warped = p.dir.file("tile.tif");
      char command[1024];
      std::snprintf(command, sizeof command,
                    "gdalwarp -q -overwrite -t_srs EPSG:3857 -r bilinear -et 0.125 -te %.9f %.9f %.9f %.9f -ts 256 256 "
                    "'%s' '%s'",
                    t.West + shift, t.South, t.East + shift, t.North, tif.c_str(), warped.c_str());
      ASSERT_EQ(std::system(command), 0) << command;
      std::unique_ptr<GDALDataset> ds(GDALDataset::Open(warped.c_str(), GDAL_OF_RASTER));
      ASSERT_TRUE(ds);
      out.Resize(256, 256);
      int bands[3] = {1, 2, 3};
      ASSERT_EQ(ds->RasterIO(GF_Read, 0, 0, 256, 256, out.View().Rgb, 256, 256, GDT_Byte, 3, bands, 3, 256 * 3, 1,
                             nullptr),
                CE_None);
      std::fill_n(out.View().Alpha, 256 * 256, uint8_t(255));
    };
    PixelBuffer same, shifted;
    gdalwarp(0, same);
    gdalwarp(4 * pixel, shifted);
    const PictureDifference d = Compare(served, same), off = Compare(served, shifted);
    EXPECT_LE(d.Mean, 8);
    EXPECT_LE(d.FarShare, 0.01);
    EXPECT_EQ(d.AlphaDiffers, 0);
    EXPECT_GT(off.Mean, 2 * d.Mean + 2) << "four pixels away shows";
  }
}

}  // namespace
