// The three picture sources, seen through HTTP like the main program sees them.
#include "HttpGet.h"
#include "QuadKey.h"
#include "TempDir.h"
#include "TileServerProcess.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <sqlite3.h>
#include <thread>
#include <atomic>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;

using tileserver::MakeQuadKey;

namespace {

// Returns a null QImage when the bytes do not decode as JPEG, which the callers check with isNull.
QImage DecodeJpeg(const std::string& bytes) {
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                          static_cast<int>(bytes.size()), "JPEG");
}

// The tile holding a place and the place's pixel in it (rows of a tile run north to south).
struct Spot {
  // Letter key of the tile that holds the place, as MakeQuadKey builds it.
  std::string key;
  // Pixel of the place inside that tile, each from 0 to 255, with x from the west edge and y from
  // the north edge.
  int x, y;
};

// Web Mercator placement. For example, the Great Plains (40, -100) at zoom 1 give size 512,
// fromWest 113.8 and merc 0.763, so fromNorth is 193.8. That is column 0 and rowFromNorth 0, so
// row 1 counted from the south and pixel (113, 193).
Spot Locate(double lat, double lon, int zoom) {
  // Width and height of the whole world in pixels at this zoom: 256 tiles' worth times 2^zoom.
  const double size = 256.0 * std::ldexp(1.0, zoom);
  // Mercator northing in radians, ln(tan(pi/4 + lat/2)): 0 at the equator, positive to the north.
  const double merc = std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360));
  const double fromWest = (lon + 180.0) / 360.0 * size;
  // Maps a northing of +pi to the top edge (0) and -pi to the bottom edge (size).
  const double fromNorth = (1.0 - merc / std::numbers::pi) / 2.0 * size;
  const auto column = static_cast<int>(fromWest / 256);
  const auto rowFromNorth = static_cast<int>(fromNorth / 256);
  // Turns the row counted from the north into a row counted from the south before it goes into
  // MakeQuadKey.
  const int row = (1 << zoom) - 1 - rowFromNorth;
  // The remainders within the tile give the pixel; truncation keeps them in 0..255.
  return {MakeQuadKey({zoom, column, row}), static_cast<int>(fromWest - column * 256.0),
          static_cast<int>(fromNorth - rowFromNorth * 256.0)};
}

struct Mean {
  double r = 0, g = 0, b = 0;
};

// Mean colour of the 9x9 pixels around (x, y), so JPEG noise and coastlines average out.
Mean MeanAround(const QImage& image, int x, int y) {
  // Sums of the channels, divided by the pixel count at the end.
  Mean m;
  // Number of pixels actually read. The window is clipped at the image edges, so at (0, 0) only
  // 5x5 = 25 pixels count.
  int n = 0;
  for (int j = std::max(0, y - 4); j <= std::min(image.height() - 1, y + 4); ++j)
    for (int i = std::max(0, x - 4); i <= std::min(image.width() - 1, x + 4); ++i) {
      QRgb p = image.pixel(i, j);
      m.r += qRed(p), m.g += qGreen(p), m.b += qBlue(p), ++n;
    }
  m.r /= n, m.g /= n, m.b /= n;
  return m;
}

}  // namespace

// For each place, fetches the tile that holds it and checks the colour around the place's pixel.
// Land must be clearly redder than blue, and sea clearly bluer than red.
TEST(TileServerRendered, TilesShowTheWorldAtTheirPlace) {
  TileServerProcess server;
  HttpGetter http;
  enum Kind { Land, Sea };
  const struct {
    const char* place;
    double lat, lon;
    int zoom;
    Kind kind;
  } cases[] = {
      {"Sahara", 23, 5, 5, Land},
      {"Sahara", 23, 5, 1, Land},           // north-east quarter
      {"Great Plains", 40, -100, 1, Land},  // north-west quarter "tq"
      {"Great Plains", 40, -100, 7, Land},
      {"mid-Atlantic", 30, -40, 1, Sea},
      {"Amazon", -5, -60, 1, Land},          // south-west quarter "tt"
      {"South Pacific", -30, -120, 1, Sea},
      {"Australia", -25, 133, 1, Land},      // south-east quarter "ts"
      {"Indian Ocean", -30, 80, 1, Sea},
      {"mid-Pacific", 0, -150, 5, Sea},
      {"South Atlantic", -23, 5, 5, Sea},  // the Sahara's mirror image across the equator
      {"Gulf of Mexico", 25, -90, 9, Sea},
      {"Australia", -25, 133, 6, Land},
      {"Tasman Sea", -38, 160, 4, Sea},
  };
  // Each case is checked separately, and the trace line names the case in any failure.
  for (const auto& c : cases) {
    const Spot spot = Locate(c.lat, c.lon, c.zoom);
    SCOPED_TRACE(std::string(c.place) + " zoom " + std::to_string(c.zoom) + " key " + spot.key);
    const HttpAnswer answer = http.get(server.baseUrl() + spot.key);
    // CURLE_OK only means the transfer itself worked. The HTTP status is checked next.
    ASSERT_EQ(answer.code, CURLE_OK);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "image/jpeg");
    const QImage image = DecodeJpeg(answer.body);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(256, 256));
    const Mean m = MeanAround(image, spot.x, spot.y);
    // Sea needs a wider margin (30) than land (15). On land the test only asks that red outweigh
    // blue.
    if (c.kind == Land)
      EXPECT_GT(m.r, m.b + 15) << "r=" << m.r << " g=" << m.g << " b=" << m.b;
    else
      EXPECT_GT(m.b, m.r + 30) << "r=" << m.r << " g=" << m.g << " b=" << m.b;
  }
}

