#pragma once
#include "ShownTiles.h"
#include "TileCache.h"
#include "ViewGeometry.h"

#include <cstdint>
#include <vector>

namespace quorvane {

// A failed load is asked for again after this long.
inline constexpr int64_t kRetryFailedMs = 15000;

// True when the cache holds nothing worth keeping for the tile: no entry, or a failure
// older than kRetryFailedMs.
bool WorthRequesting(const TileCache::Entry* e, int64_t nowMs);

// The view's wish list, most wanted first: the tiles it shows that are worth requesting,
// nearest the centre first, then a ring of one tile around the view. Nothing while only the
// states are shown. What the list leaves out, the request queue drops.
std::vector<TileId> PlanRequests(const ViewGeometry& view, const ShownTiles& shown,
                                 const TileCache& cache, int64_t nowMs);

}  // namespace quorvane
