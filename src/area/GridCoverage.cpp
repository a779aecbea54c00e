#include "area/GridCoverage.h"

#include "grid/GridProjection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace quorvane {

namespace {

// An edge is halved at most this often (65,536 pieces): deep enough for a continent's edge
// at centimetre cells, shallow enough that a wild edge cannot fill memory.
constexpr int kMaxDepth = 16;
// A place the system holds comes back from it within this (degrees, about a centimetre);
// beyond a projection's reach PROJ may give numbers that do not.
constexpr double kRoundTripDegrees = 1e-7;

std::string Degrees(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

// Halves each edge (in lon/lat) until the middle of every piece, moved into the grid,
// lies within tolerance of the piece's chord there.
class Densifier {
public:
  Densifier(const GridProjection& projection, double tolerance) : projection_(projection), tolerance_(tolerance) {}

  bool Failed() const { return failed_; }
  LonLat FailedAt() const { return failedAt_; }

  Result<GridRing> RingOf(const Ring& ring) {
    std::vector<GridPoint> corners(ring.size());
    for (size_t i = 0; i < ring.size(); ++i) corners[i] = {ring[i].Lon, ring[i].Lat};
    projection_.ToGrid(corners);
    for (size_t i = 0; i < ring.size() && !failed_; ++i) Check(ring[i], corners[i]);
    GridRing out;
    out.reserve(ring.size());
    for (size_t i = 0; i < ring.size() && !failed_; ++i) {
      out.push_back(corners[i]);
      const size_t j = (i + 1) % ring.size();
      if (tolerance_ > 0) Split(ring[i], corners[i], ring[j], corners[j], 0, out);
    }
    if (failed_) return Problem{};
    return out;
  }

private:
  const GridProjection& projection_;
  double tolerance_;
  bool failed_ = false;
  LonLat failedAt_;

  // Whether the system holds the place: a finite point that leads back to it.
  bool Check(const LonLat& place, const GridPoint& at) {
    LonLatPoint back;
    const bool held = std::isfinite(at.X) && std::isfinite(at.Y) && projection_.ToLonLat(at, back) &&
                      std::abs(back.Lat - place.Lat) <= kRoundTripDegrees &&
                      std::abs(std::remainder(back.Lon - place.Lon, 360.0)) * std::cos(place.Lat * M_PI / 180) <=
                          kRoundTripDegrees;
    if (!held && !failed_) {
      failed_ = true;
      failedAt_ = place;
    }
    return held;
  }

  // Adds the points strictly between a and b that the curve needs, in order.
  void Split(const LonLat& a, const GridPoint& pa, const LonLat& b, const GridPoint& pb, int depth, GridRing& out) {
    if (depth >= kMaxDepth || failed_) return;
    const LonLat m{(a.Lon + b.Lon) / 2, (a.Lat + b.Lat) / 2};
    GridPoint pm{};
    if (!projection_.ToGrid({m.Lon, m.Lat}, pm)) pm = {NAN, NAN};
    if (!Check(m, pm)) return;
    // How far the curve's middle lies from the chord (from a, when the chord is a point).
    const double dx = pb.X - pa.X, dy = pb.Y - pa.Y, length = std::hypot(dx, dy);
    const double off = length > 0 ? std::abs(dx * (pm.Y - pa.Y) - dy * (pm.X - pa.X)) / length
                                   : std::hypot(pm.X - pa.X, pm.Y - pa.Y);
    if (off <= tolerance_) return;
    Split(a, pa, m, pm, depth + 1, out);
    out.push_back(pm);
    Split(m, pm, b, pb, depth + 1, out);
  }
};

Result<void> HasLevel(const TileMatrixSet& grid, int level) {
  if (grid.HasLevel(level)) return {};
  return Problem{"格網沒有縮放等級 " + std::to_string(level) + " (只有 0 到 " + std::to_string(grid.LevelCount() - 1) +
                 ")"};
}

// As CheckCoverageRows says it.
Problem TooManyRows(int level) {
  return Problem{"範圍在縮放等級 " + std::to_string(level) + " 有太多列的圖磚各不相同 (斜邊跨過超過 " +
                 std::to_string(kCoverageMaxRows) + " 列), 請選較低的縮放等級或較小的範圍"};
}

Problem WhollyOutside(int level) {
  return Problem{"範圍完全在格網縮放等級 " + std::to_string(level) + " 的圖磚之外"};
}

// The shape in the grid, followed within an eighth of a pixel of the level.
Result<GridShape> ShapeAtLevel(const AreaShape& shape, const TileMatrixSet& grid, int level) {
  if (Result<void> ok = HasLevel(grid, level); !ok) return ok.error();
  return ShapeInGrid(shape, grid, grid.Geographic ? 0.0 : grid.Level(level).CellSize / 8);
}

}  // namespace

AreaShape RectangleShape(double west, double south, double east, double north) {
  AreaPolygon p;
  p.Outer = {{west, south}, {east, south}, {east, north}, {west, north}};
  return AreaShape{{p}};
}

Result<GridShape> ShapeInGrid(const AreaShape& shape, const TileMatrixSet& grid, double tolerance) {
  Result<std::unique_ptr<GridProjection>> projection = GridProjection::Make(grid.Crs);
  if (!projection) return projection.error();
  Densifier densifier(**projection, tolerance);
  GridShape out;
  out.Parts.reserve(shape.Parts.size());
  for (const AreaPolygon& part : shape.Parts) {
    GridPolygon p;
    Result<GridRing> outer = densifier.RingOf(part.Outer);
    if (outer) p.Outer = std::move(*outer);
    for (const Ring& hole : part.Holes) {
      if (densifier.Failed()) break;
      Result<GridRing> h = densifier.RingOf(hole);
      if (h) p.Holes.push_back(std::move(*h));
    }
    if (densifier.Failed()) {
      const LonLat at = densifier.FailedAt();
      return Problem{"範圍有些地方超出座標系統 " + grid.Crs + " 能表示的區域 (經度 " + Degrees(at.Lon) + ", 緯度 " +
                     Degrees(at.Lat) + ")"};
    }
    out.Parts.push_back(std::move(p));
  }
  return out;
}

Result<TileCoverage> CoverageInGrid(const AreaShape& shape, const TileMatrixSet& grid, int level) {
  if (Result<void> ok = HasLevel(grid, level); !ok) return ok.error();
  if (grid.IsWebMercator()) return TileCoverage(shape, level);
  Result<GridShape> inGrid = ShapeAtLevel(shape, grid, level);
  if (!inGrid) return inGrid.error();
  if (CoverageRowsToKeep(*inGrid, grid, level) > kCoverageMaxRows)
    return TooManyRows(level);
  TileCoverage coverage(*inGrid, grid, level);
  if (coverage.Count() == 0 && !shape.Empty())
    return WhollyOutside(level);
  return coverage;
}

Result<TileRange> RangeInGrid(const AreaShape& shape, const TileMatrixSet& grid, int level) {
  Result<TileCoverage> coverage = CoverageInGrid(shape, grid, level);
  if (!coverage) return coverage.error();
  if (coverage->Count() == 0) return WhollyOutside(level);
  TileRange r{INT32_MAX, INT32_MIN, coverage->MinRow(), coverage->MaxRow()};
  for (int y = coverage->MinRow(); y <= coverage->MaxRow(); y = coverage->SameRowsUntil(y) + 1) {
    const std::span<const ColumnRun> runs = coverage->Runs(y);
    if (runs.empty()) continue;
    r.MinX = std::min(r.MinX, runs.front().First);
    r.MaxX = std::max(r.MaxX, runs.back().Last);
  }
  return r;
}

Result<void> CheckCoverageRowsInGrid(const AreaShape& shape, const TileMatrixSet& grid, int level) {
  if (Result<void> ok = HasLevel(grid, level); !ok) return ok;
  if (grid.IsWebMercator()) return CheckCoverageRows(shape, level);
  Result<GridShape> inGrid = ShapeAtLevel(shape, grid, level);
  if (!inGrid) return inGrid.error();
  if (CoverageRowsToKeep(*inGrid, grid, level) <= kCoverageMaxRows) return {};
  return TooManyRows(level);
}

}  // namespace quorvane
