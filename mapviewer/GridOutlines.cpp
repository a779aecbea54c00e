/*
 * Turns the tiles of one level of a grid, given in the grid's own coordinates, into outlines on
 * the normalized Web Mercator map. GridBoxOutline walks a box's edges through the projection to
 * longitude and latitude. Make builds the object, and Show picks a level and region; Prepare then
 * keeps the region's outline and a natural zoom. TilesIn maps a view rectangle back into tile
 * ranges, one per world copy. CellsIn builds block outlines from those ranges and reuses cells_
 * while keys_ still cover what is asked.
 */
#include "GridOutlines.h"

#include "AreaDraw.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// Inclusive bounds with each maximum below its minimum, so Empty holds for it.
TileRange NoTiles() { return {0, -1, 0, -1}; }

// The overlap of two inclusive ranges, which is empty when they do not meet.
TileRange Intersect(const TileRange& a, const TileRange& b) {
  return {std::max(a.MinX, b.MinX), std::min(a.MaxX, b.MaxX), std::max(a.MinY, b.MinY),
          std::min(a.MaxY, b.MaxY)};
}

bool Empty(const TileRange& r) { return r.MinX > r.MaxX || r.MinY > r.MaxY; }

// A whole number of tiles from a fraction, kept within int.
int Whole(double v) { return int(std::clamp(std::floor(v), -2e9, 2e9)); }

// Points of the region's outline a side.
constexpr int kRegionSteps = 32;
// Points of each edge of a rectangle of the view looked up in the grid.
constexpr int kViewSteps = 8;

}  // namespace

std::optional<QPolygonF> GridBoxOutline(const GridProjection& projection, const GridBox& box,
                                        int steps) {
  // Zero or negative steps would divide by zero below; with 1, each side gives only its first
  // corner, so the outline has four points.
  steps = std::max(1, steps);
  // Each side runs from corners[side] to the next corner, with t from 0 up to (steps-1)/steps, so
  // each corner appears once, as the first point of its side.
  const GridPoint corners[4] = {
      {box.MinX, box.MaxY}, {box.MaxX, box.MaxY}, {box.MaxX, box.MinY}, {box.MinX, box.MinY}};
  QPolygonF outline;
  outline.reserve(4 * steps);
  double lastLon = 0;
  for (int side = 0; side < 4; ++side) {
    const GridPoint& a = corners[side];
    const GridPoint& b = corners[(side + 1) % 4];
    for (int i = 0; i < steps; ++i) {
      const double t = double(i) / steps;
      LonLatPoint place;
      if (!projection.ToLonLat({a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t}, place))
        return std::nullopt;
      // On from the point before: an edge crossing 180° goes on past it.
      if (!outline.isEmpty()) place.Lon += 360.0 * std::round((lastLon - place.Lon) / 360.0);
      lastLon = place.Lon;
      outline << NormalizedOf({place.Lon, place.Lat});
    }
  }
  return outline;
}

Result<std::unique_ptr<GridOutlines>> GridOutlines::Make(TileMatrixSet grid, int level,
                                                         TileRange region) {
  // The projection is made first; if it fails, no object is built and its error is returned.
  Result<std::unique_ptr<GridProjection>> projection = GridProjection::Make(grid.Crs);
  if (!projection) return projection.error();
  std::unique_ptr<GridOutlines> o(new GridOutlines(std::move(grid), std::move(*projection)));
  o->Show(level, region);
  return o;
}

GridOutlines::GridOutlines(TileMatrixSet grid, std::unique_ptr<GridProjection> projection)
    : grid_(std::move(grid)), projection_(std::move(projection)) {}

void GridOutlines::Show(int level, TileRange region) {
  // The region is cut to the level's own range. A region wholly outside it is left empty, and
  // Prepare then leaves no outline and zoom 0.
  level_ = std::clamp(level, 0, grid_.LevelCount() - 1);
  region_ = Intersect(region, grid_.LevelRange(level_));
  keys_.clear();
  cells_.clear();
  Prepare();
}

void GridOutlines::Prepare() {
  regionOutline_.clear();
  naturalZoom_ = 0;
  if (Empty(region_)) return;
  // The whole region as one box, from the tile at (MinX, MaxY) to the tile at (MaxX, MinY). If the
  // outline fails, regionOutline_ stays empty and TilesOnCopy skips its shortcut.
  const GridBox nw = grid_.TileBox({level_, region_.MinX, region_.MaxY});
  const GridBox se = grid_.TileBox({level_, region_.MaxX, region_.MinY});
  if (auto o = GridBoxOutline(*projection_, {nw.MinX, se.MinY, se.MaxX, nw.MaxY}, kRegionSteps))
    regionOutline_ = std::move(*o);
  // The sums are done in long long, so the midpoint of large indices cannot overflow int.
  const Tile middle{level_, int((region_.MinX + (long long)region_.MaxX) / 2),
                    int((region_.MinY + (long long)region_.MaxY) / 2)};
  const double z = TileZoom(middle);
  // A middle tile beyond the projection gives NaN, and the zoom is then kept at 0.
  naturalZoom_ = std::isfinite(z) ? z : 0;
}

