#pragma once
#include "tiles/Tile.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The Mercator tile grid of one zoom level: 2^zoom columns counting eastwards from -180 and
// 2^zoom rows counting NORTHWARDS (row 0 is the southernmost). The arithmetic is x87
// extended precision with fixed rounding points, because the results at exact tile
// boundaries (longitude 0, the equator) follow from them. Nothing is clamped.

// The zoom levels whose grid the 32-bit column and row numbers can hold. Every program
// refuses a zoom outside them with the one message below.
inline constexpr int kMinGridZoom = 0;
inline constexpr int kMaxGridZoom = 30;
inline constexpr const char* kZoomRangeMessage = "縮放層級範圍 0 到 30.";
inline bool ZoomInGrid(long long zoom) { return zoom >= kMinGridZoom && zoom <= kMaxGridZoom; }

int LongitudeToTileX(double longitude, int zoom);
int LatitudeToTileY(double latitude, int zoom);
// West edge of column x / south edge of row y (pass x + 1 / y + 1 for the other edge).
long double TileXToLongitude(double x, int zoom);
long double TileYToLatitude(double y, int zoom);

// The tile of zoom that holds a place; a place the grid does not reach (nearer a pole than
// its edge rows) gets the nearest edge tile.
Tile TileOfPlace(double longitude, double latitude, int zoom);

// Quadtree key: "t" and one of q, r, s, t per zoom level, coarsest first. Only the low
// zoom bits of x and y count, so an index outside the grid wraps.
std::string TileKey(const Tile& tile);
// The tile a key names, for keys as TileKey makes them (zoom 0 to maxZoom, at most the
// grid's); nothing for any other text.
std::optional<Tile> ParseTileKey(std::string_view key, int maxZoom = kMaxGridZoom);
// folder (already ending in "/") + x + "_" + y + ".jpg".
std::string TileFileName(const std::string& folder, int x, int y);
// Parses a tile file name as TileFileName writes it ("x_y.jpg", plain decimal): "01_2.jpg"
// is no tile's name.
bool ParseTileFileName(const char* name, int& x, int& y);

}  // namespace quorvane
