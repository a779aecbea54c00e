#include "ShownTiles.h"

#include "TileProviders.h"

#include <algorithm>

namespace quorvane {

namespace {

TileRange Intersect(const TileRange& a, const TileRange& b) {
  TileRange r;
  r.MinX = std::max(a.MinX, b.MinX);
  r.MaxX = std::min(a.MaxX, b.MaxX);
  r.MinY = std::max(a.MinY, b.MinY);
  r.MaxY = std::min(a.MaxY, b.MaxY);
  return r;
}

// The tiles of a zoom d levels lower that cover the range (rows may be negative: the
// shift rounds towards the south, as the grid does).
TileRange Coarser(const TileRange& r, int d) {
  return {r.MinX >> d, r.MaxX >> d, r.MinY >> d, r.MaxY >> d};
}

// How many map levels below the view a stand-in picture may come from.
constexpr int kMapStandInDepth = 12;

}  // namespace

TileRange ShownTiles::Visible(const ViewGeometry& view, int margin) const {
  const TileRange r = view.VisibleTiles(Zoom, margin);
  return Within ? Intersect(r, *Within) : r;
}

ShownTiles TilesShown(const ViewGeometry& view, const ProjectTiles* project) {
  const int v = view.Zoom();
  ShownTiles s;
  if (!project) {
    s.Zoom = v;
    s.LowestStandIn = v - kMapStandInDepth;
    return s;
  }
  const int p = project->Zoom;
  s.Source = project->Source;
  s.LowestStandIn = std::max(1, p - ProjectProvider::kMaxCompositeDepth);
  if (v >= p) {
    s.Zoom = p;
    s.Within = project->Range;
    return s;
  }
  s.Zoom = v;
  s.Within = Coarser(project->Range, p - v);
  s.StatesOnly = p - v > ProjectProvider::kMaxCompositeDepth ||
                 Intersect(view.VisibleTiles(p), project->Range).Count() > kOverviewTileLimit;
  return s;
}

}  // namespace quorvane
