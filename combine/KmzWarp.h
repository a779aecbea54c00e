#pragma once
#include "combine/CombineProject.h"
#include "platform/Result.h"
#include "tiles/TileRange.h"
#include "warp/GridWarper.h"
#include "warp/Pixels.h"
#include "warp/Resampling.h"
#include "warp/WarpLevels.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// KMZ overlays of a project of another grid: pictures whose pixels lie evenly in longitude
// and latitude over their LatLonBox, warped through GDAL.
namespace quorvane {

// A picture that fills a box in degrees, evenly in longitude and latitude.
struct DegreePicture {
  Pixels Picture;
  int Width = 0, Height = 0;
  double West = 0, South = 0, East = 0, North = 0;
};

// The target (in degrees) warped from pictures that each fill their own box (the four
// children of a parent overlay, the tiles of a Garmin piece) through GDAL's warper; pixels
// none of them covers are transparent white.
Result<WarpOutcome> WarpDegreePictures(const std::vector<DegreePicture>& from,
                                       const WarpTarget& target, Resampling resampling,
                                       PixelBuffer& out);

// Degree boxes warped from the tiles of a project of another grid, at its level and
// within range, a batch of boxes at a time on a pool of threads. The tiles a batch needs
// are decoded once for the batch, so memory follows the batch, not the project.
class ProjectWarp {
public:
  static Result<std::unique_ptr<ProjectWarp>> Make(const CombineProject& project,
                                                   const TileRange& range,
                                                   const std::string& blankBytes,
                                                   Resampling resampling);
  ~ProjectWarp();

  // Called on the pool's threads, once per target of the batch that shows anything.
  using Done = std::function<void(size_t index, PixelBuffer& picture, const WarpOutcome&)>;
  // Each target of the batch; false (nothing failed) when stop became true first.
  Result<bool> Warp(const std::vector<WarpTarget>& batch, const std::atomic<bool>& stop,
                    const Done& done);
  // The tiles of the source range a batch of targets needs.
  TileRange SourceRangeOf(const std::vector<WarpTarget>& batch) const;
  // The side of the project's tiles in pixels.
  int TileSide() const;
  // Tile files no picture came from, each counted once.
  long long Unreadable() const;

private:
  ProjectWarp() = default;
  struct State;
  std::unique_ptr<State> s_;
};

// One level of a super-overlay: every Web Mercator tile of zoom within tiles (rows from the
// south) warped into its degree box from the project's tiles, blocks of tiles at a time;
// encode runs on the pool's threads for each tile that shows anything, put on the caller's
// for every tile (bytes "" where nothing shows: progress). put's false fails the level with
// an empty message (the caller knows why). False when stop became true first.
Result<bool> WarpOverlayLevel(
    ProjectWarp& warp, int zoom, const TileRange& tiles, const std::atomic<bool>& stop,
    const std::function<std::string(PixelBuffer&, const WarpOutcome&)>& encode,
    const std::function<bool(long long x, long long y, const std::string& bytes)>& put);

}  // namespace quorvane
