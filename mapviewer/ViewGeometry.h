#pragma once
#include "tiles/Tile.h"

#include <QPoint>
#include <QRectF>
#include <QSize>
#include <cstdint>
#include <optional>

namespace quorvane {

// Where the view looks: a zoom level and the world pixel at the view's top-left corner.
// World pixels of zoom z run from 0 to 256 * 2^z, x eastwards and y SOUTHWARDS (screen
// order); tile rows count northwards, so row y of zoom z lies at pixel rows
// (2^z - 1 - y) * 256 and below. The origin is whole pixels, so a tile at the view's own
// zoom is drawn without any resampling. East and west the world repeats (the map wraps
// across 180°): the view's centre stays on the first copy, x 0..256 * 2^z, and columns
// left or right of it are the grid's columns again.
class ViewGeometry {
public:
  // The zooms the view can show.
  static constexpr int kMinViewZoom = 1;
  static constexpr int kMaxViewZoom = 19;

  int Zoom() const { return zoom_; }
  QSize Size() const { return size_; }
  int64_t OriginX() const { return ox_; }
  int64_t OriginY() const { return oy_; }
  static int64_t WorldPixels(int zoom) { return int64_t(256) << zoom; }

  void SetSize(QSize size);
  // nx, ny: a point of the world as a fraction of its width and height (0..1).
  void CenterOn(double nx, double ny, int zoom);
  // The picture follows the pointer: a drag by (dx, dy) moves the world by as much.
  void PanBy(int dx, int dy);
  // Changes the zoom (clamped to 1..19) keeping the world point under p where it is.
  // False when the zoom stays as it was.
  bool ZoomAbout(QPointF p, int zoom);
  // The largest zoom up to maxZoom at which the normalized rectangle fits, centred on it.
  void Fit(const QRectF& normalized, int maxZoom);

  // x below 0 or from 1 on: a point of the copy west or east of the first.
  QPointF Normalized(QPointF screen) const;
  QPointF ScreenOf(QPointF normalized) const;
  // The tile of the view's zoom under a screen point; nothing north or south of the world.
  std::optional<Tile> TileAt(QPointF screen) const;
  // Longitude and latitude of a screen point, through the tile grid's inverse functions.
  double LongitudeAt(QPointF screen) const;
  double LatitudeAt(QPointF screen) const;

  // The screen rectangle of a tile of any zoom (scaled when it is not the view's).
  QRectF TileRect(const Tile& tile) const;
  QRectF RangeRect(int z, const TileRange& r) const;
  // The tiles of zoom z that the view shows (margin tiles more on each side): rows clamped
  // to the grid, columns as they lie on screen, so west or east of the first copy they run
  // below 0 or past the last column (WrapColumn names the grid's column); an empty range
  // (Count() 0) when the view shows none.
  TileRange VisibleTiles(int z, int margin = 0) const;

private:
  void Clamp();
  double Scale(int z) const;  // screen pixels per world pixel of zoom z

  int zoom_ = 2;
  QSize size_{256, 256};
  int64_t ox_ = 0, oy_ = 0;
};

// Normalized world coordinates of a tile corner: the west edge of column x and the north
// edge of row y of zoom z.
double NormalizedX(double x, int z);
// The grid's column of a column of any copy of the world.
int WrapColumn(int x, int z);
double NormalizedYOfNorthEdge(double y, int z);

}  // namespace quorvane
