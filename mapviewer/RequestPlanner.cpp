/*
 * Turns the view into an ordered list of tile requests. It keeps the tiles of the view and of a
 * one-tile ring around it that the cache lacks or holds only an old failure for. It sorts them
 * ring first, then by squared distance from the view's centre, and drops wrapped duplicates.
 */
#include "RequestPlanner.h"

#include <algorithm>
#include <unordered_set>

namespace quorvane {

bool WorthRequesting(const TileCache::Entry* e, int64_t nowMs) {
  // A loaded entry, or a failure younger than kRetryFailedMs, is not asked for again.
  return !e || (e->Status == LoadStatus::Failed && nowMs - e->StampMs > kRetryFailedMs);
}

std::vector<TileId> PlanRequests(const ViewGeometry& view, const ShownTiles& shown,
                                 const TileCache& cache, int64_t nowMs) {
  if (shown.StatesOnly) return {};
  struct Want {
    int Ring;
    double Distance;
    TileId Id;
  };
  std::vector<Want> wants;
  const QPointF centre(view.Size().width() / 2.0, view.Size().height() / 2.0);
  const TileRange inner = shown.Visible(view);
  ForEachTile(shown.Visible(view, 1), [&](int x, int y) {
    // The id's column is wrapped so the copies of the world share one cache entry; x stays
    // unwrapped for placing on screen.
    const TileId id{shown.Source, {shown.Zoom, WrapColumn(x, shown.Zoom), y}};
    if (!WorthRequesting(cache.Peek(id), nowMs)) return;
    const bool in = x >= inner.MinX && x <= inner.MaxX && y >= inner.MinY && y <= inner.MaxY;
    const QPointF c = view.TileRect({shown.Zoom, x, y}).center() - centre;
    // Squared distance is enough for ordering.
    wants.push_back({in ? 0 : 1, c.x() * c.x() + c.y() * c.y(), id});
  });
  std::sort(wants.begin(), wants.end(), [](const Want& a, const Want& b) {
    return a.Ring != b.Ring ? a.Ring < b.Ring : a.Distance < b.Distance;
  });
  // A tile on screen in two copies of the world is asked for once, for the nearer.
  std::vector<TileId> ids;
  ids.reserve(wants.size());
  std::unordered_set<TileId, TileIdHash> asked;
  // Sorted first, so the copy kept is the nearest.
  for (const Want& w : wants)
    if (asked.insert(w.Id).second) ids.push_back(w.Id);
  return ids;
}

}  // namespace quorvane
