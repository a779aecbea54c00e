#include "FrameBuilder.h"

#include "ProjectState.h"
#include "TileProviders.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

bool HasPicture(const TileCache::Entry* e) {
  return e && (e->status == LoadStatus::Picture || e->status == LoadStatus::Blank);
}

}  // namespace

bool FrameBuilder::AddStandIn(SceneFrame& f, const TileId& id, const QRectF& target,
                              int lowestZoom) {
  const Tile& t = id.Tile;
  for (int k = 1; t.Zoom - k >= std::max(0, lowestZoom) && k <= 16; ++k) {
    const TileId a{id.Source, {t.Zoom - k, t.X >> k, t.Y >> k}};
    const TileCache::Entry* e = cache_.Find(a);
    if (!HasPicture(e)) continue;
    const int n = 1 << k;
    const double w = e->image.width() / double(n), h = e->image.height() / double(n);
    const int col = t.X - (a.Tile.X << k), row = (n - 1) - (t.Y - (a.Tile.Y << k));
    f.images.push_back({e->image, QRectF(col * w, row * h, w, h), target});
    return true;
  }
  return false;
}

void FrameBuilder::AddTile(SceneFrame& f, const TileId& id, const QRectF& target, int lowestZoom) {
  const TileCache::Entry* e = cache_.Find(id);
  if (HasPicture(e)) {
    f.images.push_back({e->image, QRectF(e->image.rect()), target});
    return;
  }
  if (e) {
    f.fills.push_back({target, e->status, false});
    return;
  }
  ++f.loading;
  if (!AddStandIn(f, id, target, lowestZoom)) f.fills.push_back({target, LoadStatus::Missing, true});
}

void FrameBuilder::AddStates(SceneFrame& f, const ProjectTiles& project, bool opaque) {
  const auto ov = project.state->Overview();
  if (ov->levels.empty()) return;
  const int p = project.zoom;
  const TileRange& range = project.range;
  const double tile = std::ldexp(double(kTilePixels), view_.Zoom() - p);  // screen pixels
  // The coarsest level whose pixels are still no smaller than a screen pixel.
  size_t level = 0;
  while (level + 1 < ov->levels.size() &&
         ov->levels[level].tilesPerPixelX * tile < 1 && ov->levels[level].tilesPerPixelY * tile < 1)
    ++level;
  const StateOverview::Level& l = ov->levels[level];
  const double pw = l.tilesPerPixelX * tile, ph = l.tilesPerPixelY * tile;
  const QPointF origin = view_.TileRect({p, range.MinX, range.MaxY}).topLeft();
  const QRectF whole(origin, QSizeF(l.image.width() * pw, l.image.height() * ph));
  const QRectF shown = whole.intersected(QRectF(QPointF(0, 0), QSizeF(view_.Size())))
                           .intersected(view_.RangeRect(p, range));
  if (shown.isEmpty()) return;
  f.states = l.image;
  f.statesSource = QRectF((shown.left() - origin.x()) / pw, (shown.top() - origin.y()) / ph,
                          shown.width() / pw, shown.height() / ph);
  f.statesTarget = shown;
  f.statesOpaque = opaque;
}

SceneFrame FrameBuilder::Build(const ShownTiles& shown, const ProjectTiles* project,
                               const FrameOverlays& overlays) {
  SceneFrame f;
  if (project) {
    const QRectF rect = view_.RangeRect(project->zoom, project->range);
    f.outline = rect;
    f.clip = rect;
  }
  if (shown.statesOnly) {
    AddStates(f, *project, true);
  } else {
    // Tile by tile marks where the project's own tiles are drawn; over scaled-down ones,
    // the states as a picture.
    // A range too large for per-tile states shows its overview's blocks instead.
    const bool marks = project && overlays.stateLayer && shown.zoom == project->zoom &&
                       project->state->HasTileStates();
    ForEachTile(shown.Visible(view_), [&](int x, int y) {
      const QRectF target = view_.TileRect({shown.zoom, x, y});
      AddTile(f, {shown.source, {shown.zoom, WrapColumn(x, shown.zoom), y}}, target, shown.lowestStandIn);
      if (marks) f.marks.push_back({target, project->state->StateOf(x, y)});
    });
    if (project && overlays.stateLayer && !marks) AddStates(f, *project, false);
  }
  const auto onScreen = [&](const QRectF& n) {
    return QRectF(view_.ScreenOf(n.topLeft()), view_.ScreenOf(n.bottomRight()));
  };
  if (overlays.pick) f.pick = onScreen(*overlays.pick);
  if (overlays.pickTiles) f.pickTiles = onScreen(*overlays.pickTiles);
  return f;
}

}  // namespace quorvane
