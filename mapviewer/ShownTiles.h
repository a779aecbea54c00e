#pragma once
#include "TileId.h"
#include "ViewGeometry.h"
#include "tiles/TileRange.h"

#include <optional>

namespace quorvane {

struct ProjectTiles;

// Which tiles the view shows of its source: the one decision the request planner and the
// frame builder share, so that what is asked for is what gets drawn.
struct ShownTiles {
  uint32_t Source = kServiceSource;
  int Zoom = 0;                     // of the tiles drawn
  std::optional<TileRange> Within;  // a project's tiles at that zoom; none: the whole world
  int LowestStandIn = 0;            // the lowest zoom a stand-in picture may come from
  // Too many project tiles on screen to show them: their states only, nothing loaded.
  bool StatesOnly = false;

  // The tiles of the view (margin tiles more on each side), within the project's.
  TileRange Visible(const ViewGeometry& view, int margin = 0) const;
};

// Project tiles on screen above which the states are shown instead of pictures.
inline constexpr long long kOverviewTileLimit = 4096;

// The service's map, or (project not null) an opened project's tiles.
ShownTiles TilesShown(const ViewGeometry& view, const ProjectTiles* project);

// Calls fn(x, y) for every tile of the range.
template <typename Fn>
void ForEachTile(const TileRange& r, Fn&& fn) {
  if (r.Count() == 0) return;
  for (int x = r.MinX; x <= r.MaxX; ++x)
    for (int y = r.MinY; y <= r.MaxY; ++y) fn(x, y);
}

}  // namespace quorvane
