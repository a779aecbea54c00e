#pragma once
#include "tiles/TileRange.h"

#include <optional>

namespace quorvane {

// The part of a project to combine, as columns and rows or as degrees.

// Columns minX..maxX and rows minY..maxY (rows counting northwards, as the tile names);
// nothing when reversed or not inside the project's rectangle.
std::optional<TileRange> SelectTiles(const TileRange& project, long long minX, long long maxX,
                                     long long minY, long long maxY);

// The tiles that a rectangle in degrees touches, as a job would turn it into tiles, cut to
// the project's rectangle; nothing when they do not meet or the degrees are reversed.
std::optional<TileRange> SelectDegrees(const TileRange& project, int zoom, double left,
                                       double right, double top, double bottom);

bool Contains(const TileRange& outer, const TileRange& inner);

}  // namespace quorvane
