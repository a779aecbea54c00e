/*
 * Keeps the view as a zoom and a whole-pixel world origin for its top-left corner, and converts
 * between screen points, normalized world fractions, tiles and longitude/latitude. Each method
 * that changes the size, zoom or origin ends in Clamp, which wraps x onto the first copy of the
 * world and keeps the centre's y on it. Pixel y counts southwards while tile rows count
 * northwards, so conversions flip rows on the way. FloorDiv keeps negative pixels, those west of
 * the first copy, in the right tile.
 */
#include "ViewGeometry.h"

#include "TileId.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// Rounds towards minus infinity for positive b: FloorDiv(-1, 256) is -1, where -1 / 256 would be
// 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

double NormalizedX(double x, int z) { return x / double(int64_t(1) << z); }

int WrapColumn(int x, int z) {
  const int64_t n = int64_t(1) << z;
  // Negative columns wrap too: x -1 at zoom 2 is ((-1 % 4) + 4) % 4 = 3.
  return int(((int64_t(x) % n) + n) % n);
}

double NormalizedYOfNorthEdge(double y, int z) {
  const double n = double(int64_t(1) << z);
  // Row y's north edge is n - (y + 1) rows from the top: at zoom 1, row 1 gives 0, the top of the
  // world.
  return (n - (y + 1)) / n;
}

void ViewGeometry::SetSize(QSize size) {
  // Keep the centre where it was.
  ox_ += (size_.width() - size.width()) / 2;
  oy_ += (size_.height() - size.height()) / 2;
  // Never below 1x1, so the halves and ranges below never work on an empty view.
  size_ = size.expandedTo(QSize(1, 1));
  Clamp();
}

void ViewGeometry::CenterOn(double nx, double ny, int zoom) {
  zoom_ = std::clamp(zoom, kMinViewZoom, kMaxViewZoom);
  const double w = double(WorldPixels(zoom_));
  ox_ = int64_t(std::llround(nx * w)) - size_.width() / 2;
  oy_ = int64_t(std::llround(ny * w)) - size_.height() / 2;
  Clamp();
}

void ViewGeometry::PanBy(int dx, int dy) {
  ox_ -= dx;
  oy_ -= dy;
  Clamp();
}

bool ViewGeometry::ZoomAbout(QPointF p, int zoom) {
  zoom = std::clamp(zoom, kMinViewZoom, kMaxViewZoom);
  if (zoom == zoom_) return false;
  // f = 2^(new - old). From zoom 3 to 4 with p.x 100 and ox_ 400: wx = 1000, new ox_ = 900, and
  // the same world point stays under p.
  const double f = std::ldexp(1.0, zoom - zoom_);
  const double wx = (double(ox_) + p.x()) * f, wy = (double(oy_) + p.y()) * f;
  zoom_ = zoom;
  ox_ = std::llround(wx - p.x());
  oy_ = std::llround(wy - p.y());
  Clamp();
  return true;
}

void ViewGeometry::Fit(const QRectF& n, int maxZoom) {
  int z = std::clamp(maxZoom, kMinViewZoom, kMaxViewZoom);
  // Steps down until the rectangle fits; at kMinViewZoom it is used even when it still does not
  // fit.
  while (z > kMinViewZoom && (n.width() * double(WorldPixels(z)) > size_.width() ||
                          n.height() * double(WorldPixels(z)) > size_.height()))
    --z;
  CenterOn(n.center().x(), n.center().y(), z);
}

QPointF ViewGeometry::Normalized(QPointF s) const {
  const double w = double(WorldPixels(zoom_));
  return {(double(ox_) + s.x()) / w, (double(oy_) + s.y()) / w};
}

QPointF ViewGeometry::ScreenOf(QPointF n) const {
  const double w = double(WorldPixels(zoom_));
  return {n.x() * w - double(ox_), n.y() * w - double(oy_)};
}

std::optional<Tile> ViewGeometry::TileAt(QPointF s) const {
  const int64_t wx = ox_ + int64_t(std::floor(s.x())), wy = oy_ + int64_t(std::floor(s.y()));
  const int64_t w = WorldPixels(zoom_);
  // North or south of the world there is no tile, while x wraps to the grid's column.
  if (wy < 0 || wy >= w) return std::nullopt;
  return Tile{zoom_, WrapColumn(int(FloorDiv(wx, kTilePixels)), zoom_),
              int(Tile::RowFromNorthOf(wy / kTilePixels, zoom_))};
}

