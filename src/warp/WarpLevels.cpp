/*
 * Relates a grid's levels to Web Mercator zooms and degree boxes. It builds warp targets for Web
 * Mercator tiles and degree boxes, and measures a level's cell in Web Mercator metres at a given
 * point. Zoom and level choices both rest on that measure, so they depend on the point passed in.
 * Tile ranges are traced along their outline and an inner lattice to find the degrees they cover
 * and the Web Mercator tiles under those degrees.
 */
#include "warp/WarpLevels.h"

#include "tiles/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane {

namespace {

constexpr double kEarthRadius = 6378137.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kWorldMetres = 2 * kPi * kEarthRadius;
// The latitude where Web Mercator's square world ends.
constexpr double kMercatorLimit = 85.0511287798066;

double MercatorX(double lon) { return kEarthRadius * lon * kPi / 180; }
// Latitude is clamped because the tangent grows without bound near the poles; at the limit y is
// about 20037508 m, half of kWorldMetres, the square world's edge.
double MercatorY(double lat) {
  lat = std::clamp(lat, -kMercatorLimit, kMercatorLimit);
  return kEarthRadius * std::log(std::tan(kPi / 4 + lat * kPi / 360));
}

// The Web Mercator cell of a zoom of 256-pixel tiles, in metres.
double ZoomCell(int zoom) { return kWorldMetres / (kWebTileSide * std::ldexp(1.0, zoom)); }

}  // namespace

WarpTarget WebMercatorTileTarget(const Tile& tile, int side) {
  // The box comes from a default-constructed TileMatrixSet. The leading false, against
  // DegreeBoxTarget's true, marks metres rather than degrees.
  const GridBox box = TileMatrixSet{}.TileBox(tile);
  return {false, box.MinX, box.MinY, box.MaxX, box.MaxY, side, side};
}

WarpTarget DegreeBoxTarget(const Tile& tile, int side) {
  return {true, double(TileXToLongitude(tile.X, tile.Zoom)),
          double(TileYToLatitude(tile.Y, tile.Zoom)), double(TileXToLongitude(tile.X + 1, tile.Zoom)),
          double(TileYToLatitude(tile.Y + 1, tile.Zoom)), side, side};
}

std::optional<double> CellInWebMercator(const GridProjection& projection,
                                        const TileMatrixSet& grid, int level,
                                        const LonLatPoint& at) {
  // Projects one grid cell's east and north steps from the point into Web Mercator metres. Their
  // geometric mean stands for a cell that may not be square: 100 m east and 400 m north give 200
  // m.
  if (!grid.HasLevel(level)) return std::nullopt;
  const double cell = grid.Level(level).CellSize;
  GridPoint p;
  if (!projection.ToGrid(at, p)) return std::nullopt;
  LonLatPoint o, e, n;
  if (!projection.ToLonLat(p, o) || !projection.ToLonLat({p.X + cell, p.Y}, e) ||
      !projection.ToLonLat({p.X, p.Y + cell}, n))
    return std::nullopt;
  const auto metres = [&](const LonLatPoint& a) {
    return std::hypot(MercatorX(a.Lon) - MercatorX(o.Lon), MercatorY(a.Lat) - MercatorY(o.Lat));
  };
  const double size = std::sqrt(metres(e) * metres(n));
  // A point or step outside the projection, or a zero, NaN or infinite size, gives nothing.
  if (!(size > 0) || !std::isfinite(size)) return std::nullopt;
  return size;
}

int WebMercatorZoomFor(const GridProjection& projection, const TileMatrixSet& grid, int level,
                       const LonLatPoint& at) {
  // A Web Mercator grid's levels are its zooms.
  if (grid.IsWebMercator()) return level;
  const std::optional<double> cell = CellInWebMercator(projection, grid, level, at);
  // A cell that cannot be measured falls back to zoom 0.
  if (!cell) return 0;
  // The finest zoom is the first whose cell is no larger than the level's (a hair of
  // tolerance, so a cell that is a zoom's cell gives that zoom).
  const double z = std::ceil(std::log2(ZoomCell(0) / *cell) - 1e-9);
  // Example: ZoomCell(0) is about 156543 m, so a 10 m cell gives log2 of about 13.93, and ceil
  // gives 14. Zoom 14's cell of about 9.55 m is the first no larger than 10 m. The result is then
  // clamped to the grid zoom range.
  return int(std::clamp(z, double(kMinGridZoom), double(kMaxGridZoom)));
}

int GridLevelFor(const GridProjection& projection, const TileMatrixSet& grid, int zoom,
                 const LonLatPoint& at) {
  if (grid.IsWebMercator()) return zoom;
  // Picks the coarsest level whose cell is no larger than the zoom's cell, with the same
  // tolerance. If every level is coarser, it takes the finest measured level. If none can be
  // measured, it returns 0.
  const double wanted = ZoomCell(zoom) * (1 + 1e-9);
  int best = -1, finest = 0;
  double bestCell = 0, finestCell = std::numeric_limits<double>::infinity();
  for (int i = 0; i < grid.LevelCount(); ++i) {
    const std::optional<double> cell = CellInWebMercator(projection, grid, i, at);
    if (!cell) continue;
    if (*cell < finestCell) finestCell = *cell, finest = i;
    if (*cell <= wanted && *cell > bestCell) bestCell = *cell, best = i;
  }
  return best >= 0 ? best : finest;
}

