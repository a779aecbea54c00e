#pragma once
// Inside src/area only: OGR types, which the library keeps to itself.
#include <ogr_geometry.h>

#include <memory>

namespace quorvane {

// The area within metres of g (lon/lat degrees, WGS 84), measured on the ground. Long lines
// go in pieces of at most about 100 km, each grown in an azimuthal equidistant projection
// centred on it (true distances near its centre) and the pieces joined; nothing for a
// geometry that cannot be grown. Polygons keep their inside and grow from their edges.
std::unique_ptr<OGRGeometry> BufferOnGround(const OGRGeometry& g, double metres);

// Great-circle distance in metres on the mean Earth sphere: for cutting, not for measuring.
double RoughMetres(double lon1, double lat1, double lon2, double lat2);

}  // namespace quorvane
