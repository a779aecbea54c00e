#pragma once
#include "area/AreaShape.h"
#include "area/TileCoverage.h"
#include "settings/TileSource.h"
#include "platform/Result.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"

#include <memory>
#include <string>

namespace quorvane {

// A project's area in a grid that is not Web Mercator: the area stays in degrees for the
// user and is carried into the grid's system here. Web Mercator never comes here: its
// arithmetic stays in TileGrid.h, its files as they were.

// The refusal of a level the grid does not have: Web Mercator's kZoomRangeMessage, or the
// grid's own levels and name.
std::string LevelRangeMessage(const TileMatrixSet& grid);
bool LevelInGrid(const TileMatrixSet& grid, long long level);

// The tiles of level whose squares in the grid share some area with the degree box (shape:
// the area itself when it is one, its bounding box then given as box): the bounding range
// (rows from the south of the level's matrix) and the coverage that tells which of them
// the area touches.
struct TilesInGrid {
  TileRange Range;
  std::shared_ptr<const TileCoverage> Coverage;
};
Result<TilesInGrid> AreaTilesInGrid(const AreaBox& box, const AreaShape* shape, const TileMatrixSet& grid, int level);

// The edges of tile columns and rows in the grid's system (degrees for Web Mercator, as
// TileGrid.h computes them): x the column edge (west of column x), y the row edge (south of
// row y, rows from the south), both as TileMatrixSet::TileBox gives them.
long double GridEdgeX(const TileMatrixSet& grid, int level, double x);
long double GridEdgeY(const TileMatrixSet& grid, int level, double y);

struct PreparedJob;
// Whether any tile of the job lies in bounds (degrees), in the job's grid: RangeMeetsBounds
// for Web Mercator; for another grid the degrees around its range's box, carried back from
// the grid's system.
bool JobMeetsBounds(const PreparedJob& job, const LonLatBounds& bounds);

// The log's line naming a grid that is not Web Mercator, and what the list file's edges are in.
std::string GridLogLine(const TileMatrixSet& grid);

// A project whose grid keys define no grid that can be used: never run in another grid.
inline constexpr const char* kGridRefused = "專案的格網設定無法使用, 無法分辨它的圖塊 (沒有下載或改動任何圖塊): ";

}  // namespace quorvane
