#pragma once
#include "area/AreaShape.h"
#include "tiles/Tile.h"

#include <span>
#include <vector>

namespace quorvane {

// Columns First..Last (inclusive) of one row.
struct ColumnRun {
  int First = 0;
  int Last = 0;
  bool operator==(const ColumnRun&) const = default;
};

// The tiles of one zoom whose squares touch a shape (a square that only touches its edge
// counts), as runs of columns per row: a few numbers per row whatever the number of tiles,
// so a country at a deep zoom never becomes a list of tiles. Read-only once made: any
// number of threads may ask.
class TileCoverage {
public:
  TileCoverage() = default;
  TileCoverage(const AreaShape& shape, int zoom);

  int Zoom() const { return zoom_; }
  // Rows from the south, as Tile counts them; no run outside MinRow()..MaxRow().
  int MinRow() const { return minRow_; }
  int MaxRow() const { return maxRow_; }
  // The runs of row y, west to east, neither overlapping nor adjoining; none outside.
  std::vector<ColumnRun> Row(int y) const;
  // The same without a copy, valid as long as the coverage: for walking every tile row by
  // row without ever holding them.
  std::span<const ColumnRun> Runs(int y) const;
  // Runs over all rows: what the coverage holds (8 bytes each, plus 8 per row).
  long long RunCount() const { return (long long)runs_.size(); }
  bool Contains(const Tile& t) const;
  // Every tile of the shape / those of it inside range.
  long long Count() const { return count_; }
  long long CountIn(const TileRange& range) const;
  // The tiles of range (rows MinY..MaxY) that the shape holds, column by column.
  long long CountInColumns(int minX, int maxX, int row) const;

private:
  int zoom_ = 0;
  int minRow_ = 0, maxRow_ = -1;
  int base_ = 0;                     // the first row looked at
  std::vector<long long> rowStart_;  // row y: runs_[rowStart_[y - base_] .. rowStart_[y - base_ + 1])
  std::vector<ColumnRun> runs_;
  long long count_ = 0;
};

}  // namespace quorvane
