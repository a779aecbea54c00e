#pragma once
#include "combine/Writers.h"
#include "tiles/TileRange.h"

#include <functional>
#include <string>

class QThreadPool;

namespace quorvane {

// What warping one level came to.
struct WarpedLevel {
  bool Stopped = false;
  bool PutFailed = false;  // put said no
  std::string Failure;     // the warp's own failure, for the user
  long long Unreadable = 0;
};

// The Web Mercator tiles of range at zoom warped from feed's project (job.Warp's resampling),
// in square blocks of tiles: each block's source tiles are read (ClassifyTile: blank,
// missing, damaged and outside-the-shape places show nothing; damaged ones are counted) and
// decoded once, kept while the next block needs them, and the block's tiles warped in
// parallel on pool (a GridWarper for each thread at a time), then handed to put in order.
// A tile with any clear pixel is a PNG with alpha, a full one in the projects' own format;
// one that shows nothing is left out. Memory holds one block, whatever the project's size;
// the stop is looked at before each tile. placesDone is told of each block's places.
WarpedLevel WarpLevel(const WriteJob& job, const WarpFeed& feed, int zoom, const TileRange& range,
                      QThreadPool& pool,
                      const std::function<bool(long long x, long long y, const std::string&)>& put,
                      const std::function<void(long long places)>& placesDone);

}  // namespace quorvane
