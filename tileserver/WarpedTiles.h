#pragma once
#include "PictureCache.h"
#include "TileCache.h"
#include "TileStore.h"

#include "area/TileCoverage.h"
#include "warp/GridWarper.h"

#include <functional>
#include <memory>
#include <semaphore>
#include <string>
#include <vector>

namespace quorvane {

namespace tileserver {

// The stored tiles of one level of a grid that is not Web Mercator (a project's).
struct GridTiles {
  TileMatrixSet Grid;
  int Level = 0;
  TileRange Range;                                // rows from the south
  std::shared_ptr<const TileCoverage> Coverage;   // the area's tiles; null: all of Range
  bool Png = false;                               // the tiles are PNG: so are full warped tiles
  // A tile's bytes; null where there is no picture (missing, blank, empty, refused).
  std::function<TileBytes(int x, int y)> Read;
  // What identifies a tile's file as it is now (device, inode, size, time), empty when
  // there is none; settled is false for a file modified a moment ago (it may change again
  // within the same time stamp), which no cache keeps.
  std::function<std::string(int x, int y, bool& settled)> Stamp;
};

// Web Mercator tiles warped on the fly from GridTiles through GDAL's warper (bilinear), for
// web maps. A tile with holes (outside the tiles, a missing or blank one, outside the area)
// is a PNG with alpha, a full one JPEG (PNG for PNG tiles). Answers are cached, keyed by the
// identity of the files under them, so an edited or newly downloaded tile shows at once.
// Any number of threads; each has a warper of its own.
class WarpedTiles {
public:
  // Throws std::runtime_error when GDAL or PROJ cannot use the grid.
  WarpedTiles(GridTiles tiles, size_t cacheBytes);
  ~WarpedTiles();
  WarpedTiles(const WarpedTiles&) = delete;
  WarpedTiles& operator=(const WarpedTiles&) = delete;

  // The zooms with imagery: from the coarsest whose tiles need at most MostSourceTiles()
  // to the one whose cell is the nearest at or finer than the level's, in the middle of
  // the tiles.
  int MinZoom() const { return minZoom_; }
  int MaxZoom() const { return maxZoom_; }
  // The source tiles one warp reads at most: the warper's bound, lowered for large tiles
  // so that one warp's mosaic keeps within kMostSourcePixels.
  long long MostSourceTiles() const { return mostSourceTiles_; }
  static constexpr long long kMostSourcePixels = 32LL << 20;

  // A Web Mercator tile (rows from the south): null Bytes beyond the zooms, where no
  // picture lies, or where the warp would need more than MostSourceTiles() (decided before
  // anything is read). Throws std::runtime_error when GDAL fails.
  WebTile Picture(const Tile& tile);

private:
  GridWarper& ThreadWarper();
  // The files under a source range: their stamps (empty for none), and whether all are settled.
  struct Sources;

  GridTiles tiles_;
  const long long serial_;  // tells a thread's warper of this object from another's
  int minZoom_ = 0, maxZoom_ = 0;
  long long mostSourceTiles_ = GridWarper::kMostSourceTiles;
  std::vector<TileRange> webRanges_;  // per zoom: the Web Mercator tiles over Range
  TileCache answers_;
  PictureCache pictures_;
  // Warps at once: each holds a mosaic of up to kMostSourcePixels.
  std::counting_semaphore<64> warping_;
};

}  // namespace tileserver

}  // namespace quorvane
