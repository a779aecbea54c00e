#include "combine/TileSelection.h"

#include "tiles/TileGrid.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

bool Contains(const TileRange& o, const TileRange& i) {
  return i.MinX <= i.MaxX && i.MinY <= i.MaxY && i.MinX >= o.MinX && i.MaxX <= o.MaxX &&
         i.MinY >= o.MinY && i.MaxY <= o.MaxY;
}

std::optional<TileRange> SelectTiles(const TileRange& project, long long minX, long long maxX,
                                     long long minY, long long maxY) {
  if (minX > maxX || minY > maxY) return std::nullopt;
  minX = std::max<long long>(minX, project.MinX);
  maxX = std::min<long long>(maxX, project.MaxX);
  minY = std::max<long long>(minY, project.MinY);
  maxY = std::min<long long>(maxY, project.MaxY);
  if (minX > maxX || minY > maxY) return std::nullopt;
  return TileRange{int(minX), int(maxX), int(minY), int(maxY)};
}

std::optional<TileRange> SelectDegrees(const TileRange& project, int zoom, double left,
                                       double right, double top, double bottom) {
  for (double v : {left, right, top, bottom})
    if (!std::isfinite(v)) return std::nullopt;
  if (left > right || bottom > top || std::abs(left) > 180 || std::abs(right) > 180 ||
      std::abs(top) > 90 || std::abs(bottom) > 90)
    return std::nullopt;
  TileRange r{LongitudeToTileX(left, zoom), LongitudeToTileX(right, zoom),
              LatitudeToTileY(bottom, zoom), LatitudeToTileY(top, zoom)};
  r.MinX = std::max(r.MinX, project.MinX);
  r.MaxX = std::min(r.MaxX, project.MaxX);
  r.MinY = std::max(r.MinY, project.MinY);
  r.MaxY = std::min(r.MaxY, project.MaxY);
  if (r.MinX > r.MaxX || r.MinY > r.MaxY) return std::nullopt;
  return r;
}

std::optional<TileRange> SelectPart(const TileRange& project, int zoom, const PartChoice& part) {
  if (part.Degrees) {
    const auto& d = *part.Degrees;
    return SelectDegrees(project, zoom, d[0], d[1], d[2], d[3]);
  }
  if (!part.Columns && !part.Rows) return project;
  const auto cols = part.Columns.value_or(PartChoice::Span(project.MinX, project.MaxX));
  const auto rows = part.Rows.value_or(PartChoice::Span(project.MinY, project.MaxY));
  return SelectTiles(project, cols.first, cols.second, rows.first, rows.second);
}

}  // namespace quorvane
