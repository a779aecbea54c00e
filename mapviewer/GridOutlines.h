#pragma once
#include "grid/GridProjection.h"
#include "platform/Result.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"

#include <QPolygonF>
#include <QRectF>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

// The outline on the Web Mercator map (normalized world coordinates, y southwards) of a box
// in a grid's own system: from the north-west corner clockwise, each edge as its first
// corner and steps - 1 points along it, so that a projected grid's tile comes out as the
// slightly turned and bent quadrilateral it is. Longitudes run on from the first point
// (a box across 180° is not drawn round the world). Nothing when a point lies beyond what
// the projection can take.
std::optional<QPolygonF> GridBoxOutline(const GridProjection& projection, const GridBox& box,
                                        int steps);

// The tiles of one level of a grid that a view of the Web Mercator map shows, as their
// outlines, one by one or in blocks where many are in view. Only the tiles in view are
// worked out, and again only when the view leaves what was worked out last, so memory and
// time follow the screen, never the size of the level. It holds its own projection: one
// object per thread.
class GridOutlines {
public:
  struct Cell {
    TileRange Tiles;                    // one tile, or a block of them
    int BlockColumn = 0, BlockRow = 0;  // the block's place from the region's north-west
    QPolygonF Outline;  // normalized world coordinates, on the copy of the world in view
  };

  // region: the tiles of the level that may be shown (a project's, or the whole level).
  static Result<std::unique_ptr<GridOutlines>> Make(TileMatrixSet grid, int level,
                                                    TileRange region);

  const TileMatrixSet& Grid() const { return grid_; }
  int Level() const { return level_; }
  const TileRange& Region() const { return region_; }
  // Another level or region of the same grid; what was worked out is dropped.
  void Show(int level, TileRange region);

  // The region's tiles that lie in the normalized rectangle (which may reach onto the
  // copies of the world east and west), with those of a tile more on each side; one range
  // per copy, with the copy's offset.
  std::vector<std::pair<int, TileRange>> TilesIn(const QRectF& normalized) const;
  // The cells of blocks of bx x by tiles (counted from the region's north-west corner, as
  // the states' overview counts them) in the normalized rectangle; steps: points a side.
  const std::vector<Cell>& CellsIn(const QRectF& normalized, int bx, int by, int steps);
  // The region's outline (its whole edge, a few points a tile); empty when it cannot be
  // drawn.
  const QPolygonF& RegionOutline() const { return regionOutline_; }
  // Where the region lies on the map, normalized.
  QRectF RegionBounds() const { return regionOutline_.boundingRect(); }
  // The view zoom at which a tile of the level near the region's middle shows at about its
  // own pixel size (a fraction: 12.4).
  double NaturalZoom() const { return naturalZoom_; }
  // The tile of the level at a normalized point (any copy of the world); nothing beyond the
  // level's matrix or the projection.
  std::optional<std::pair<int, int>> TileAt(QPointF normalized) const;

  // The level whose tiles show nearest their own pixel size at the view's zoom, seen at the
  // normalized point; -1 when no level can be placed there.
  int NearestLevel(QPointF normalized, int viewZoom) const;
  // The cells the last CellsIn worked out (those in view and a margin round them).
  size_t CellsWorkedOut() const { return cells_.size(); }

private:
  GridOutlines(TileMatrixSet grid, std::unique_ptr<GridProjection> projection);
  void Prepare();
  // The region's tiles in a rectangle of the first copy of the world (x 0..1).
  TileRange TilesOnCopy(const QRectF& normalized) const;
  // The grid point of a normalized point, through longitude and latitude.
  bool GridPointOf(QPointF normalized, GridPoint& out) const;
  double TileZoom(const Tile& tile) const;
  GridBox BlockBox(int column, int row, int bx, int by, TileRange& tiles) const;

  const TileMatrixSet grid_;
  const std::unique_ptr<GridProjection> projection_;
  int level_ = 0;
  TileRange region_;
  QPolygonF regionOutline_;
  double naturalZoom_ = 0;
  // What was worked out last: the blocks of this size in this part of the region.
  struct Key {
    int Copy = 0, Bx = 0, By = 0, Steps = 0;
    int FirstColumn = 0, LastColumn = -1, FirstRow = 0, LastRow = -1;  // blocks
    bool operator==(const Key&) const = default;
  };
  std::vector<Key> keys_;
  std::vector<Cell> cells_;
};

}  // namespace quorvane