// With the cache off (--cache-mb 0), every key is rendered afresh. "t" alone is the whole world at
// zoom 0, and "t" followed by 25 letters is the deepest zoom a key may name.
TEST(TileServerRendered, DeepZoomsAndTheWholeWorldRender) {
  TileServerProcess server({"--cache-mb", "0"});
  HttpGetter http;
  for (const std::string& key : {std::string("t"), std::string("trstrtsrttrsqq"),
                               "t" + std::string(25, 'r'), "t" + std::string(25, 't')}) {
    const HttpAnswer answer = http.get(server.baseUrl() + key);
    ASSERT_EQ(answer.status, 200) << key;
    EXPECT_EQ(DecodeJpeg(answer.body).size(), QSize(256, 256)) << key;
  }
}

// An MBTiles in the given journal mode ("delete": SQLite's default; "wal": as some writers
// leave it), served to one client at a time and then to several at once.
static void ServesTheStoredBytesOfEachTileIn(const std::string& journal) {
  TempDir dir;
  const std::string path = dir.file("tiles.mbtiles");
  // Gives every tile bytes of its own, so a tile served from the wrong row or column cannot match.
  auto bytesFor = [](int zoom, int column, int row) {
    // Binary on purpose: NUL, high bytes and line breaks must come through unchanged.
    std::string b = "z" + std::to_string(zoom) + "c" + std::to_string(column) + "r" + std::to_string(row);
    // The explicit length 5 keeps the embedded NUL and the bytes after it.
    b += std::string("\0\xff\r\n\x80", 5);
    return b;
  };
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The metadata and tiles tables of an MBTiles file, with a unique index on each tile's
    // position.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE metadata (name text, value text);"
                           "INSERT INTO metadata VALUES ('name','test'),('format','jpg');"
                           "CREATE TABLE tiles (zoom_level integer, tile_column integer,"
                           " tile_row integer, tile_data blob);"
                           "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The journal mode is set after the schema is written. With "wal" the file is left in
    // write-ahead-log mode for the server to open.
    ASSERT_EQ(sqlite3_exec(db, ("PRAGMA journal_mode=" + journal).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (?,?,?,?)", -1, &insert, nullptr),
              SQLITE_OK);
    // Inserts one tile by reusing the prepared statement. SQLITE_TRANSIENT makes SQLite copy the
    // blob, because b dies when the lambda returns. All four values are bound again before each
    // step.
    auto add = [&](int zoom, int column, int row) {
      const std::string b = bytesFor(zoom, column, row);
      sqlite3_bind_int(insert, 1, zoom);
      sqlite3_bind_int(insert, 2, column);
      sqlite3_bind_int(insert, 3, row);
      sqlite3_bind_blob(insert, 4, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
    };
    // The store holds the zoom-0 tile, all 64 zoom-3 tiles and one zoom-13 tile.
    add(0, 0, 0);
    for (int column = 0; column < 8; ++column)
      for (int row = 0; row < 8; ++row) add(3, column, row);
    add(13, 6860, 4683);
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }

  TileServerProcess server({"--mbtiles", path});
  HttpGetter http;
  // Stored rows count from the south. For example, "tsqr" gives column 5 (binary 101) and row 4
  // from the north (binary 100), so the row is 7 - 4 = 3.
  const struct {
    std::string key;
    int zoom, column, row;
  } stored[] = {{"t", 0, 0, 0}, {"tsqr", 3, 5, 3}, {"tsrt", 3, 6, 2}, {"tqqq", 3, 0, 7},
                {"tsss", 3, 7, 0}, {"trstrtsrttrsqq", 13, 6860, 4683}};
  for (const auto& s : stored) {
    const HttpAnswer answer = http.get(server.baseUrl() + s.key);
    ASSERT_EQ(answer.status, 200) << s.key;
    EXPECT_EQ(answer.body, bytesFor(s.zoom, s.column, s.row)) << s.key;
    EXPECT_EQ(answer.header("Content-Type"), "image/jpeg");
  }
  // Every zoom-3 tile, so swapped or flipped rows would show.
  for (int column = 0; column < 8; ++column)
    for (int row = 0; row < 8; ++row) {
      const std::string key = MakeQuadKey({3, column, row});
      EXPECT_EQ(http.get(server.baseUrl() + key).body, bytesFor(3, column, row)) << key;
    }
  // "tq" is a zoom-1 tile and "tsqrt" a zoom-4 tile, neither of which is stored. The last key
  // differs from the stored zoom-13 tile only in its final letter.
  for (const std::string missing : {"tq", "tsqrt", "trstrtsrttrsqr"}) {
    const HttpAnswer answer = http.get(server.baseUrl() + missing);
    EXPECT_EQ(answer.status, 404) << missing;
    EXPECT_EQ(answer.reason, "Not Found") << missing;
  }
  // Lookups at the same time take connections of their own to the file.
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int k = 0; k < 8; ++k)
    clients.emplace_back([&] {
      // Each thread has a getter of its own, so the requests really run side by side.
      HttpGetter own;
      for (int round = 0; round < 4; ++round)
        for (int column = 0; column < 8; ++column)
          for (int row = 0; row < 8; ++row) {
            const HttpAnswer answer = own.get(server.baseUrl() + MakeQuadKey({3, column, row}));
            if (answer.status != 200 || answer.body != bytesFor(3, column, row)) ++wrong;
          }
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(TileServerMbtiles, ServesTheStoredBytesOfEachTile) { ServesTheStoredBytesOfEachTileIn("delete"); }

TEST(TileServerMbtiles, ServesTheStoredBytesOfEachTileOfAWriteAheadLogFile) {
  ServesTheStoredBytesOfEachTileIn("wal");
}

// Files named by key plus ".jpg" must come back exactly as written. The cases are every byte
// value, a JPEG-like start with NULs and CRLFs, a file of over 300000 bytes, and an empty file
// ("ts"), which still gets 200.
TEST(TileServerFolder, ServesFilesByteForByte) {
  TempDir dir;
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  const std::pair<std::string, std::string> files[] = {
      {"t", allBytes + allBytes},
      {"tq", std::string("\xff\xd8\xff\xe0\0\0\r\n\r\n", 10)},
      {"trstrtsrttrsqq", std::string(300000, 'x') + allBytes},
      {"ts", ""}};
  for (const auto& [key, bytes] : files) WriteWholeFile(dir.file(key + ".jpg"), bytes);

  TileServerProcess server({"--folder", dir.path()});
  HttpGetter http;
  for (const auto& [key, bytes] : files) {
    const HttpAnswer answer = http.get(server.baseUrl() + key);
    ASSERT_EQ(answer.status, 200) << key;
    EXPECT_EQ(answer.body, bytes) << key;
    EXPECT_EQ(answer.header("Content-Type"), "image/jpeg") << key;
  }
  // "tqq" is a child of the stored "tq". A tile's file is looked up by its own key only.
  for (const std::string missing : {"tt", "tqq", "tr"}) {
    const HttpAnswer answer = http.get(server.baseUrl() + missing);
    EXPECT_EQ(answer.status, 404) << missing;
    EXPECT_EQ(answer.reason, "Not Found") << missing;
  }
}

// The file is made to look an hour old, so the service may keep it in memory. The test then checks
// that a rewrite and a deletion still show.
TEST(TileServerFolder, EditedFilesAreServedAnew) {
  TempDir dir;
  const std::string path = dir.file("tqr.jpg");
  WriteWholeFile(path, "first version");
  // An old file may be kept in memory; its change must still show.
  const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), anHourAgo, 0), 0);
  TileServerProcess server({"--folder", dir.path()});
  HttpGetter http;
  // The second fetch may be answered from memory.
  EXPECT_EQ(http.get(server.baseUrl() + "tqr").body, "first version");
  EXPECT_EQ(http.get(server.baseUrl() + "tqr").body, "first version");
  // Both versions have the same length, so the length alone does not tell them apart.
  WriteWholeFile(path, "other version");  // same size
  EXPECT_EQ(http.get(server.baseUrl() + "tqr").body, "other version");
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_EQ(http.get(server.baseUrl() + "tqr").status, 404);
}

