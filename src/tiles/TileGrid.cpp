#include "tiles/TileGrid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quorvane {

static_assert(std::numeric_limits<long double>::digits == 64,
              "the tile grid needs the x87 80-bit extended type");
#ifdef __FAST_MATH__
#error "the tile grid must not be built with -ffast-math"
#endif

namespace {

using ext = long double;

// 1/360 rounded to the nearest extended value (just below 1/360), and twice that.
constexpr ext K360 = 0xB.60B60B60B60B60Bp-12L;
constexpr ext K180 = 0xB.60B60B60B60B60Bp-11L;
constexpr double Pi = 3.141592653589793;
constexpr double E = 2.718281828459045;

// 2^zoom formed as a signed 32-bit integer, as a shift would give it.
ext Scale(int zoom) { return ext(int32_t(uint32_t(1) << (unsigned(zoom) & 31u))); }

// Toward zero to 64 bits, keeping the low 32; what cannot convert gives 0.
int Truncate(ext v) {
  if (!std::isfinite(v) || std::fabs(v) >= 0x1p63L) return 0;
  return int(int32_t(uint32_t(uint64_t(int64_t(v)))));
}

}  // namespace

// Every operation on ext rounds to extended; the casts to double are the rounding points
// that fix the boundary results.
int LongitudeToTileX(double longitude, int zoom) {
  ext t = ext(longitude) + 180;
  t = t * K360;
  return Truncate(t * Scale(zoom));
}

int LatitudeToTileY(double latitude, int zoom) {
  const ext a = ext(Pi) * 0.25L;
  ext b = ext(latitude) * K180;
  b = b * ext(Pi);
  b = b * 0.5L;
  ext sum = a + b;
  const double s = double(sum);
  const double t = double(tanl(ext(s)));
  ext q = logl(ext(t));
  q = q / ext(Pi);
  q = q + 1;
  q = q * 0.5L;
  return Truncate(q * Scale(zoom));
}

long double TileXToLongitude(double x, int zoom) {
  ext t = 360 * ext(x);
  t = t / Scale(zoom);
  return t - 180;
}

long double TileYToLatitude(double y, int zoom) {
  ext t = 2 * ext(y);
  t = t / Scale(zoom);
  t = t - 1;
  ext tp = t * ext(Pi);
  const double v = double(tp);
  const double p = double(powl(ext(E), ext(v)));
  ext r = atanl(ext(p));
  r = r * 360;
  r = r / ext(Pi);
  return r - 90;
}

Tile TileOfPlace(double longitude, double latitude, int zoom) {
  const TileRange grid = ClipToGrid({INT_MIN, INT_MAX, INT_MIN, INT_MAX}, zoom);
  return {zoom, std::clamp(LongitudeToTileX(longitude, zoom), grid.MinX, grid.MaxX),
          std::clamp(LatitudeToTileY(latitude, zoom), grid.MinY, grid.MaxY)};
}

namespace {

// The quadtree's letters, [column bit][row bit]: a set column bit picks the eastern half, a
// set row bit the northern one (rows count northwards).
constexpr char kLetters[2][2] = {{'t', 'q'}, {'s', 'r'}};

}  // namespace

std::string TileKey(const Tile& tile) {
  std::string key = "t";
  for (int n = tile.Zoom - 1; n >= 0; --n) {
    const int shift = n < 63 ? n : 63;
    const int bx = int((int64_t(tile.X) >> shift) & 1);
    const int by = int((int64_t(tile.Y) >> shift) & 1);
    key += kLetters[bx][by];
  }
  return key;
}

std::optional<Tile> ParseTileKey(std::string_view key, int maxZoom) {
  if (key.empty() || key.front() != 't' || key.size() > size_t(1 + std::min(maxZoom, kMaxGridZoom)))
    return std::nullopt;
  Tile tile{int(key.size()) - 1, 0, 0};
  for (const char c : key.substr(1)) {
    int bits = -1;
    for (int b = 0; b < 4; ++b)
      if (kLetters[b >> 1][b & 1] == c) bits = b;
    if (bits < 0) return std::nullopt;
    tile.X = (tile.X << 1) | (bits >> 1);
    tile.Y = (tile.Y << 1) | (bits & 1);
  }
  return tile;
}

std::string TileFileName(const std::string& folder, int x, int y) {
  return folder + std::to_string(x) + "_" + std::to_string(y) + ".jpg";
}

bool ParseTileFileName(const char* name, int& x, int& y) {
  const char* p = name;
  const auto number = [&p](int& v) {
    const char* start = p;
    if (*p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    long long n = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + (*p++ - '0');
      if (n > 2147483648LL) return false;
    }
    if (*start == '-') n = -n;
    if (n < INT32_MIN || n > INT32_MAX) return false;
    v = int(n);
    return true;
  };
  if (!number(x) || *p++ != '_' || !number(y) || std::strcmp(p, ".jpg") != 0) return false;
  // Only the name the program writes for (x, y): "01_2.jpg" is no tile of it.
  return TileFileName("", x, y) == name;
}

}  // namespace quorvane
