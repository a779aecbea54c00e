/*
 * Bounds takes the box of the outer rings only, while PointCount counts the points of outer rings
 * and holes alike.
 */
#include "area/AreaShape.h"

#include <algorithm>
#include <limits>

namespace quorvane {

AreaBox AreaShape::Bounds() const {
  constexpr double inf = std::numeric_limits<double>::infinity();
  AreaBox b{inf, inf, -inf, -inf};
  for (const AreaPolygon& p : Parts)
    for (const LonLat& at : p.Outer) {
      b.West = std::min(b.West, at.Lon);
      b.East = std::max(b.East, at.Lon);
      b.South = std::min(b.South, at.Lat);
      b.North = std::max(b.North, at.Lat);
    }
  // With no parts, an all-zero box is returned instead of the infinite start values; parts whose
  // outer rings are all empty still leave the infinities.
  return Parts.empty() ? AreaBox{} : b;
}

long long AreaShape::PointCount() const {
  long long n = 0;
  for (const AreaPolygon& p : Parts) {
    n += (long long)p.Outer.size();
    for (const Ring& h : p.Holes) n += (long long)h.size();
  }
  return n;
}

}  // namespace quorvane
