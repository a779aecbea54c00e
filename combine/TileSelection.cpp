/*
 * Turns a choice of part, given as columns and rows or as degrees, into a tile range cut to the
 * project's rectangle. SelectPart picks the path: degrees go to SelectDegrees, and columns and
 * rows go to SelectTiles. For Web Mercator, degrees use the tile formulas directly; for other
 * grids, a densified outline is projected into the grid's system. Each path ends in nothing when
 * its input is invalid or the result misses the project.
 */
#include "combine/TileSelection.h"

#include "grid/GridProjection.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane {

// Both axes of inner must be non-empty (Min <= Max) and lie within outer, so a reversed inner is
// never contained.
bool Contains(const TileRange& o, const TileRange& i) {
  return i.MinX <= i.MaxX && i.MinY <= i.MaxY && i.MinX >= o.MinX && i.MaxX <= o.MaxX &&
         i.MinY >= o.MinY && i.MaxY <= o.MaxY;
}

std::optional<TileRange> SelectTiles(const TileRange& project, long long minX, long long maxX,
                                     long long minY, long long maxY) {
  if (minX > maxX || minY > maxY) return std::nullopt;
  // Clamping the long long bounds to the project first keeps the later int casts in range; for
  // example, minX = -5e9 becomes project.MinX.
  minX = std::max<long long>(minX, project.MinX);
  maxX = std::min<long long>(maxX, project.MaxX);
  minY = std::max<long long>(minY, project.MinY);
  maxY = std::min<long long>(maxY, project.MaxY);
  if (minX > maxX || minY > maxY) return std::nullopt;
  return TileRange{int(minX), int(maxX), int(minY), int(maxY)};
}

namespace {

bool DegreesFit(double left, double right, double top, double bottom) {
  for (double v : {left, right, top, bottom})
    if (!std::isfinite(v)) return false;
  // Rejects reversed sides and out-of-range values, so a rectangle with left > right (one crossing
  // the antimeridian) yields nothing.
  return !(left > right || bottom > top || std::abs(left) > 180 || std::abs(right) > 180 ||
           std::abs(top) > 90 || std::abs(bottom) > 90);
}

std::optional<TileRange> CutToProject(TileRange r, const TileRange& project) {
  r.MinX = std::max(r.MinX, project.MinX);
  r.MaxX = std::min(r.MaxX, project.MaxX);
  r.MinY = std::max(r.MinY, project.MinY);
  r.MaxY = std::min(r.MaxY, project.MaxY);
  if (r.MinX > r.MaxX || r.MinY > r.MaxY) return std::nullopt;
  return r;
}

// A fractional column or row as a whole one within int, the project's cut doing the rest.
int Whole(double v) { return int(std::clamp(std::floor(v), -1.0, 2147483646.0)); }

}  // namespace

std::optional<TileRange> SelectDegrees(const TileMatrixSet& grid, const TileRange& project,
                                       int zoom, double left, double right, double top,
                                       double bottom) {
  // Web Mercator grids skip the projection and use the tile formulas directly.
  if (grid.IsWebMercator()) return SelectDegrees(project, zoom, left, right, top, bottom);
  if (!DegreesFit(left, right, top, bottom)) return std::nullopt;
  auto projection = GridProjection::Make(grid.Crs);
  if (!projection) return std::nullopt;
  // Each step adds one point on each of the four edges, 65 per edge and 260 in all. Sampling along
  // the edges catches bulges that corners alone would miss.
  constexpr int kSteps = 64;
  std::vector<GridPoint> outline;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = double(i) / kSteps;
    const double lon = left + (right - left) * t, lat = bottom + (top - bottom) * t;
    outline.insert(outline.end(), {{lon, bottom}, {lon, top}, {left, lat}, {right, lat}});
  }
  (*projection)->ToGrid(outline);
  double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
  for (const GridPoint& p : outline) {
    // Points that failed to project are skipped. If all of them fail, the test below stays false
    // and nothing is returned.
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
    minX = std::min(minX, p.X);
    maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
  }
  if (!(minX <= maxX && minY <= maxY)) return std::nullopt;
  // Whole floors each edge and keeps it in int, so a box reaching far outside the grid still clips
  // cleanly.
  return CutToProject({Whole(grid.ColumnAt(zoom, minX)), Whole(grid.ColumnAt(zoom, maxX)),
                       Whole(grid.RowAt(zoom, minY)), Whole(grid.RowAt(zoom, maxY))},
                      project);
}

std::optional<TileRange> SelectPart(const TileMatrixSet& grid, const TileRange& project, int zoom,
                                    const PartChoice& part) {
  if (part.Degrees) {
    const auto& d = *part.Degrees;
    return SelectDegrees(grid, project, zoom, d[0], d[1], d[2], d[3]);
  }
  return SelectPart(project, zoom, part);
}

std::optional<TileRange> SelectDegrees(const TileRange& project, int zoom, double left,
                                       double right, double top, double bottom) {
  if (!DegreesFit(left, right, top, bottom)) return std::nullopt;
  // MinY comes from the bottom latitude and MaxY from the top.
  TileRange r{LongitudeToTileX(left, zoom), LongitudeToTileX(right, zoom),
              LatitudeToTileY(bottom, zoom), LatitudeToTileY(top, zoom)};
  return CutToProject(r, project);
}

std::optional<TileRange> SelectPart(const TileRange& project, int zoom, const PartChoice& part) {
  if (part.Degrees) {
    const auto& d = *part.Degrees;
    return SelectDegrees(project, zoom, d[0], d[1], d[2], d[3]);
  }
  // With neither columns nor rows given, the project is returned whole.
  if (!part.Columns && !part.Rows) return project;
  // A missing axis takes the project's full span, so only the given axis narrows the selection.
  const auto cols = part.Columns.value_or(PartChoice::Span(project.MinX, project.MaxX));
  const auto rows = part.Rows.value_or(PartChoice::Span(project.MinY, project.MaxY));
  return SelectTiles(project, cols.first, cols.second, rows.first, rows.second);
}

}  // namespace quorvane
