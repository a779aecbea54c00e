#pragma once
#include <vector>

namespace quorvane {

// A place in degrees of WGS 84.
struct LonLat {
  double Lon = 0;
  double Lat = 0;
  bool operator==(const LonLat&) const = default;
};

// A closed ring: the last point joins the first (not repeated).
using Ring = std::vector<LonLat>;

// One polygon: its outer ring and the holes in it.
struct AreaPolygon {
  Ring Outer;
  std::vector<Ring> Holes;
};

struct AreaBox {
  double West = 0, South = 0, East = 0, North = 0;
};

// The area of a job that is not a rectangle: the union of its polygons (a buffered line or
// point is a polygon by then). Straight edges in longitude and latitude, as GIS tools draw
// them and as tile edges are; nothing crosses the antimeridian.
struct AreaShape {
  std::vector<AreaPolygon> Parts;

  bool Empty() const { return Parts.empty(); }
  // The smallest box around every outer ring.
  AreaBox Bounds() const;
  long long PointCount() const;
};

}  // namespace quorvane
