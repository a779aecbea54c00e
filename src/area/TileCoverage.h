#pragma once
#include "area/AreaShape.h"
#include "grid/GridProjection.h"
#include "platform/Result.h"
#include "tiles/Tile.h"
#include "tiles/TileMatrixSet.h"

#include <span>
#include <vector>

namespace quorvane {

// A shape in a grid's own coordinates (its system's units, easting first), its edges straight
// there: what an AreaShape becomes once transformed (and densified) into the grid's system.
using GridRing = std::vector<GridPoint>;
struct GridPolygon {
  GridRing Outer;
  std::vector<GridRing> Holes;
};
struct GridShape {
  std::vector<GridPolygon> Parts;
  bool Empty() const { return Parts.empty(); }
  long long PointCount() const;
};

// Columns First..Last (inclusive) of one row.
struct ColumnRun {
  int First = 0;
  int Last = 0;
  bool operator==(const ColumnRun&) const = default;
};

// The tiles of one zoom whose squares share some area with a shape (a square that only
// touches it along a line or at a point is not one, on every side alike), as runs of
// columns per row: a few numbers per row whatever the number of tiles, and neighbouring rows
// with the same runs kept once, so a country at a deep zoom never becomes a list of tiles
// and a shape's straight north-south stretches cost nothing however many rows they span.
// Read-only once made: any number of threads may ask.
// A coverage keeps each row apart whose runs may differ from its neighbour's (where an
// edge that is not north-south passes, or one ends): at most this many, so its memory
// (about 20 to 40 bytes a row for a simple shape) stays near 40 MB whatever the zoom.
inline constexpr long long kCoverageMaxRows = 1000000;

// The rows a coverage of shape at zoom would keep apart (an upper bound, counted from the
// edges alone, in the time of a sort of them); refused beyond kCoverageMaxRows.
long long CoverageRowsToKeep(const AreaShape& shape, int zoom);
Result<void> CheckCoverageRows(const AreaShape& shape, int zoom);
// The same for a shape in the coordinates of grid (not Web Mercator), within its level's range.
long long CoverageRowsToKeep(const GridShape& shape, const TileMatrixSet& grid, int level);

class TileCoverage {
public:
  TileCoverage() = default;
  TileCoverage(const AreaShape& shape, int zoom);
  // The tiles of level of grid (not Web Mercator) whose squares (TileBox) share area with
  // shape, given in the grid's coordinates, under the same rule; none outside
  // grid.LevelRange(level). Zoom() is the level.
  TileCoverage(const GridShape& shape, const TileMatrixSet& grid, int level);

  int Zoom() const { return zoom_; }
  // Rows from the south, as Tile counts them; no run outside MinRow()..MaxRow().
  int MinRow() const { return minRow_; }
  int MaxRow() const { return maxRow_; }
  // The runs of row y, west to east, neither overlapping nor adjoining; none outside.
  std::vector<ColumnRun> Row(int y) const;
  // The same without a copy, valid as long as the coverage: for walking every tile row by
  // row without ever holding them.
  std::span<const ColumnRun> Runs(int y) const;
  // The last row from y on whose runs are y's (y itself at least), for walking alike rows
  // at once; y outside MinRow()..MaxRow(): y.
  int SameRowsUntil(int y) const;
  // Runs kept: what the coverage holds (8 bytes each, plus 12 per stretch of alike rows).
  long long RunCount() const { return (long long)runs_.size(); }
  bool Contains(const Tile& t) const;
  // Every tile of the shape / those of it inside range.
  long long Count() const { return count_; }
  long long CountIn(const TileRange& range) const;
  // The tiles of range (rows MinY..MaxY) that the shape holds, column by column.
  long long CountInColumns(int minX, int maxX, int row) const;

private:
  template <class Axes, class Edges>
  void Sweep(const Edges& edges, const Axes& axes, double lowest, double highest);
  int zoom_ = 0;
  int minRow_ = 0, maxRow_ = -1;
  // Stretch i: rows bandRow_[i] .. bandRow_[i + 1] - 1 (the last up to maxRow_), each with
  // runs_[bandStart_[i] .. bandStart_[i + 1]).
  std::vector<int> bandRow_;
  std::vector<long long> bandStart_;
  std::vector<ColumnRun> runs_;
  size_t BandOf(int y) const;
  std::span<const ColumnRun> BandRuns(size_t band) const;
  long long count_ = 0;
};

}  // namespace quorvane
