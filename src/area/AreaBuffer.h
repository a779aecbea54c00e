#pragma once
// Inside src/area only: OGR types, which the library keeps to itself.
#include "platform/Result.h"

#include <ogr_geometry.h>

#include <memory>

namespace quorvane {

// The area within metres of g (lon/lat degrees, WGS 84), measured on the ground. Long lines
// go in pieces of at most about 100 km, each grown in an azimuthal equidistant projection
// centred on it (true distances near its centre) and the pieces joined. The outline's points
// are spaced by the buffer's size, so the work grows with the lines' length, not with the
// buffer; lines longer than kBufferMaxLineKm in all, or more than kBufferMaxPoints points
// standing alone, are refused. Polygons keep their inside and grow from their edges.
inline constexpr double kBufferMaxLineKm = 500000;
inline constexpr long long kBufferMaxPoints = 5000;
Result<std::unique_ptr<OGRGeometry>> BufferOnGround(const OGRGeometry& g, double metres);

// Great-circle distance in metres on the mean Earth sphere: for cutting, not for measuring.
double RoughMetres(double lon1, double lat1, double lon2, double lat2);

}  // namespace quorvane
