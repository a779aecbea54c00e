// The default map of the tile service, checked against the map data read independently
// through GDAL: colours cut at the coastline, borders, place names, repeatable bytes.
#include "HttpGet.h"
#include "TileServerProcess.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <numbers>
#include <ogrsf_frmts.h>
#include <memory>

namespace {

const std::string kMapData = std::string(QV_BIN_DIR) + "/mapdata/map.gpkg";

QImage DecodeJpeg(const std::string& bytes) {
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "JPEG");
}

struct TileXY {
  int zoom, x, y;  // y from the north, as in /{z}/{x}/{y}.jpg
  std::string path() const {
    return "/" + std::to_string(zoom) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".jpg";
  }
};

double WorldPixels(int zoom) { return 256.0 * std::ldexp(1.0, zoom); }

// The tile holding a place, and the place's pixel in it.
std::pair<TileXY, QPoint> Locate(double lon, double lat, int zoom) {
  const double size = WorldPixels(zoom);
  const double merc = std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360));
  const double px = (lon + 180.0) / 360.0 * size, py = (1.0 - merc / std::numbers::pi) / 2.0 * size;
  const int x = int(px / 256), y = int(py / 256);
  return {{zoom, x, y}, QPoint(int(px - x * 256.0), int(py - y * 256.0))};
}

// Longitude and latitude of a pixel's centre.
std::pair<double, double> PlaceOf(const TileXY& t, double i, double j) {
  const double size = WorldPixels(t.zoom);
  const double lon = (t.x * 256.0 + i + 0.5) / size * 360.0 - 180.0;
  const double merc = std::numbers::pi * (1.0 - 2.0 * (t.y * 256.0 + j + 0.5) / size);
  return {lon, std::atan(std::sinh(merc)) * 180.0 / std::numbers::pi};
}