double ViewGeometry::LongitudeAt(QPointF s) const {
  const double w = double(WorldPixels(zoom_));
  // fmod can be negative west of the first copy; adding w brings it onto the first copy.
  double x = std::fmod(double(ox_) + s.x(), w);
  if (x < 0) x += w;
  return double(TileXToLongitude(x / kTilePixels, zoom_));
}

double ViewGeometry::LatitudeAt(QPointF s) const {
  const double tiles = double(int64_t(1) << zoom_);
  // tiles minus the southward tile count gives the northward y that TileYToLatitude takes.
  return double(TileYToLatitude(tiles - (double(oy_) + s.y()) / kTilePixels, zoom_));
}

double ViewGeometry::Scale(int z) const { return std::ldexp(1.0, zoom_ - z); }

QRectF ViewGeometry::TileRect(const Tile& tile) const {
  const double s = Scale(tile.Zoom) * kTilePixels;
  const double top = double(tile.RowFromNorth());
  return {double(tile.X) * s - double(ox_), top * s - double(oy_), s, s};
}

QRectF ViewGeometry::RangeRect(int z, const TileRange& r) const {
  // The north-west corner is MinX and MaxY, since rows count northwards.
  const QRectF nw = TileRect({z, r.MinX, r.MaxY}), se = TileRect({z, r.MaxX, r.MinY});
  return {nw.topLeft(), se.bottomRight()};
}

TileRange ViewGeometry::VisibleTiles(int z, int margin) const {
  // World pixels of zoom z that the view covers, [x0, x1) x [y0, y1).
  const auto at = [&](int64_t v) {
    // View-zoom pixels as pixels of zoom z: shifted up for finer zooms, floor-divided for coarser
    // ones.
    return z >= zoom_ ? v << (z - zoom_) : FloorDiv(v, int64_t(1) << (zoom_ - z));
  };
  const int64_t x0 = at(ox_), y0 = at(oy_);
  // For coarser z the end comes from the last covered pixel plus one, so a partly covered pixel
  // counts: zoom_ 5, z 3, pixel 1023 gives 255 + 1 = 256.
  const int64_t x1 = z >= zoom_ ? at(ox_ + size_.width()) : at(ox_ + size_.width() - 1) + 1;
  const int64_t y1 = z >= zoom_ ? at(oy_ + size_.height()) : at(oy_ + size_.height() - 1) + 1;
  const int64_t last = (int64_t(1) << z) - 1;
  const int64_t c0 = FloorDiv(x0, kTilePixels) - margin;
  const int64_t c1 = FloorDiv(x1 - 1, kTilePixels) + margin;
  const int64_t r0 = std::max<int64_t>(0, FloorDiv(y0, kTilePixels) - margin);  // top-down
  const int64_t r1 = std::min<int64_t>(last, FloorDiv(y1 - 1, kTilePixels) + margin);
  TileRange r;
  // An empty range is MinX 0 and MaxX -1, which Count() gives as 0.
  if (c0 > c1 || r0 > r1) {
    r.MinX = r.MinY = 0;
    r.MaxX = r.MaxY = -1;
    return r;
  }
  r.MinX = int(c0);
  r.MaxX = int(c1);
  // Top-down rows r0..r1 become northward rows, so the range's MinY comes from the bottom row.
  r.MinY = int(last - r1);
  r.MaxY = int(last - r0);
  return r;
}

void ViewGeometry::Clamp() {
  // North and south the view's centre stays on the world, so the map can never be lost off
  // screen; east and west it comes round onto the first copy.
  const int64_t w = WorldPixels(zoom_);
  const int64_t half = size_.width() / 2;
  // The centre is wrapped into [0, w): w 1024, half 400 and ox_ 900 put the centre at 1300, which
  // becomes 276, so ox_ becomes -124.
  ox_ = ((ox_ + half) % w + w) % w - half;
  // y is clamped so the centre stays between 0 and w.
  oy_ = std::clamp<int64_t>(oy_, -size_.height() / 2, w - size_.height() / 2);
}

}  // namespace quorvane
