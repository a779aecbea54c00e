#pragma once
#include "platform/Result.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"
#include "warp/Pixels.h"
#include "warp/Resampling.h"
#include "warp/WarpLevels.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvane {

// A decoded tile of a grid's level; null where the level has no picture (missing, blank,
// outside a project's shape, unreadable): the warp leaves such places transparent.
using SourcePicture = std::shared_ptr<const PixelBuffer>;
// The picture in bytes (JPEG or PNG) as a tile of the level, or null when it is none of
// the level's tile size.
SourcePicture DecodeSourceTile(const TileMatrixSet& grid, int level, const std::string& bytes);

// The tiles a warp reads come from the caller, one at a time (x, y: rows from the south).
using SourceTileAt = std::function<SourcePicture(long long x, long long y)>;

struct WarpOutcome {
  bool Any = false;   // some pixel shows something
  bool Full = false;  // every pixel is opaque: no need of a format with alpha
};

// Warps tiles of a grid into other pictures (Web Mercator tiles, degree boxes) through
// GDAL's transformer and warp kernels. One object is used by one thread at a time; make
// one per thread.
class GridWarper {
public:
  // Refused, for the user, when GDAL cannot use the grid's system.
  static Result<std::unique_ptr<GridWarper>> Make(const TileMatrixSet& grid);
  ~GridWarper();
  GridWarper(const GridWarper&) = delete;
  GridWarper& operator=(const GridWarper&) = delete;

  const TileMatrixSet& Grid() const;
  // The places of level the target needs, with a tile's margin for the kernel, within the
  // level's matrix; an empty range (Count() 0) when the target lies beyond the grid.
  TileRange SourceRange(int level, const WarpTarget& target) const;
  // The target warped from the tiles of level under it (SourceRange; at most
  // kMostSourceTiles of them, or a Problem); pixels no picture covers are transparent
  // (white, alpha 0). out is resized to the target's size.
  Result<WarpOutcome> Warp(int level, const WarpTarget& target, Resampling resampling,
                           const SourceTileAt& tileAt, PixelBuffer& out);

  // A warp reads no more tiles than this (a target far coarser than the level wants a
  // coarser level).
  static constexpr long long kMostSourceTiles = 1024;

private:
  GridWarper() = default;
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace quorvane
