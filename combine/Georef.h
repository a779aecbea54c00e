#pragma once
#include "platform/Result.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"
#include "warp/GridSrs.h"

#include <string>

class OGRSpatialReference;

namespace quorvane {

// Where a combined picture lies on the earth, in EPSG:3857 (the Web Mercator of the tile
// grid). The corners are the tile edges the list file gives, converted to metres; the pixel
// size is the zoom level's exact one.

inline constexpr double kEarthRadius = 6378137.0;

double LongitudeToMetres(double longitude);
double LatitudeToMetres(double latitude);

// The outer edges of a rectangle of tiles in degrees, each rounded to a double as the list
// file prints it.
struct Edges {
  double West = 0, East = 0, North = 0, South = 0;
};
Edges EdgesOf(const TileRange& range, int zoom);

// The picture of a rectangle of tiles of tileSize pixels.
struct Frame {
  long long Width = 0, Height = 0;
  // GDAL's geotransform: west, pixel width, 0, north, 0, -pixel height.
  double Transform[6] = {0, 1, 0, 0, 0, -1};
};
Frame FrameOf(const TileRange& range, int zoom, int tileSize);

// EPSG:3857 as well-known text, and in the ESRI flavour that .prj files hold.
std::string Epsg3857Wkt();
std::string Epsg3857EsriWkt();

// Pictures of any grid. A grid other than Web Mercator is placed in its own system, tile by
// tile as the grid cuts it: no resampling, the pixel the level's cell.

// The picture of a rectangle of tiles of level (Tile::Zoom) of grid: FrameOf for Web
// Mercator; otherwise the north-west tile's box gives the corner, and a pixel is the
// level's cell (the tile's span over tileSize when the files are of another size).
Frame GridFrameOf(const TileMatrixSet& grid, const TileRange& range, int level, int tileSize);

// Its well-known text (esri: the flavour of .prj files); "" when GDAL cannot read it.
std::string GridWkt(const TileMatrixSet& grid, bool esri);

// The part of range on level of grid (ClipToGrid for Web Mercator; else within the level's
// matrix and limits); reversed when none of it is.
TileRange ClipToLevel(const TileMatrixSet& grid, const TileRange& range, int level);

// The edges in degrees of a rectangle of tiles: EdgesOf for Web Mercator; for another grid
// the smallest rectangle in degrees around the tiles' outline (densified: a projected
// grid's edges are curves in degrees). A problem when PROJ cannot take the grid's places.
Result<Edges> GridEdges(const TileMatrixSet& grid, const TileRange& range, int level);

}  // namespace quorvane