std::optional<LonLatPoint> MiddleOf(const GridProjection& projection, const TileMatrixSet& grid,
                                    int level, const TileRange& range) {
  // The centre of the outer box runs from the first tile's min corner to the last tile's max
  // corner, in grid units, and is turned into degrees.
  if (range.Count() <= 0 || !grid.HasLevel(level)) return std::nullopt;
  const GridBox a = grid.TileBox(Tile{level, range.MinX, range.MinY});
  const GridBox b = grid.TileBox(Tile{level, range.MaxX, range.MaxY});
  LonLatPoint out;
  if (!projection.ToLonLat({(a.MinX + b.MaxX) / 2, (a.MinY + b.MaxY) / 2}, out))
    return std::nullopt;
  return out;
}

std::optional<DegreeBounds> DegreeBoundsOf(const GridProjection& projection,
                                           const TileMatrixSet& grid, int level,
                                           const TileRange& range) {
  if (range.Count() <= 0 || !grid.HasLevel(level)) return std::nullopt;
  const GridBox a = grid.TileBox(Tile{level, range.MinX, range.MinY});
  const GridBox b = grid.TileBox(Tile{level, range.MaxX, range.MaxY});
  const double x0 = a.MinX, x1 = b.MaxX, y0 = a.MinY, y1 = b.MaxY;
  // The outline, 256 points a side, and a coarse lattice inside for systems whose edges
  // do not reach (a place beyond the projection on the outline).
  constexpr int kSteps = 256, kInside = 16;
  // Starts inverted so the first accepted point sets all four sides; if no point projects, West
  // stays above East and nothing is returned.
  DegreeBounds d{1e300, 1e300, -1e300, -1e300};
  std::optional<double> reference;
  const auto add = [&](double x, double y) {
    LonLatPoint p;
    if (!projection.ToLonLat({x, y}, p) || !std::isfinite(p.Lon) || !std::isfinite(p.Lat))
      return;
    // Longitudes are unwrapped around the first accepted point, so a range across the antimeridian
    // gives, say, West 170 and East 190 rather than -180 to 180.
    if (!reference) reference = p.Lon;
    while (p.Lon < *reference - 180) p.Lon += 360;
    while (p.Lon > *reference + 180) p.Lon -= 360;
    d.West = std::min(d.West, p.Lon), d.East = std::max(d.East, p.Lon);
    d.South = std::min(d.South, p.Lat), d.North = std::max(d.North, p.Lat);
  };
  // Samples 257 points a side with the corners included, plus 15 x 15 inner points: 1253
  // projections in all.
  for (int i = 0; i <= kSteps; ++i) {
    const double t = double(i) / kSteps;
    add(x0 + (x1 - x0) * t, y0), add(x0 + (x1 - x0) * t, y1);
    add(x0, y0 + (y1 - y0) * t), add(x1, y0 + (y1 - y0) * t);
  }
  for (int i = 1; i < kInside; ++i)
    for (int j = 1; j < kInside; ++j)
      add(x0 + (x1 - x0) * i / kInside, y0 + (y1 - y0) * j / kInside);
  if (d.West > d.East) return std::nullopt;
  return d;
}

TileRange WebMercatorRangeOf(const GridProjection& projection, const TileMatrixSet& grid,
                             int level, const TileRange& range, int zoom) {
  const TileRange none{0, -1, 0, -1};
  const std::optional<DegreeBounds> box = DegreeBoundsOf(projection, grid, level, range);
  if (!box) return none;
  double west = box->West, east = box->East, south = box->South, north = box->North;
  // A box that crosses the antimeridian is widened to the whole width of the world rather than
  // split.
  if (box->CrossesAntimeridian()) west = -180, east = 180;
  west = std::clamp(west, -180.0, 180.0), east = std::clamp(east, -180.0, 180.0);
  south = std::clamp(south, -kMercatorLimit, kMercatorLimit);
  north = std::clamp(north, -kMercatorLimit, kMercatorLimit);
  const double n = std::ldexp(1.0, zoom);
  // Maps degrees to fractional tile positions counted from the west and south edges: longitude 0
  // at zoom 1 gives (0+0.5)*2 = 1.
  const auto column = [&](double lon) { return (MercatorX(lon) / kWorldMetres + 0.5) * n; };
  const auto row = [&](double lat) { return (MercatorY(lat) / kWorldMetres + 0.5) * n; };
  const long long last = (1LL << zoom) - 1;
  // An east or north edge on a tile's edge does not take the next tile.
  const auto first = [&](double v) { return std::clamp((long long)std::floor(v), 0LL, last); };
  // An east edge at column 3.0 gives ceil 3 - 1 = 2, while 3.2 gives 3.
  const auto end = [&](double v) {
    return std::clamp((long long)std::ceil(v) - 1, 0LL, last);
  };
  TileRange r{int(first(column(west))), int(end(column(east))), int(first(row(south))),
              int(end(row(north)))};
  // A box whose end lands before its start, as with a zero-width edge exactly on a tile line,
  // still yields its first tile.
  r.MaxX = std::max(r.MaxX, r.MinX), r.MaxY = std::max(r.MaxY, r.MinY);
  return r;
}

}  // namespace quorvane
