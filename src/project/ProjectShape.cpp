/*
 * Carries a project's area into its tile grid. LoadProjectCoverage reads the project's grid and
 * then the shape file named in its [SHAPE] section. It returns no coverage for a Web Mercator
 * rectangle, a TileCoverage built from the shape for Web Mercator, and for any other grid the
 * shape or the typed rectangle walked through AreaTilesInGrid. GridEdgeX, GridEdgeY, LevelInGrid
 * and JobMeetsBounds give per-grid answers, and each hands Web Mercator to its own functions.
 */
#include "project/ProjectShape.h"
#include "platform/Texts.h"

#include "area/AreaFile.h"
#include "area/GridCoverage.h"
#include "grid/GridProjection.h"
#include "tiles/TileGrid.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "project/JobParams.h"
#include "project/KeptSource.h"
#include "project/ProjectFile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

namespace quorvane {

std::vector<std::string> ProjectShapeLines(const std::string& fileName) {
  // The empty third line leaves a blank line after the section when these lines are written into
  // the project file.
  return {std::string("[") + kShapeSection + "]", "File=" + fileName, ""};
}

std::string ProjectShapePath(const std::string& projectPath) {
  const std::string name = TIniFile(projectPath).ReadString(kShapeSection, "File", "");
  // Only a name in the project's own folder: a path from the file could point anywhere.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return {};
  return ExtractFilePath(projectPath) + name;
}

Result<std::shared_ptr<const TileCoverage>> LoadProjectCoverage(const std::string& projectPath, int zoom) {
  // A grid the file names but that cannot be used is never taken for Web Mercator.
  const Result<TileMatrixSet> grid = ReadProjectGrid(projectPath);
  // The grid is checked before the shape, so a project with damaged grid keys is refused even when
  // it is a plain rectangle.
  if (!grid) return Problem{Tr("ProjectShape", kGridRefused) + projectPath + "\n" + grid.error().Message};
  const std::string path = ProjectShapePath(projectPath);
  // Only this case yields no coverage; in any other grid a rectangle still gets one below.
  if (path.empty() && grid->IsWebMercator()) return std::shared_ptr<const TileCoverage>();
  const std::string refused = Tr("ProjectShape", kShapeRefused) + projectPath + "\n";
  std::optional<AreaShape> shape;
  if (!path.empty()) {
    if (!FileExists(path)) return Problem{refused + QTr("ProjectShape", "找不到範圍檔 %1").arg(QString::fromStdString(path)).toStdString()};
    Result<AreaShape> read = ReadAreaFile(path);
    if (!read) return Problem{refused + read.error().Message};
    // A shape with no polygons is refused, since it would select no tile.
    if (read->Empty()) return Problem{refused + QTr("ProjectShape", "範圍檔 %1 沒有任何多邊形").arg(QString::fromStdString(path)).toStdString()};
    shape = std::move(*read);
  }
  if (!grid->IsWebMercator()) {
    // The rectangle as typed (a shape's bounding box), in degrees, carried into the grid.
    const JobFields f = ReadProjectFields(projectPath, zoom, 0);
    const auto left = ReadCoordinate(f.Left), right = ReadCoordinate(f.Right), top = ReadCoordinate(f.Top),
               bottom = ReadCoordinate(f.Bottom);
    if (!left || !right || !top || !bottom) return Problem{Tr("ProjectShape", kGridRefused) + projectPath + "\n" + Tr("JobParams", "經度或維度輸入失敗!")};
    // With a shape, its own bounding box replaces the typed rectangle.
    const AreaBox box = shape ? shape->Bounds() : AreaBox{*left, *bottom, *right, *top};
    Result<TilesInGrid> tiles = AreaTilesInGrid(box, shape ? &*shape : nullptr, *grid, zoom);
    if (!tiles) return Problem{Tr("ProjectShape", kGridRefused) + projectPath + "\n" + tiles.error().Message};
    return tiles->Coverage;
  }
  // Here the grid is Web Mercator and the shape path was not empty (the empty case returned
  // earlier), so shape is set when it is dereferenced.
  if (Result<void> ok = CheckCoverageRows(*shape, zoom); !ok) return Problem{refused + ok.error().Message};
  return std::shared_ptr<const TileCoverage>(std::make_shared<TileCoverage>(*shape, zoom));
}

bool LevelInGrid(const TileMatrixSet& grid, long long level) {
  return grid.IsWebMercator() ? ZoomInGrid(level) : grid.HasLevel(level);
}

std::string LevelRangeMessage(const TileMatrixSet& grid) {
  if (grid.IsWebMercator()) return kZoomRangeMessage;
  return QTr("ProjectShape", "縮放層級範圍 0 到 %1 (格網 %2).")
      .arg(QString::number(grid.LevelCount() - 1), QString::fromStdString(GridLabel(grid)))
      .toStdString();
}

Result<TilesInGrid> AreaTilesInGrid(const AreaBox& box, const AreaShape* shape, const TileMatrixSet& grid, int level) {
  // A rectangle is walked as a shape there: its edges are curved in a projected system.
  const AreaShape rectangle = shape ? AreaShape{} : RectangleShape(box.West, box.South, box.East, box.North);
  Result<TileCoverage> coverage = CoverageInGrid(shape ? *shape : rectangle, grid, level);
  if (!coverage) return coverage.error();
  // An area that selects no tile at this level is refused with a message naming the grid and the
  // level.
  if (coverage->Count() == 0)
    return Problem{QTr("ProjectShape", "這個範圍在格網 %1 第 %2 級的圖塊之外.")
                       .arg(QString::fromStdString(GridLabel(grid)), QString::number(level))
                       .toStdString()};
  TilesInGrid tiles;
  // The bounding range of the tiles chosen.
  TileRange& r = tiles.Range;
  // MinX starts at INT32_MAX and MaxX at INT32_MIN, so the first row with runs sets both. Count()
  // is above zero, so at least one row does.
  r = {INT32_MAX, INT32_MIN, coverage->MinRow(), coverage->MaxRow()};
  // After reading row y, the loop steps past SameRowsUntil(y), so each group of rows it reports as
  // sharing runs is read only once.
  for (int y = coverage->MinRow(); y <= coverage->MaxRow(); y = coverage->SameRowsUntil(y) + 1) {
    const std::span<const ColumnRun> runs = coverage->Runs(y);
    if (runs.empty()) continue;
    // The row's extent is taken as the first run's First and the last run's Last.
    r.MinX = std::min(r.MinX, runs.front().First);
    r.MaxX = std::max(r.MaxX, runs.back().Last);
  }
  tiles.Coverage = std::make_shared<const TileCoverage>(std::move(*coverage));
  return tiles;
}

long double GridEdgeX(const TileMatrixSet& grid, int level, double x) {
  if (grid.IsWebMercator()) return TileXToLongitude(x, level);
  // .at throws std::out_of_range for a level the grid does not have. Example: Left -100 and tile
  // span 10 put column edge x = 3 at -70.
  const TileMatrix& m = grid.Levels.at(size_t(level));
  return m.Left + m.TileSpanX() * x;
}

long double GridEdgeY(const TileMatrixSet& grid, int level, double y) {
  if (grid.IsWebMercator()) return TileYToLatitude(y, level);
  const TileMatrix& m = grid.Levels.at(size_t(level));
  // Rows count from the south: y = 0 gives Top minus span times height, the south edge, and y =
  // MatrixHeight gives Top. Example: height 4, span 5, Top 50 and y = 1 give 50 - 5·3 = 35.
  return m.Top - m.TileSpanY() * (double(m.MatrixHeight) - y);
}

bool JobMeetsBounds(const PreparedJob& job, const LonLatBounds& bounds) {
  if (job.Grid.IsWebMercator()) return RangeMeetsBounds(job.Range, job.Zoom, bounds);
  // An empty range has no tile to meet the bounds.
  if (job.Range.Count() == 0) return false;
  Result<std::unique_ptr<GridProjection>> projection = GridProjection::Make(job.Grid.Crs);
  // A system PROJ cannot carry back says nothing against the job.
  if (!projection) return true;
  // West starts at +infinity and east at -infinity, so any converted point sets them. If no point
  // converts, west stays above east and the check below returns true.
  double west = std::numeric_limits<double>::infinity(), south = west, east = -west, north = -west;
  // Along the box's edges: their images in degrees are curves.
  constexpr int kSteps = 64;
  // i runs from 0 to 64, so t goes from 0 to 1 in 65 steps, with four edge points each: 260 points
  // in all.
  for (int i = 0; i <= kSteps; ++i) {
    const double t = double(i) / kSteps;
    const double x = job.West + (job.East - job.West) * t, y = job.South + (job.North - job.South) * t;
    for (const GridPoint& p : {GridPoint{x, job.South}, GridPoint{x, job.North}, GridPoint{job.West, y}, GridPoint{job.East, y}}) {
      LonLatPoint place;
      // Points that fail to convert or come back non-finite are skipped rather than spoiling the
      // box.
      if (!(*projection)->ToLonLat(p, place) || !std::isfinite(place.Lon) || !std::isfinite(place.Lat)) continue;
      west = std::min(west, place.Lon);
      east = std::max(east, place.Lon);
      south = std::min(south, place.Lat);
      north = std::max(north, place.Lat);
    }
  }
  if (!(west <= east)) return true;
  // Strict comparisons: a box that only touches bounds along an edge does not meet them.
  return west < bounds.East && east > bounds.West && south < bounds.North && north > bounds.South;
}

std::string GridLogLine(const TileMatrixSet& grid) {
  // grid.Geographic decides whether the log says the list file's edges are in degrees or in the
  // grid's own units.
  const std::string what = grid.Geographic ? " 的經緯度" : " 的座標 (格網的單位, 不是經緯度)";
  return "格網: " + GridLabel(grid) + "; 清單檔的邊界是 " + grid.Crs + what;
}

}  // namespace quorvane
