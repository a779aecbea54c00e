/*
 * Carries a degree box into a grid that is not Web Mercator and finds which of a level's tiles it
 * overlaps. BoxOutline samples the box's four edges. AreaTilesInGrid projects those points through
 * a GridProjection made from the grid's CRS, takes the finite extremes as column and row numbers,
 * and clips them to the level's range. The level and edge helpers send Web Mercator to its own
 * zoom checks and tile arithmetic.
 */
#include "project/GridTiles.h"

#include "grid/GridProjection.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quorvane {

namespace {

// Points along each edge of a degree box: a longitude/latitude edge is curved in a
// projected system, and its extreme may lie between the corners.
constexpr int kEdgePoints = 256;

// A column or row number a hair off a whole number is that number: an edge on a tile
// boundary does not reach into the next tile.
constexpr double kSnap = 1e-9;

// Each edge is sampled at t = i/256 for i below 256, so every edge includes its start corner, and
// the four starts are the four corners. That gives 1024 points in all: the south edge west to
// east, the north edge east to west, the west edge north to south and the east edge south to
// north.
std::vector<GridPoint> BoxOutline(const AreaBox& b) {
  std::vector<GridPoint> points;
  points.reserve(4 * kEdgePoints);
  for (int i = 0; i < kEdgePoints; ++i) {
    const double t = double(i) / kEdgePoints;
    const double lon = b.West + (b.East - b.West) * t, lat = b.South + (b.North - b.South) * t;
    points.push_back({lon, b.South});
    points.push_back({b.East - (b.East - b.West) * t, b.North});
    points.push_back({b.West, b.North - (b.North - b.South) * t});
    points.push_back({b.East, lat});
  }
  return points;
}

}  // namespace

bool LevelInGrid(const TileMatrixSet& grid, long long level) {
  return grid.IsWebMercator() ? ZoomInGrid(level) : grid.HasLevel(level);
}

std::string LevelRangeMessage(const TileMatrixSet& grid) {
  if (grid.IsWebMercator()) return kZoomRangeMessage;
  return "縮放層級範圍 0 到 " + std::to_string(grid.LevelCount() - 1) + " (格網 " + GridLabel(grid) + ").";
}

Result<TilesInGrid> AreaTilesInGrid(const AreaBox& box, const AreaShape* shape, const TileMatrixSet& grid, int level) {
  Result<std::unique_ptr<GridProjection>> projection = GridProjection::Make(grid.Crs);
  if (!projection) return projection.error();
  std::vector<GridPoint> points = BoxOutline(box);
  (*projection)->ToGrid(points);
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  for (const GridPoint& p : points) {
    // Non-finite results are skipped, so a box that reaches partly beyond the projection still
    // gives the extent of its finite points.
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
    minX = std::min(minX, p.X);
    maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
  }
  const std::string outside = "這個範圍在格網 " + GridLabel(grid) + " 第 " + std::to_string(level) + " 級的圖塊之外.";
  // When no point was finite, the minima stay at infinity and the maxima at minus infinity, so
  // this test fails and the area counts as outside.
  if (!(minX <= maxX && minY <= maxY)) return Problem{outside};
  const auto first = [](double v) { return std::floor(v + kSnap); };
  // Worked example: a maximum at column 5.0 gives ceil(5 - 1e-9) - 1 = 4, the column that edge
  // closes, while 5.3 gives 5. At the other end, a minimum of 3.9999999999 gives column 4. The
  // last column is never below the first.
  const auto last = [](double v, double from) { return std::max(from, std::ceil(v - kSnap) - 1); };
  const double c0 = first(grid.ColumnAt(level, minX)), r0 = first(grid.RowAt(level, minY));
  const double c1 = last(grid.ColumnAt(level, maxX), c0), r1 = last(grid.RowAt(level, maxY), r0);
  const TileRange all = grid.LevelRange(level);
  // Values are held to one beyond each end before the int conversion, so a far-off column cannot
  // overflow int. A value past an end then leaves an empty range after the max/min below.
  const auto clamp = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo) - 1, double(hi) + 1)); };
  TilesInGrid tiles;
  tiles.Range.MinX = std::max(all.MinX, clamp(c0, all.MinX, all.MaxX));
  tiles.Range.MaxX = std::min(all.MaxX, clamp(c1, all.MinX, all.MaxX));
  tiles.Range.MinY = std::max(all.MinY, clamp(r0, all.MinY, all.MaxY));
  tiles.Range.MaxY = std::min(all.MaxY, clamp(r1, all.MinY, all.MaxY));
  if (tiles.Range.Count() == 0) return Problem{outside};
  (void)shape;
  return tiles;
}

long double GridEdgeX(const TileMatrixSet& grid, int level, double x) {
  if (grid.IsWebMercator()) return TileXToLongitude(x, level);
  const TileMatrix& m = grid.Levels.at(size_t(level));
  return m.Left + m.TileSpanX() * x;
}

long double GridEdgeY(const TileMatrixSet& grid, int level, double y) {
  if (grid.IsWebMercator()) return TileYToLatitude(y, level);
  const TileMatrix& m = grid.Levels.at(size_t(level));
  // Rows count from the south: y = 0 gives Top minus the whole matrix height, which is its south
  // edge, and y = MatrixHeight gives Top.
  return m.Top - m.TileSpanY() * (double(m.MatrixHeight) - y);
}

std::string GridLogLine(const TileMatrixSet& grid) {
  const std::string what = grid.Geographic ? " 的經緯度" : " 的座標 (格網的單位, 不是經緯度)";
  return "格網: " + GridLabel(grid) + "; 清單檔的邊界是 " + grid.Crs + what;
}

}  // namespace quorvane