double GridOutlines::TileZoom(const Tile& tile) const {
  const auto o = GridBoxOutline(*projection_, grid_.TileBox(tile), 1);
  if (!o) return std::nan("");
  const QRectF r = o->boundingRect();
  // The tile's width in pixels of zoom z is r.width() * 256 * 2^z.
  const double width = std::max(r.width(), 1e-300);
  return std::log2(double(grid_.Level(tile.Zoom).TileWidth) / (256.0 * width));
}

bool GridOutlines::GridPointOf(QPointF n, GridPoint& out) const {
  const LonLat place = LonLatOf(n);
  return projection_->ToGrid({place.Lon, place.Lat}, out);
}

TileRange GridOutlines::TilesOnCopy(const QRectF& n) const {
  // Without the region outline, RegionBounds is empty and the contains test below is skipped.
  if (Empty(region_) || n.isEmpty()) return NoTiles();
  // A view holding the whole region needs no look-up (nor trusts one far beyond the grid's
  // own part of the world).
  if (!regionOutline_.isEmpty() && n.contains(RegionBounds())) return region_;
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  for (int side = 0; side < 4; ++side) {
    const QPointF corners[4] = {n.topLeft(), n.topRight(), n.bottomRight(), n.bottomLeft()};
    const QPointF a = corners[side], b = corners[(side + 1) % 4];
    for (int i = 0; i < kViewSteps; ++i) {
      GridPoint g;
      // Part of the view beyond the projection's reach: all the region may be there.
      if (!GridPointOf(a + (b - a) * (double(i) / kViewSteps), g)) return region_;
      minX = std::min(minX, g.X);
      maxX = std::max(maxX, g.X);
      minY = std::min(minY, g.Y);
      maxY = std::max(maxY, g.Y);
    }
  }
  // A tile more each side: the view's edges are bent in the grid.
  const TileRange seen{Whole(grid_.ColumnAt(level_, minX)) - 1,
                       Whole(grid_.ColumnAt(level_, maxX)) + 1,
                       Whole(grid_.RowAt(level_, minY)) - 1, Whole(grid_.RowAt(level_, maxY)) + 1};
  return Intersect(seen, region_);
}

std::vector<std::pair<int, TileRange>> GridOutlines::TilesIn(const QRectF& n) const {
  std::vector<std::pair<int, TileRange>> out;
  if (n.isEmpty()) return out;
  // nextafter keeps a right edge lying exactly on a whole number from adding one more copy.
  // Example: a view from -0.2 to 2.0 visits copies -1, 0 and 1.
  const int first = int(std::floor(n.left())),
            last = int(std::floor(std::nextafter(n.right(), -HUGE_VAL)));
  for (int copy = first; copy <= last; ++copy) {
    // Each copy's slice is shifted onto x 0..1, where TilesOnCopy works.
    const QRectF part = n.intersected(QRectF(copy, n.top(), 1, n.height())).translated(-copy, 0);
    const TileRange tiles = TilesOnCopy(part);
    if (!Empty(tiles)) out.push_back({copy, tiles});
  }
  return out;
}

GridBox GridOutlines::BlockBox(int column, int row, int bx, int by, TileRange& tiles) const {
  // Columns count east from MinX and rows south from MaxY, with the last block clipped to the
  // region. Example: MinX 10, MaxX 20, bx 4, column 2 gives tiles 18 to 20.
  tiles.MinX = int(region_.MinX + (long long)column * bx);
  tiles.MaxX = int(std::min<long long>(region_.MaxX, tiles.MinX + (long long)bx - 1));
  tiles.MaxY = int(region_.MaxY - (long long)row * by);
  tiles.MinY = int(std::max<long long>(region_.MinY, tiles.MaxY - (long long)by + 1));
  const GridBox nw = grid_.TileBox({level_, tiles.MinX, tiles.MaxY});
  const GridBox se = grid_.TileBox({level_, tiles.MaxX, tiles.MinY});
  return {nw.MinX, se.MinY, se.MaxX, nw.MaxY};
}

