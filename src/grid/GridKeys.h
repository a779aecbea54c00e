#pragma once
#include "platform/Result.h"
#include "tiles/TileMatrixSet.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// A grid as the keys of a section of sources.ini or of a project file's [SOURCE], each
// written only when it says something, so a Web Mercator source or project reads and writes
// as before (no key at all):
//   Grid=WorldCRS84Quad                       a well-known set alone, or the set's name
//   GridCrs=EPSG:32651                        the system, as PROJ reads it
//   GridOrigin=166021.4431,9329005.183        the top-left corner, EASTING FIRST whatever
//                                             the system's axis order; one, or one per level
//                                             separated by ";"
//   GridResolutions=1000,500,250              units per pixel, one per level, first level first
//   GridScales=3571428.57,1785714.29          or scale denominators (0.28 mm pixels) instead
//   GridTileSize=512                          or "256x512"; 256 when not given
//   GridMatrixSizes=4x5,8x10,16x20            tiles across and down per level
//   GridExtent=minx,miny,maxx,maxy            or the area they cover, easting first
//   GridLimits=0-3:0-4,*,2-9:1-17             per level "*" or columns:rows (rows from the top)
// The levels' names ({m}) stay in the MatrixIds key. Numbers are written to round trip.
using KeyValues = std::vector<std::pair<std::string, std::string>>;
KeyValues GridKeys(const TileMatrixSet& grid);

// The grid a section's keys define (value: the section's value of a key, nothing when it has
// none); Web Mercator when none of them is there. A problem, for the user, when they do not
// define a grid whose system PROJ knows.
using KeyLookup = std::function<std::optional<std::string>(const std::string& key)>;
Result<TileMatrixSet> GridFromKeys(const KeyLookup& value);

// The grid of a system and its levels, completed from what PROJ knows (axis order, units).
Result<TileMatrixSet> CompletedGrid(TileMatrixSet grid);

}  // namespace quorvane
