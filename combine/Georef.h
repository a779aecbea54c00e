#pragma once
#include "tiles/TileRange.h"

#include <string>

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

}  // namespace quorvane
