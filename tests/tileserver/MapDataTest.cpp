// The default map's data: the map drawn from it looks as it did when the data was made the
// slow way (reference tiles rendered from that data), and a service started before its data
// exists shows the world picture, says so, and switches to the full map when the data comes.
#include "HttpGet.h"
#include "TempDir.h"
#include "TileServerProcess.h"

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

const std::string kMapData = std::string(QV_BIN_DIR) + "/mapdata/map.gpkg";
const std::string kPendingNotice = "地圖資料製作中";

QImage Decode(const std::string& bytes) {
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "JPEG")
      .convertToFormat(QImage::Format_RGB32);
}

struct Difference {
  double mean = 0;        // per channel, 0..255
  double farShare = 0;    // pixels with a channel more than 64 apart
};

Difference Compare(const QImage& a, const QImage& b) {
  Difference d;
  long long sum = 0, far = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int dr = std::abs(qRed(pa[x]) - qRed(pb[x])), dg = std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                db = std::abs(qBlue(pa[x]) - qBlue(pb[x]));
      sum += dr + dg + db;
      if (std::max({dr, dg, db}) > 64) ++far;
    }
  }
  const double pixels = double(a.width()) * a.height();
  d.mean = sum / (3 * pixels);
  d.farShare = far / pixels;
  return d;
}

std::string TilePath(const std::string& fixtureName) {
  // Z_X_Y.jpg, Y from the north
  std::string path = "/" + fixtureName.substr(0, fixtureName.size() - 4);
  std::replace(path.begin(), path.end(), '_', '/');
  return path + ".jpg";
}

std::string Fetch(HttpGetter& http, const TileServerProcess& server, const std::string& path) {
  const HttpAnswer a = http.get("http://127.0.0.1:" + std::to_string(server.port()) + path);
  EXPECT_EQ(a.status, 200) << path;
  return a.body;
}

// Coasts, borders and names at zooms of every band of the data: each reference tile was
// rendered from the map data as the earlier, slower preparation made it (holes and all).
TEST(MapData, TilesLookAsTheyDidFromTheEarlierData) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(QV_MAP_REFERENCE))
    if (e.path().extension() == ".jpg") names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  ASSERT_GE(names.size(), 6u);
  TileServerProcess map({"--map-data", kMapData, "--cache-mb", "0"});
  TileServerProcess plain;
  HttpGetter http;
  int plainWouldFail = 0;
  for (const std::string& name : names) {
    const QImage reference = Decode(ReadWholeFile(std::string(QV_MAP_REFERENCE) + "/" + name));
    const QImage now = Decode(Fetch(http, map, TilePath(name)));
    ASSERT_EQ(now.size(), reference.size()) << name;
    const Difference d = Compare(now, reference);
    // JPEG noise, a simplification that differs by a hair, and land and sea colours spread
    // from a mask with a few more islands: a shift of a few levels (5 at most seen), never a
    // pixel far off; the world picture alone puts 1 to 12 % of the pixels far off.
    EXPECT_LT(d.mean, 8.0) << name;
    EXPECT_LT(d.farShare, 0.01) << name;
    // The check can tell a map from no map: the world picture alone is far from most tiles.
    const Difference p = Compare(Decode(Fetch(http, plain, TilePath(name))), reference);
    if (p.mean >= 8.0 || p.farShare >= 0.01) ++plainWouldFail;
    std::printf("%s: mean %.2f, far %.4f; world picture alone: mean %.2f, far %.4f\n", name.c_str(), d.mean,
                d.farShare, p.mean, p.farShare);
  }
  EXPECT_EQ(plainWouldFail, int(names.size()));
}

TEST(MapData, WithoutItsDataTheServiceShowsTheWorldPictureUntilTheDataArrives) {
  // A copy of the service in a folder of its own, with no map data beside it yet.
  TempDir folder;
  const std::string program = folder.file("tileserver");
  fs::copy_file(std::string(QV_BIN_DIR) + "/tileserver", program);
  TileServerProcess waiting({"--cache-mb", "8"}, program);
  TileServerProcess plain;
  TileServerProcess map({"--map-data", kMapData});
  HttpGetter http;
  const std::string tile = "/5/26/13.jpg";  // Taiwan and the coast of China: borders, names
  // Pixels, not bytes: the JPEG header's density follows whether a screen is set up.
  const QImage mapPicture = Decode(Fetch(http, map, tile));
  const QImage plainPicture = Decode(Fetch(http, plain, tile));
  ASSERT_FALSE(mapPicture == plainPicture);

  EXPECT_TRUE(Decode(Fetch(http, waiting, tile)) == plainPicture);
  EXPECT_NE(Fetch(http, waiting, "/").find(kPendingNotice), std::string::npos);

  // The build moves the finished file in whole.
  fs::create_directory(folder.file("mapdata"));
  fs::copy_file(kMapData, folder.file("mapdata/map.gpkg.tmp"));
  fs::rename(folder.file("mapdata/map.gpkg.tmp"), folder.file("mapdata/map.gpkg"));
  bool switched = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(switched = Decode(Fetch(http, waiting, tile)) == mapPicture) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(switched);
  EXPECT_EQ(Fetch(http, waiting, "/").find(kPendingNotice), std::string::npos);
}

}  // namespace
