#pragma once
#include "area/TileCoverage.h"
#include "tiles/TileRange.h"

namespace quorvane {

// A worker's share of the walk of a range (every tile numbered from 1 column by column, west
// to east, south to north within a column; the numbers whose remainder by count is index),
// and with a coverage only the tiles of its shape: counted from the coverage's runs, never
// tile by tile, so a country's walk is reckoned as fast as a town's.

// The tiles of the share numbered 1..upTo.
long long ShareCount(const TileRange& range, const TileCoverage* coverage, int index, int count, long long upTo);

// The number of the share's last tile; 0 when the share has none.
long long LastOfShare(const TileRange& range, const TileCoverage* coverage, int index, int count);

}  // namespace quorvane
