#pragma once
#include "area/AreaShape.h"
#include "platform/Texts.h"
#include "area/TileCoverage.h"
#include "platform/Result.h"
#include "settings/TileSource.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// A project whose area is a shape names it in its file ("[SHAPE]", "File=NAME_area.geojson",
// a file in the project's folder); its rectangle keys hold the shape's bounding box. A
// project without the section is a rectangle, as every project before shapes.
inline constexpr const char* kShapeSection = "SHAPE";

// The project file's lines that name the shape file (fileName: a name, no folder).
std::vector<std::string> ProjectShapeLines(const std::string& fileName);

// The shape file a project names, with its folder; empty for a rectangle.
std::string ProjectShapePath(const std::string& projectPath);

// The tiles of a project's shape at its zoom; nullptr for a rectangle (in a grid that is
// not Web Mercator a rectangle has its coverage too: its edges are curves there). A project
// that names a shape file which cannot be read is refused (its tiles cannot be told apart),
// with kShapeRefused, the project and why; one whose grid keys are damaged with kGridRefused.
Result<std::shared_ptr<const TileCoverage>> LoadProjectCoverage(const std::string& projectPath, int zoom);

inline constexpr const char* kShapeRefused = QT_TRANSLATE_NOOP("ProjectShape", "專案的範圍形狀檔無法讀取, 無法分辨哪些圖塊屬於專案 (沒有下載或改動任何圖塊): ");

// Whether a tile of a project is one of its tiles: in the range and, with a shape, touching it.
inline bool InProjectArea(const TileCoverage* coverage, const Tile& t) {
  return !coverage || coverage->Contains(t);
}

// A project's area in its grid: the area stays in degrees for the user and is carried into
// the grid's system here. Web Mercator keeps its own arithmetic (TileGrid.h), so its files
// stay as they were.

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
inline constexpr const char* kGridRefused = QT_TRANSLATE_NOOP("ProjectShape", "專案的格網設定無法使用, 無法分辨它的圖塊 (沒有下載或改動任何圖塊): ");

}  // namespace quorvane
