/*
 * Places a rectangle of tiles on the earth for a combined picture: its edges in degrees, a GDAL
 * geotransform with the pixel size, and its coordinate system as well-known text. Each grid-aware
 * function takes the Web Mercator path (tile arithmetic at a zoom) when the grid is Web Mercator.
 * Otherwise it works from the grid's own tile boxes, and PROJ converts grid coordinates to degrees
 * to find the edges.
 */
#include "combine/Georef.h"
#include "combine/CombineTexts.h"

#include "grid/CrsInfo.h"
#include "grid/GridProjection.h"
#include "tiles/Tile.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ogr_spatialref.h>

namespace quorvane {

namespace {

// morphToESRI changes srs itself, so the caller's object is left in ESRI form. exportToWkt
// allocates with CPL, so the text is freed with CPLFree, and a null result gives an empty string.
std::string Wkt(OGRSpatialReference& srs, bool esri) {
  if (esri) srs.morphToESRI();
  char* text = nullptr;
  srs.exportToWkt(&text);
  std::string out = text ? text : "";
  CPLFree(text);
  return out;
}

}  // namespace

double LongitudeToMetres(double longitude) { return kEarthRadius * longitude * M_PI / 180.0; }

double LatitudeToMetres(double latitude) {
  // Mercator northing R·ln(tan(π/4 + φ/2)), where latitude·π/360 is φ/2 in radians; latitude 0
  // gives tan(π/4) = 1 and so 0 metres.
  return kEarthRadius * std::log(std::tan(M_PI / 4 + latitude * M_PI / 360.0));
}

Edges EdgesOf(const TileRange& r, int zoom) {
  // Tile Y grows northward here (MaxY is the top row), so North is the top of row MaxY, at MaxY +
  // 1, and South the bottom of row MinY; East is the far side of column MaxX, at MaxX + 1.
  return {double(TileXToLongitude(r.MinX, zoom)), double(TileXToLongitude(r.MaxX + 1.0, zoom)),
          double(TileYToLatitude(r.MaxY + 1.0, zoom)), double(TileYToLatitude(r.MinY, zoom))};
}

Frame FrameOf(const TileRange& r, int zoom, int tileSize) {
  Frame f;
  f.Width = r.Columns() * tileSize;
  f.Height = r.Rows() * tileSize;
  const Edges e = EdgesOf(r, zoom);
  // The equator's length over the level's width in pixels (tileSize·2^zoom): tileSize 256 at zoom
  // 0 gives about 156543.03 m a pixel, halving with each zoom.
  const double pixel = 2 * M_PI * kEarthRadius / std::ldexp(double(tileSize), zoom);
  f.Transform[0] = LongitudeToMetres(e.West);
  f.Transform[1] = pixel;
  f.Transform[2] = 0;
  f.Transform[3] = LatitudeToMetres(e.North);
  f.Transform[4] = 0;
  // Negative because picture rows run southward from the north edge.
  f.Transform[5] = -pixel;
  return f;
}

std::string Epsg3857Wkt() {
  OGRSpatialReference srs;
  srs.importFromEPSG(3857);
  return Wkt(srs, false);
}

std::string Epsg3857EsriWkt() {
  OGRSpatialReference srs;
  srs.importFromEPSG(3857);
  return Wkt(srs, true);
}

Frame GridFrameOf(const TileMatrixSet& grid, const TileRange& r, int level, int tileSize) {
  if (grid.IsWebMercator()) return FrameOf(r, level, tileSize);
  Frame f;
  f.Width = r.Columns() * tileSize;
  f.Height = r.Rows() * tileSize;
  const TileMatrix m = grid.Level(level);
  // The north-west tile's box: the grid's own arithmetic, so edges agree with its tiles'.
  const GridBox corner = grid.TileBox(Tile{level, r.MinX, r.MaxY});
  // The cell size is used as it stands when the files match the grid's tile width; otherwise the
  // tile's span is shared over the file's pixels, e.g. a span of 2560 units over 512 pixels gives
  // 5 units a pixel.
  const double pixelX = tileSize == m.TileWidth ? m.CellSize : m.TileSpanX() / tileSize;
  const double pixelY = tileSize == m.TileHeight ? m.CellSize : m.TileSpanY() / tileSize;
  f.Transform[0] = corner.MinX;
  f.Transform[1] = pixelX;
  f.Transform[2] = 0;
  f.Transform[3] = corner.MaxY;
  f.Transform[4] = 0;
  f.Transform[5] = -pixelY;
  return f;
}

std::string GridWkt(const TileMatrixSet& grid, bool esri) {
  OGRSpatialReference srs;
  // Empty text when the grid's system cannot be built.
  if (!GridSpatialRef(grid, srs)) return {};
  return Wkt(srs, esri);
}

TileRange ClipToLevel(const TileMatrixSet& grid, const TileRange& range, int level) {
  if (grid.IsWebMercator()) return ClipToGrid(range, level);
  const TileRange all = grid.LevelRange(level);
  // The intersection with the whole level; when the two do not overlap, Min ends above Max and the
  // range is reversed.
  return TileRange{std::max(range.MinX, all.MinX), std::min(range.MaxX, all.MaxX),
                   std::max(range.MinY, all.MinY), std::min(range.MaxY, all.MaxY)};
}

Result<Edges> GridEdges(const TileMatrixSet& grid, const TileRange& r, int level) {
  if (grid.IsWebMercator()) return EdgesOf(r, level);
  auto projection = GridProjection::Make(grid.Crs);
  if (!projection) return projection.error();
  const GridBox nw = grid.TileBox(Tile{level, r.MinX, r.MaxY});
  const GridBox se = grid.TileBox(Tile{level, r.MaxX, r.MinY});
  // The outline runs from the north-west tile's west and north sides to the south-east tile's east
  // and south sides.
  const double x0 = nw.MinX, x1 = se.MaxX, y0 = se.MinY, y1 = nw.MaxY;
  // Each side is sampled at 65 evenly spaced points, so the curves a projected grid's straight
  // edges make in degrees are followed; corners taken twice do not change a min or max.
  constexpr int kSteps = 64;
  const double inf = std::numeric_limits<double>::infinity();
  // Reversed infinities, so the first point that converts sets all four edges.
  Edges e{inf, -inf, -inf, inf};
  const auto take = [&](double x, double y) {
    LonLatPoint p;
    if (!(*projection)->ToLonLat(GridPoint{x, y}, p) || !std::isfinite(p.Lon) || !std::isfinite(p.Lat))
      return;
    e.West = std::min(e.West, p.Lon);
    e.East = std::max(e.East, p.Lon);
    e.South = std::min(e.South, p.Lat);
    e.North = std::max(e.North, p.Lat);
  };
  for (int i = 0; i <= kSteps; ++i) {
    const double t = double(i) / kSteps;
    take(x0 + (x1 - x0) * t, y0);
    take(x0 + (x1 - x0) * t, y1);
    take(x0, y0 + (y1 - y0) * t);
    take(x1, y0 + (y1 - y0) * t);
  }
  // When no point converted, West is still +∞ and East −∞, and the test fails.
  if (!(e.West <= e.East && e.South <= e.North))
    return Problem{
        texts::Fill(QTr("Georef", "無法把網格 %1 的圖塊換算成經緯度。"), {GridLabel(grid)})};
  return e;
}

}  // namespace quorvane
