#pragma once

// The inclusive tile columns and rows of a job; MinY is the southern row.
struct TileRange {
  int MinX = 0;
  int MaxX = 0;
  int MinY = 0;
  int MaxY = 0;

  long long Count() const { return (long long)(MaxX - MinX + 1) * (MaxY - MinY + 1); }
};
