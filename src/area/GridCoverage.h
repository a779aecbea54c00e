#pragma once
#include "area/AreaShape.h"
#include "area/TileCoverage.h"
#include "platform/Result.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"

namespace quorvane {

// A rectangle in degrees as a shape (four corners; its edges straight in lon/lat).
AreaShape RectangleShape(double west, double south, double east, double north);

// The tiles of level whose squares in the grid share area with the shape (in degrees of
// WGS 84), under the same rule as TileCoverage. Web Mercator: exactly TileCoverage(shape,
// level), refused only as CheckCoverageRows refuses. Another grid: the shape is densified and transformed once into the grid's system
// (each edge, straight in lon/lat, followed within an eighth of a pixel of the level), then
// swept in the grid's own coordinates; rows count from the south of the level's matrix, and
// nothing outside grid.LevelRange(level) is chosen. Refused, for the user: a level the grid
// lacks, a shape the grid's system cannot hold, a shape wholly outside the level's matrix,
// more rows to keep apart than kCoverageMaxRows (counted first: no need to call
// CheckCoverageRowsInGrid before, which moves the shape again).
Result<TileCoverage> CoverageInGrid(const AreaShape& shape, const TileMatrixSet& grid, int level);

// The smallest range holding them (within grid.LevelRange(level)).
Result<TileRange> RangeInGrid(const AreaShape& shape, const TileMatrixSet& grid, int level);

// CheckCoverageRows for a grid (the same kCoverageMaxRows cap), for asking before choosing.
Result<void> CheckCoverageRowsInGrid(const AreaShape& shape, const TileMatrixSet& grid, int level);

// The shape in the grid's system (easting first), each edge densified so the polyline stays
// within tolerance (grid units) of the edge's true image; none when tolerance <= 0 (a
// geographic grid, whose edges are straight already). Refused when a point goes beyond what
// the system can hold: PROJ fails or gives a point that does not lead back to the place, or
// the place lies more than 20 degrees beyond the area of use PROJ gives the system.
Result<GridShape> ShapeInGrid(const AreaShape& shape, const TileMatrixSet& grid, double tolerance);

}  // namespace quorvane
