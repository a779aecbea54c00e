#pragma once
#include "SourceTileCache.h"
#include "TileProviders.h"
#include "grid/GridProjection.h"
#include "tiles/TileMatrixSet.h"
#include "warp/GridWarper.h"

#include <memory>
#include <optional>

namespace quorvane {

// Where the tiles of another grid that a warp reads come from; one object per loader thread.
class GridTileReader {
public:
  virtual ~GridTileReader() = default;
  // The tile (rows from the south) of the level, within the level's matrix.
  virtual SourceRead Read(int level, long long x, long long y) = 0;
  // The tiles of the level that may hold a picture; nothing: any tile of the level.
  virtual std::optional<TileRange> Holds(int level) const = 0;
};

// A project's tile folder: its one level, read through ClassifyTile (a blank, missing,
// empty or damaged file and a tile off its shape give no picture), what was found recorded
// in the project's states.
class ProjectGridReader : public GridTileReader {
public:
  ProjectGridReader(std::shared_ptr<const ProjectTiles> project, TileMatrixSet grid);
  SourceRead Read(int level, long long x, long long y) override;
  std::optional<TileRange> Holds(int level) const override;

private:
  const std::shared_ptr<const ProjectTiles> project_;
  const TileMatrixSet grid_;
};

// A tile source of another grid, asked over HTTP at its address in the grid (a 404 is a
// place without a picture).
class SourceGridReader : public GridTileReader {
public:
  explicit SourceGridReader(std::unique_ptr<SourceFetcher> fetcher);
  SourceRead Read(int level, long long x, long long y) override;
  std::optional<TileRange> Holds(int) const override { return std::nullopt; }

private:
  const std::unique_ptr<SourceFetcher> fetcher_;
};

// A cache of a grid's tiles for a loader's threads, within the given budgets.
std::shared_ptr<SourceTileCache> MakeSourceTileCache(const TileMatrixSet& grid, size_t decodedBytes,
                                                     size_t encodedBytes);

// The levels of a grid a view may be drawn from.
struct WarpLevels {
  int First = 0, Last = 0;
};
// A source's levels within its lowest and highest zoom (which a source of another grid
// counts in levels).
WarpLevels SourceWarpLevels(const TileSource& source);

// The level a Web Mercator tile of the view (rows from the south) is warped from: the
// coarsest at or finer than the tile's zoom at the tile's middle, kept within levels.
int WarpLevelFor(const GridProjection& projection, const TileMatrixSet& grid, const Tile& viewTile,
                 WarpLevels levels);

// Web Mercator tiles of the view warped from tiles of another grid through GDAL (bilinear),
// with a warper of the thread's own. A tile whose warp would read more than
// kMostSourceTiles tiles of its level (zoomed far out) or that has no picture under it
// comes back Clear: nothing drawn, nothing read. The decoded source tiles are shared
// through cache with the loader's other threads.
class WarpedProvider : public TileProvider {
public:
  WarpedProvider(TileMatrixSet grid, WarpLevels levels, std::shared_ptr<SourceTileCache> cache,
                 std::unique_ptr<GridTileReader> reader);
  ~WarpedProvider() override;
  LoadResult Load(const TileId& id) override;

  // A few dozen: a view tile's warp stays a few milliseconds and a few megabytes.
  static constexpr long long kMostSourceTiles = 64;
  static constexpr Resampling kViewResampling = Resampling::Bilinear;

private:
  const TileMatrixSet grid_;
  const WarpLevels levels_;
  const std::shared_ptr<SourceTileCache> cache_;
  const std::unique_ptr<GridTileReader> reader_;
  std::unique_ptr<GridWarper> warper_;  // made on the loader's thread, at the first load
  std::unique_ptr<GridProjection> projection_;
  std::string problem_;  // why the grid cannot be warped
};

// A warped picture as the map draws it: opaque RGB32 when full, else premultiplied ARGB.
QImage WarpedImage(PixelBuffer& pixels, bool full);

}  // namespace quorvane