const std::vector<GridOutlines::Cell>& GridOutlines::CellsIn(const QRectF& n, int bx, int by,
                                                             int steps) {
  bx = std::max(1, bx);
  by = std::max(1, by);
  const int lastColumn = int((region_.MaxX - (long long)region_.MinX) / bx);
  const int lastRow = int((region_.MaxY - (long long)region_.MinY) / by);
  std::vector<Key> wanted;
  for (const auto& [copy, tiles] : TilesIn(n)) {
    Key k{copy, bx, by, steps};
    // The block indices of this copy's tiles, counted the same way as in BlockBox.
    k.FirstColumn = int((tiles.MinX - (long long)region_.MinX) / bx);
    k.LastColumn = int((tiles.MaxX - (long long)region_.MinX) / bx);
    k.FirstRow = int((region_.MaxY - (long long)tiles.MaxY) / by);
    k.LastRow = int((region_.MaxY - (long long)tiles.MinY) / by);
    wanted.push_back(k);
  }
  // True when some stored key of the same copy, block size and steps covers all the wanted blocks.
  const auto within = [&](const Key& w) {
    return std::any_of(keys_.begin(), keys_.end(), [&](const Key& k) {
      return k.Copy == w.Copy && k.Bx == w.Bx && k.By == w.By && k.Steps == w.Steps &&
             k.FirstColumn <= w.FirstColumn && k.LastColumn >= w.LastColumn &&
             k.FirstRow <= w.FirstRow && k.LastRow >= w.LastRow;
    });
  };
  // An empty wanted list reuses the old cells only when there are none, so a view that leaves the
  // region drops them.
  if (std::all_of(wanted.begin(), wanted.end(), within) && (!wanted.empty() || cells_.empty()))
    return cells_;
  // A margin round what is in view: a pan of a few cells needs nothing new.
  keys_.clear();
  cells_.clear();
  for (Key k : wanted) {
    // A quarter of the span in view is added on each side, and at least one block. Example: 8
    // columns in view give 2 more each side, clamped to the region.
    const int mx = std::max(1, (k.LastColumn - k.FirstColumn + 1) / 4);
    const int my = std::max(1, (k.LastRow - k.FirstRow + 1) / 4);
    k.FirstColumn = std::max(0, k.FirstColumn - mx);
    k.LastColumn = std::min(lastColumn, k.LastColumn + mx);
    k.FirstRow = std::max(0, k.FirstRow - my);
    k.LastRow = std::min(lastRow, k.LastRow + my);
    keys_.push_back(k);
    for (int row = k.FirstRow; row <= k.LastRow; ++row)
      for (int column = k.FirstColumn; column <= k.LastColumn; ++column) {
        Cell c;
        c.BlockColumn = column;
        c.BlockRow = row;
        auto outline = GridBoxOutline(*projection_, BlockBox(column, row, bx, by, c.Tiles), steps);
        if (!outline) continue;  // beyond the projection: nowhere on the map
        // The outline is computed on the first copy and then shifted onto its own copy.
        c.Outline = outline->translated(k.Copy, 0);
        cells_.push_back(std::move(c));
      }
  }
  return cells_;
}

std::optional<std::pair<int, int>> GridOutlines::TileAt(QPointF n) const {
  // The point is folded onto the first world copy before the look-up.
  n.rx() -= std::floor(n.x());
  GridPoint g;
  if (!GridPointOf(n, g)) return std::nullopt;
  const double column = std::floor(grid_.ColumnAt(level_, g.X)),
               row = std::floor(grid_.RowAt(level_, g.Y));
  const TileMatrix m = grid_.Level(level_);
  if (column < 0 || row < 0 || column >= double(m.MatrixWidth) || row >= double(m.MatrixHeight))
    return std::nullopt;
  return std::pair<int, int>{int(column), int(row)};
}

int GridOutlines::NearestLevel(QPointF n, int viewZoom) const {
  n.rx() -= std::floor(n.x());
  GridPoint g;
  if (!GridPointOf(n, g)) return -1;
  int best = -1;
  double bestGap = HUGE_VAL;
  for (int level = 0; level < grid_.LevelCount(); ++level) {
    const TileRange r = grid_.LevelRange(level);
    if (Empty(r)) continue;
    // The column and row are clamped into the level's range, so a point beyond a level's tiles
    // still measures that level at its nearest tile.
    const Tile t{level, std::clamp(Whole(grid_.ColumnAt(level, g.X)), r.MinX, r.MaxX),
                 std::clamp(Whole(grid_.RowAt(level, g.Y)), r.MinY, r.MaxY)};
    const double z = TileZoom(t);
    if (!std::isfinite(z)) continue;  // beyond the projection
    // The strict comparison keeps the lower level when two levels are equally near.
    if (const double gap = std::abs(z - viewZoom); gap < bestGap) {
      bestGap = gap;
      best = level;
    }
  }
  return best;
}

}  // namespace quorvane
