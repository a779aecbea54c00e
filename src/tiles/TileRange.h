#pragma once

namespace quorvane {

// The inclusive tile columns and rows of a job; MinY is the southern row.
struct TileRange {
  int MinX = 0;
  int MaxX = 0;
  int MinY = 0;
  int MaxY = 0;

  // In 64 bits, and 0 for a reversed range (the grid functions do not clamp, so an odd
  // zoom can give one).
  long long Columns() const { return MaxX < MinX ? 0 : (long long)MaxX - MinX + 1; }
  long long Rows() const { return MaxY < MinY ? 0 : (long long)MaxY - MinY + 1; }
  long long Count() const { return Columns() * Rows(); }
};

}  // namespace quorvane
