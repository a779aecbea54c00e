#include "area/GridCoverage.h"
#include "platform/Texts.h"

#include "grid/CrsInfo.h"
#include "grid/GridProjection.h"

#include <cpl_error.h>
#include <ogr_spatialref.h>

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
// A place the system holds comes back from it within this (degrees, about 10 cm: some ways
// back are iterated); beyond a projection's reach PROJ may give numbers that do not.
constexpr double kRoundTripDegrees = 1e-6;

// How far beyond the area of use its system declares a shape may reach (degrees): national
// grids are used past their official zones (a UTM zone's services often cover 15 degrees
// east or west of it), not across the world, where a projection folds over or runs away.
constexpr double kReachDegrees = 20;

// Where the system can hold places: its area of use widened by kReachDegrees, or the whole
// world when PROJ names none.
struct Reach {
  double West = -180, South = -90, East = 180, North = 90;
  bool World = true;

  static Reach Of(const std::string& crs) {
    Reach r;
    OGRSpatialReference srs;
    CPLPushErrorHandler(CPLQuietErrorHandler);  // what it cannot read has no area: the world
    double w, s, e, n;
    // Never a file or an address to read the system from: PROJ has already read it.
    if (srs.SetFromUserInput(CrsCode(crs).c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) !=
            OGRERR_NONE ||
        !srs.GetAreaOfUse(&w, &s, &e, &n, nullptr)) {
      CPLPopErrorHandler();
      return r;
    }
    CPLPopErrorHandler();
    const double width = e >= w ? e - w : e + 360 - w;
    r.South = s - kReachDegrees;
    r.North = n + kReachDegrees;
    r.World = width + 2 * kReachDegrees >= 360;
    r.West = w - kReachDegrees;
    r.East = r.West + width + 2 * kReachDegrees;
    return r;
  }
  bool Holds(const LonLat& p) const {
    if (p.Lat < South || p.Lat > North) return false;
    if (World) return true;
    // East of the west end, around the world as far as need be.
    return std::fmod(std::fmod(p.Lon - West, 360.0) + 360.0, 360.0) <= East - West;
  }
};

std::string Degrees(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", v);
  return text;
}

// The system as a user may know it: its code, or PROJ's name of a system written out whole.
std::string CrsName(const std::string& crs) {
  const std::string code = CrsCode(crs);
  if (code.size() <= 40) return code;
  const Result<CrsInfo> info = LookUpCrs(code);
  return info && !info->Name.empty() ? info->Name : code.substr(0, 40) + "…";
}

// Halves each edge (in lon/lat) until the middle of every piece, moved into the grid,
// lies within tolerance of the piece's chord there.
class Densifier {
public:
  Densifier(const GridProjection& projection, Reach reach, double tolerance)
      : projection_(projection), reach_(reach), tolerance_(tolerance) {}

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
  Reach reach_;
  double tolerance_;
  bool failed_ = false;
  LonLat failedAt_;

  // Whether the system holds the place: within its reach, a finite point that leads back to
  // it (when the way back exists: a few projections have none, and say nothing).
  bool Check(const LonLat& place, const GridPoint& at) {
    LonLatPoint back;
    const bool held =
        reach_.Holds(place) && std::isfinite(at.X) && std::isfinite(at.Y) &&
        (!projection_.ToLonLat(at, back) ||
         (std::abs(back.Lat - place.Lat) <= kRoundTripDegrees &&
          std::abs(std::remainder(back.Lon - place.Lon, 360.0)) * std::cos(place.Lat * M_PI / 180) <= kRoundTripDegrees));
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
  return Problem{QTr("GridCoverage", "格網沒有縮放等級 %1 (只有 0 到 %2)")
                     .arg(QString::number(level), QString::number(grid.LevelCount() - 1))
                     .toStdString()};
}

// As CheckCoverageRows says it.
Problem TooManyRows(int level) {
  return Problem{QTr("TileCoverage", "範圍在縮放等級 %1 有太多列的圖磚各不相同 (斜邊跨過超過 %2 列), 請選較低的縮放等級或較小的範圍")
                     .arg(QString::number(level), QString::number(kCoverageMaxRows))
                     .toStdString()};
}

Problem WhollyOutside(int level) {
  return Problem{QTr("GridCoverage", "範圍完全在格網縮放等級 %1 的圖磚之外").arg(level).toStdString()};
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
  Densifier densifier(**projection, Reach::Of(grid.Crs), tolerance);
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
      return Problem{QTr("GridCoverage", "範圍有些地方超出座標系統 %1 能表示的區域 (經度 %2, 緯度 %3)")
                         .arg(QString::fromStdString(CrsName(grid.Crs)), QString::fromStdString(Degrees(at.Lon)),
                              QString::fromStdString(Degrees(at.Lat)))
                         .toStdString()};
    }
    out.Parts.push_back(std::move(p));
  }
  return out;
}

Result<TileCoverage> CoverageInGrid(const AreaShape& shape, const TileMatrixSet& grid, int level) {
  if (Result<void> ok = HasLevel(grid, level); !ok) return ok.error();
  if (grid.IsWebMercator()) {
    if (Result<void> ok = CheckCoverageRows(shape, level); !ok) return ok.error();
    return TileCoverage(shape, level);
  }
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