// The finest land layer of the map data, asked point by point.
class Land {
public:
  Land() {
    GDALAllRegister();
    data_.reset(GDALDataset::Open(kMapData.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (data_) layer_ = data_->GetLayerByName("land3");
  }
  bool ok() const { return layer_ != nullptr; }

  // Country number at a point: 0 at sea, -1 inside a hole of a country's outline (lakes and
  // the outlines' own slivers) or inside two countries' outlines (they overlap in places):
  // nothing is asserted there.
  int At(double lon, double lat) {
    OGRPoint p(lon, lat);
    layer_->SetSpatialFilterRect(lon - 1e-7, lat - 1e-7, lon + 1e-7, lat + 1e-7);
    layer_->ResetReading();
    int found = 0;
    while (OGRFeature* f = layer_->GetNextFeature()) {
      std::unique_ptr<OGRFeature> owned(f);
      const OGRGeometry* g = f->GetGeometryRef();
      if (!g || wkbFlatten(g->getGeometryType()) != wkbMultiPolygon) continue;
      for (const OGRPolygon* polygon : *g->toMultiPolygon()) {
        OGRPolygon shell;
        OGRLinearRing outer(*polygon->getExteriorRing());
        shell.addRing(&outer);
        if (!shell.Contains(&p)) continue;
        for (int k = 0; k < polygon->getNumInteriorRings(); ++k) {
          OGRPolygon hole;
          OGRLinearRing inner(*polygon->getInteriorRing(k));
          hole.addRing(&inner);
          if (hole.Contains(&p)) return -1;
        }
        const int country = f->GetFieldAsInteger("cid");
        if (found > 0 && found != country) return -1;
        found = country;
      }
    }
    return found;
  }

  // Places named at a zoom within a rectangle of degrees.
  std::vector<std::pair<double, double>> Places(int zoom, double west, double south, double east, double north) {
    OGRLayer* places = data_->GetLayerByName("places");
    places->SetSpatialFilterRect(west, south, east, north);
    places->SetAttributeFilter(("minzoom <= " + std::to_string(zoom)).c_str());
    places->ResetReading();
    std::vector<std::pair<double, double>> found;
    while (OGRFeature* f = places->GetNextFeature()) {
      std::unique_ptr<OGRFeature> owned(f);
      const OGRPoint* p = f->GetGeometryRef()->toPoint();
      found.emplace_back(p->getX(), p->getY());
    }
    return found;
  }

  int Country(const char* a3) {
    OGRLayer* codes = data_->GetLayerByName("countries");
    codes->SetAttributeFilter((std::string("a3 = '") + a3 + "'").c_str());
    codes->ResetReading();
    std::unique_ptr<OGRFeature> f(codes->GetNextFeature());
    return f ? f->GetFieldAsInteger("cid") : 0;
  }

private:
  std::unique_ptr<GDALDataset> data_;
  OGRLayer* layer_ = nullptr;
};

int Distance(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

QRgb Median(std::vector<QRgb> colours) {
  auto channel = [&](int (*get)(QRgb)) {
    std::vector<int> v;
    for (QRgb c : colours) v.push_back(get(c));
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  return qRgb(channel(qRed), channel(qGreen), channel(qBlue));
}

class TileServerMap : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(land.ok()) << "no map data at " << kMapData; }

  QImage Get(TileServerProcess& server, const TileXY& t) {
    const HttpAnswer a = http.get("http://127.0.0.1:" + std::to_string(server.port()) + t.path());
    EXPECT_EQ(a.status, 200) << t.path();
    return DecodeJpeg(a.body);
  }

  Land land;
  HttpGetter http;
};

TEST_F(TileServerMap, LandAndSeaKeepTheirOwnColoursUpToTheCoast) {
  TileServerProcess server({"--map-data", kMapData});
  TileServerProcess plain({"--plain"});
  const struct {
    const char* place;
    double lon, lat;
  } coasts[] = {{"south tip of Taiwan", 120.84, 21.93}, {"Cape Town", 18.42, -33.93}};
  for (const auto& c : coasts) {
    SCOPED_TRACE(c.place);
    const TileXY tile = Locate(c.lon, c.lat, 12).first;
    const QImage image = Get(server, tile), before = Get(plain, tile);
    ASSERT_EQ(image.size(), QSize(256, 256));
    // Pixels on a grid of 4, classified by the outlines; every other one is asserted when its
    // neighbours 4 pixels away are of its kind (JPEG blurs a pixel or two across any edge).
    constexpr int kStep = 4, kSamples = 256 / kStep;
    std::vector<int> kind(kSamples * kSamples);
    for (int j = 0; j < kSamples; ++j)
      for (int i = 0; i < kSamples; ++i) {
        const auto [lon, lat] = PlaceOf(tile, i * kStep, j * kStep);
        kind[j * kSamples + i] = land.At(lon, lat);
      }
    // Names are written over both: leave out where one may be.
    const auto [west, north] = PlaceOf(tile, -200, -20);
    const auto [east, south] = PlaceOf(tile, 276, 276);
    std::vector<QRect> names;
    for (const auto& [lon, lat] : land.Places(12, west, south, east, north)) {
      const auto [t, at] = Locate(lon, lat, 12);
      const QPoint p = at + QPoint((t.x - tile.x) * 256, (t.y - tile.y) * 256);
      names.push_back(QRect(p.x() - 10, p.y() - 14, 220, 28));
    }
    std::vector<QRgb> landColours, seaColours;
    std::vector<QPoint> landPixels, seaPixels;
    for (int j = 2; j < kSamples - 2; j += 2)
      for (int i = 2; i < kSamples - 2; i += 2) {
        const int k = kind[j * kSamples + i];
        if (k < 0) continue;
        bool same = true;
        for (int dj = -1; dj <= 1; ++dj)
          for (int di = -1; di <= 1; ++di) same = same && (kind[(j + dj) * kSamples + i + di] != 0) == (k != 0) &&
                                                   kind[(j + dj) * kSamples + i + di] >= 0;
        if (!same) continue;
        const QPoint p(i * kStep, j * kStep);
        if (std::any_of(names.begin(), names.end(), [&](const QRect& r) { return r.contains(p); })) continue;
        (k ? landPixels : seaPixels).push_back(p);
        (k ? landColours : seaColours).push_back(image.pixel(p));
      }
    ASSERT_GE(landColours.size(), 20u);
    ASSERT_GE(seaColours.size(), 20u);
    const QRgb landColour = Median(landColours), seaColour = Median(seaColours);
    // Sea is blue, land is not, and they are far apart.
    EXPECT_GT(qBlue(seaColour), qRed(seaColour) + 30);
    EXPECT_GT(qRed(landColour) + qGreen(landColour), 2 * qBlue(landColour));
    EXPECT_GT(Distance(landColour, seaColour), 40);
    for (size_t n = 0; n < landColours.size(); ++n)
      EXPECT_LE(Distance(landColours[n], landColour), 16) << "land pixel " << landPixels[n].x() << "," << landPixels[n].y();
    for (size_t n = 0; n < seaColours.size(); ++n)
      EXPECT_LE(Distance(seaColours[n], seaColour), 16) << "sea pixel " << seaPixels[n].x() << "," << seaPixels[n].y();
    // The world picture alone blurs the coast: at this zoom the whole tile is one mixed colour.
    std::vector<QRgb> plainLand;
    for (const QPoint& p : landPixels) plainLand.push_back(before.pixel(p));
    EXPECT_GT(Distance(Median(plainLand), landColour), 20);
  }
}

// Where the west country ends along a parallel, found by halving; NAN unless the east country
// begins within a few metres of it (the outlines leave gaps between some neighbours).
double BorderLongitude(Land& land, int west, int east, double lat, double lon0, double lon1) {
  if (land.At(lon0, lat) != west) return NAN;
  for (int n = 0; n < 40; ++n) {
    const double mid = (lon0 + lon1) / 2;
    (land.At(mid, lat) == west ? lon0 : lon1) = mid;
  }
  return land.At(lon0 + 0.0002, lat) == east ? lon0 : NAN;
}

// A light yellow line over dark land (JPEG pales a one-pixel line's colour).
bool BorderColoured(QRgb c) {
  return qRed(c) > 150 && qGreen(c) > 150 && (qRed(c) + qGreen(c)) / 2 - qBlue(c) > 40;
}

TEST_F(TileServerMap, BordersBetweenCountriesAreDrawnFromZoomThree) {
  TileServerProcess server({"--map-data", kMapData});
  const int germany = land.Country("DEU"), poland = land.Country("POL");
  ASSERT_GT(germany, 0);
  ASSERT_GT(poland, 0);
  double lat = NAN, lon = NAN;
  for (double tried : {52.3, 52.0, 51.8, 51.5, 51.3, 52.5, 52.7}) {
    lon = BorderLongitude(land, germany, poland, tried, 14.0, 15.2);
    if (!std::isnan(lon)) {
      lat = tried;
      break;
    }
  }
  ASSERT_FALSE(std::isnan(lon)) << "no parallel where the outlines of Germany and Poland meet";
  const struct {
    int zoom;
    bool drawn;
  } cases[] = {{2, false}, {3, true}, {7, true}, {11, true}};
  for (const auto& c : cases) {
    const auto [tile, at] = Locate(lon, lat, c.zoom);
    SCOPED_TRACE("zoom " + std::to_string(c.zoom) + " " + std::to_string(lon) + "," + std::to_string(lat) + " at " +
                 tile.path() + " " + std::to_string(at.x()) + "," + std::to_string(at.y()));
    const QImage image = Get(server, tile);
    ASSERT_FALSE(image.isNull());
    // Along the border's column (a name may hide a short stretch of it).
    auto coloured = [&](QPoint centre, int width, int height = 24) {
      int n = 0;
      for (int dy = -height; dy <= height; ++dy)
        for (int dx = -width; dx <= width; ++dx) {
          const QPoint p = centre + QPoint(dx, dy);
          if (image.rect().contains(p) && BorderColoured(image.pixel(p))) ++n;
        }
      return n;
    };
    if (c.drawn) {
      EXPECT_GT(coloured(at, 2), 3);
      // A thin line: ten pixels either side there is none (at low zooms other borders are near).
      if (c.zoom >= 7) {
        EXPECT_GT(coloured(at, 2, 2), 0);
        EXPECT_EQ(coloured(at + QPoint(10, 0), 2, 2), 0);
        EXPECT_EQ(coloured(at - QPoint(10, 0), 2, 2), 0);
      }
    } else {
      EXPECT_EQ(coloured(at, 2), 0);
    }
  }
}

// Light halo pixels of a name written to the right of a place.
int LabelPixels(const QImage& image, QPoint place) {
  int n = 0;
  for (int y = place.y() - 7; y <= place.y() + 7; ++y)
    for (int x = place.x() + 7; x <= place.x() + 45; ++x) {
      if (!image.rect().contains(x, y)) continue;
      const QRgb c = image.pixel(x, y);
      if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200) ++n;
    }
  return n;
}

TEST_F(TileServerMap, CapitalsAreNamedFromTheirZoomOn) {
  TileServerProcess server({"--map-data", kMapData});
  const struct {
    const char* capital;
    double lon, lat;
  } capitals[] = {{"Taipei", 121.53185, 25.04776}, {"Canberra", 149.12807, -35.28346}};
  for (const auto& c : capitals)
    for (int zoom : {1, 2, 3, 4, 9}) {
      SCOPED_TRACE(std::string(c.capital) + " zoom " + std::to_string(zoom));
      const auto [tile, at] = Locate(c.lon, c.lat, zoom);
      const int light = LabelPixels(Get(server, tile), at);
      if (zoom >= 3) EXPECT_GT(light, 40);
      else EXPECT_LT(light, 5);
    }
}

TEST_F(TileServerMap, ANameAcrossATileEdgeIsWrittenInBothTiles) {
  TileServerProcess server({"--map-data", kMapData});
  // At zoom 9 Taipei lies 40 pixels from its tile's east edge: its name runs over it.
  const auto [tile, at] = Locate(121.53185, 25.04776, 9);
  ASSERT_GT(at.x(), 200);
  const QImage west = Get(server, tile), east = Get(server, {tile.zoom, tile.x + 1, tile.y});
  auto light = [&](const QImage& image, int x0, int x1) {
    int n = 0;
    for (int y = at.y() - 7; y <= at.y() + 7; ++y)
      for (int x = x0; x <= x1; ++x) {
        const QRgb c = image.pixel(x, y);
        if (qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200) ++n;
      }
    return n;
  };
  EXPECT_GT(light(west, at.x() + 7, 255), 20);
  EXPECT_GT(light(west, 250, 255), 0);
  EXPECT_GT(light(east, 0, 5), 0);  // the rest of the name
  EXPECT_EQ(light(east, 40, 120), 0);  // and nothing more
}

TEST_F(TileServerMap, ATileIsTheSameBytesEveryTime) {
  const std::vector<TileXY> tiles = {{0, 0, 0}, {3, 6, 3}, {5, 26, 13}, {8, 137, 83}, {12, 3430, 1753}, {15, 27443, 14028}};
  auto fetch = [&](const std::vector<std::string>& args) {
    TileServerProcess server(args);
    std::vector<std::string> bodies;
    for (const TileXY& t : tiles)
      bodies.push_back(http.get("http://127.0.0.1:" + std::to_string(server.port()) + t.path()).body);
    return bodies;
  };
  const auto first = fetch({"--map-data", kMapData, "--cache-mb", "0"});
  const auto second = fetch({"--map-data", kMapData, "--cache-mb", "0"});
  // Without --map-data the program draws the same map from the data beside it.
  const auto byDefault = fetch({"--image", "/usr/share/xplanet/images/earth.jpg"});
  const auto plain = fetch({"--plain"});
  for (size_t n = 0; n < tiles.size(); ++n) {
    SCOPED_TRACE(tiles[n].path());
    ASSERT_GT(first[n].size(), 1000u);
    EXPECT_EQ(first[n], second[n]);
    EXPECT_EQ(first[n], byDefault[n]);
    EXPECT_NE(first[n], plain[n]);
  }
}

TEST_F(TileServerMap, ThePageAndTileJsonCreditTheMapData) {
  TileServerProcess server({"--map-data", kMapData});
  TileServerProcess plain({"--plain"});
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  for (const std::string path : {"/", "/tiles.json"}) {
    const std::string body = http.get(origin + path).body;
    EXPECT_NE(body.find("\u00a9 OpenStreetMap contributors (ODbL)"), std::string::npos) << path;
    EXPECT_NE(body.find("GeoNames (CC BY 4.0)"), std::string::npos) << path;
    const std::string plainBody = http.get("http://127.0.0.1:" + std::to_string(plain.port()) + path).body;
    EXPECT_EQ(plainBody.find("OpenStreetMap"), std::string::npos) << path;
  }
}

TEST_F(TileServerMap, MissingMapDataStopsTheStartWithAClearMessage) {
  const auto result = TileServerProcess::runToExit({"--port", "0", "--map-data", "/nonexistent/map.gpkg"});
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.err.find("cannot open map data /nonexistent/map.gpkg"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("--plain"), std::string::npos) << result.err;
  const auto mixed = TileServerProcess::runToExit({"--port", "0", "--plain", "--folder", "/tmp"});
  EXPECT_EQ(mixed.code, 2);
  EXPECT_NE(mixed.err.find("--plain and --map-data go with rendered tiles only"), std::string::npos) << mixed.err;
}

}  // namespace