// The cases are an empty key, a key that does not start with "t", a letter outside q-t, upper
// case, "t" out of place, a percent-encoded space, 26 letters after "t" (one zoom too deep), and
// no key parameter at all. Each must get 400 over a working transfer.
TEST(TileServerKeys, MalformedKeysGetBadRequest) {
  TileServerProcess server;
  HttpGetter http;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string urls[] = {
      server.baseUrl(),  // empty key
      server.baseUrl() + "x",
      server.baseUrl() + "tqa",
      server.baseUrl() + "T",
      server.baseUrl() + "tQ",
      server.baseUrl() + "qt",
      server.baseUrl() + "t%20",
      server.baseUrl() + "t" + std::string(26, 'q'),
      base + "/kh?n=404&v=20",  // no key at all
  };
  for (const auto& url : urls) {
    const HttpAnswer answer = http.get(url);
    EXPECT_EQ(answer.code, CURLE_OK) << url;
    EXPECT_EQ(answer.status, 400) << url;
  }
  // Other parameters do not matter, and the longest key is still fine.
  EXPECT_EQ(http.get(base + "/kh?t=tq").status, 200);
  EXPECT_EQ(http.get(base + "/kh?t=tq&n=1&v=999&extra").status, 200);
  // 25 letters after "t" is the deepest allowed zoom, one letter fewer than the rejected case
  // above.
  EXPECT_EQ(http.get(server.baseUrl() + "t" + std::string(25, 's')).status, 200);
}
