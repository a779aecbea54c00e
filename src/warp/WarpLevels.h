#pragma once
#include "grid/GridProjection.h"
#include "tiles/Tile.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"

#include <optional>

namespace quorvane {

// What phones and web maps take: Web Mercator tiles of 256 pixels.
inline constexpr int kWebTileSide = 256;

// The picture a warp makes: a box in Web Mercator metres (a tile of phones and web maps) or
// in degrees (a KMZ overlay's LatLonBox), and its size in pixels.
struct WarpTarget {
  bool Degrees = false;
  double West = 0, South = 0, East = 0, North = 0;
  int Width = kWebTileSide, Height = kWebTileSide;
};
// A Web Mercator tile (rows from the south) in metres.
WarpTarget WebMercatorTileTarget(const Tile& tile, int side = kWebTileSide);
// The same tile's edges in degrees: the box a KMZ overlay of that tile lies in.
WarpTarget DegreeBoxTarget(const Tile& tile, int side = kWebTileSide);

// The cell of a level of grid in Web Mercator metres at a place: the geometric mean of the
// two sides of a cell there. Nothing when the place is beyond the grid's system.
std::optional<double> CellInWebMercator(const GridProjection& projection,
                                        const TileMatrixSet& grid, int level,
                                        const LonLatPoint& at);
// The Web Mercator zoom whose cell is the nearest at or finer than the level's at the place
// (0 .. kMaxGridZoom); the level's own zoom for Web Mercator.
int WebMercatorZoomFor(const GridProjection& projection, const TileMatrixSet& grid, int level,
                       const LonLatPoint& at);
// The level of grid to draw Web Mercator zoom from at a place: the coarsest whose cell is
// at or finer than the zoom's, or the finest when every level is coarser.
int GridLevelFor(const GridProjection& projection, const TileMatrixSet& grid, int zoom,
                 const LonLatPoint& at);
// The middle of a range of tiles of a level, in degrees; nothing beyond the system.
std::optional<LonLatPoint> MiddleOf(const GridProjection& projection, const TileMatrixSet& grid,
                                    int level, const TileRange& range);
// A box in degrees. West or East beyond 180 degrees: it runs across the antimeridian.
struct DegreeBounds {
  double West = 0, South = 0, East = 0, North = 0;
  bool CrossesAntimeridian() const { return West < -180 || East > 180; }
};
// The smallest box in degrees that holds a range of tiles of a level of grid, its outline
// followed closely, longitudes unwrapped around its first place (so a range across the
// antimeridian is a narrow box reaching past 180 degrees, not the whole world); nothing
// when no part of it can be placed.
std::optional<DegreeBounds> DegreeBoundsOf(const GridProjection& projection,
                                           const TileMatrixSet& grid, int level,
                                           const TileRange& range);
// The Web Mercator tiles of zoom (rows from the south) that cover a range of a level of
// grid, its outline followed closely; an empty range (Count() 0) when no part of it can be
// placed. A range across the antimeridian gives every column of the zoom.
TileRange WebMercatorRangeOf(const GridProjection& projection, const TileMatrixSet& grid,
                             int level, const TileRange& range, int zoom);

}  // namespace quorvane
