#pragma once
#include "tiles/TileRange.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quorvane {

// One tile of the Mercator grid. Rows count from the south (row 0 touches the south edge),
// as tile file names count them; map addresses count from the north (RowFromNorth).
struct Tile {
  int Zoom = 0;
  int X = 0;
  int Y = 0;

  auto operator<=>(const Tile&) const = default;
  bool operator==(const Tile&) const = default;

  // The row as z/x/y addresses count it (row 0 touches the north edge).
  long long RowFromNorth() const { return RowFromNorthOf(Y, Zoom); }
  static long long RowFromNorthOf(long long y, int zoom) { return (1LL << zoom) - 1 - y; }
};

struct TileHash {
  size_t operator()(const Tile& t) const noexcept {
    const uint64_t h = (uint64_t(uint32_t(t.Zoom)) << 58) ^
                       (uint64_t(uint32_t(t.X)) * 0x9E3779B97F4A7C15ULL) ^ uint64_t(uint32_t(t.Y));
    return std::hash<uint64_t>()(h);
  }
};

// The part of range that lies on the grid of zoom (0 to 2^zoom - 1 both ways); a range
// wholly outside it comes back reversed, so its Count() is 0.
inline TileRange ClipToGrid(const TileRange& range, int zoom) {
  const long long last = (1LL << zoom) - 1;
  TileRange r;
  r.MinX = int(std::max<long long>(range.MinX, 0));
  r.MinY = int(std::max<long long>(range.MinY, 0));
  r.MaxX = int(std::min<long long>(range.MaxX, last));
  r.MaxY = int(std::min<long long>(range.MaxY, last));
  return r;
}

}  // namespace quorvane
