#pragma once
#include "platform/Result.h"

#include <memory>
#include <string>
#include <vector>

namespace quorvane {

struct LonLatPoint {
  double Lon = 0, Lat = 0;
};
struct GridPoint {
  double X = 0, Y = 0;  // easting first, whatever the system's own axis order
};

// Places in degrees of WGS 84 to a grid's system and back, through PROJ. One object is used
// by one thread at a time (it holds its own PROJ context); make one per thread.
class GridProjection {
public:
  // Refused, for the user, when PROJ knows no way between WGS 84 and crs.
  static Result<std::unique_ptr<GridProjection>> Make(const std::string& crs);
  ~GridProjection();
  GridProjection(const GridProjection&) = delete;
  GridProjection& operator=(const GridProjection&) = delete;

  // False for a place the system cannot hold (beyond a projection's reach).
  bool ToGrid(const LonLatPoint& place, GridPoint& out) const;
  bool ToLonLat(const GridPoint& point, LonLatPoint& out) const;
  // Many at once, in place; those that fail become NaN.
  void ToGrid(std::vector<GridPoint>& lonLatInXY) const;

private:
  GridProjection() = default;
  struct Handles;
  std::unique_ptr<Handles> h_;
};

}  // namespace quorvane
