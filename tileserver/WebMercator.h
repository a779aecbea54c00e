#pragma once
#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvane {

namespace tileserver {

// World pixels of a zoom: x from -180 degrees eastwards, y from the north edge (85.05 degrees)
// southwards, 256 * 2^zoom of each.
inline double WorldSize(int zoom) { return 256.0 * std::ldexp(1.0, zoom); }

inline double WorldX(double lon, int zoom) { return (lon + 180.0) / 360.0 * WorldSize(zoom); }

inline double WorldY(double lat, int zoom) {
  lat = std::clamp(lat, -85.06, 85.06);
  const double merc = std::log(std::tan(std::numbers::pi / 4 + lat * std::numbers::pi / 360));
  return (1.0 - merc / std::numbers::pi) / 2.0 * WorldSize(zoom);
}

inline double Longitude(double x, int zoom) { return x / WorldSize(zoom) * 360.0 - 180.0; }

inline double Latitude(double y, int zoom) {
  const double merc = std::numbers::pi * (1.0 - 2.0 * y / WorldSize(zoom));
  return std::atan(std::sinh(merc)) * 180.0 / std::numbers::pi;
}

}  // namespace tileserver

}  // namespace quorvane
