#include "FrameBuilder.h"

#include "ProjectState.h"
#include "TileProviders.h"

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// Only these two statuses carry an image; any other is drawn as a fill.
bool HasPicture(const TileCache::Entry* e) {
  return e && (e->Status == LoadStatus::Picture || e->Status == LoadStatus::Blank);
}

}  // namespace

bool FrameBuilder::AddStandIn(std::vector<SceneFrame::Picture>& into, const TileId& id,
                              const QRectF& target, int lowestZoom) {
  const Tile& t = id.Tile;
  // Parents from one to sixteen zooms up are tried, never below lowestZoom or zero; the nearest
  // one with a picture is used.
  for (int k = 1; t.Zoom - k >= std::max(0, lowestZoom) && k <= 16; ++k) {
    const TileId a{id.Source, {t.Zoom - k, t.X >> k, t.Y >> k}};
    const TileCache::Entry* e = cache_.Find(a);
    if (!HasPicture(e)) continue;
    const int n = 1 << k;
    const double w = e->Image.width() / double(n), h = e->Image.height() / double(n);
    // The parent is split into n×n cells. Tile y counts upwards while image rows count down, hence
    // the flip. For k=1 and tile (5,3), the parent is (2,1), col = 1, row = 1 − (3 − 2) = 0: the
    // top right quarter.
    const int col = t.X - (a.Tile.X << k), row = (n - 1) - (t.Y - (a.Tile.Y << k));
    into.push_back({e->Image, QRectF(col * w, row * h, w, h), target});
    return true;
  }
  return false;
}

void FrameBuilder::AddTile(SceneFrame& f, const TileId& id, const QRectF& target, int lowestZoom) {
  const TileCache::Entry* e = cache_.Find(id);
  if (HasPicture(e)) {
    f.Images.push_back({e->Image, QRectF(e->Image.rect()), target});
    return;
  }
  // A warped tile with nothing under it leaves the background.
  if (e && e->Status == LoadStatus::Clear) return;
  // A cached entry without a picture shows its status and is not counted as loading.
  if (e) {
    f.Fills.push_back({target, e->Status, false});
    return;
  }
  ++f.Loading;
  if (!AddStandIn(f.Images, id, target, lowestZoom))
    f.Fills.push_back({target, LoadStatus::Missing, true});
}

void FrameBuilder::AddOverlay(SceneFrame& f, const ShownTiles& shown) {
  if (shown.StatesOnly) return;
  ForEachTile(shown.Visible(view_), [&](int x, int y) {
    const QRectF target = view_.TileRect({shown.Zoom, x, y});
    const TileId id{shown.Source, {shown.Zoom, WrapColumn(x, shown.Zoom), y}};
    const TileCache::Entry* e = cache_.Find(id);
    // An uncached overlay tile counts as loading but gets no fill, so the tiles under it stay
    // visible.
    if (HasPicture(e)) f.Overlay.push_back({e->Image, QRectF(e->Image.rect()), target});
    if (e) return;
    ++f.Loading;
    AddStandIn(f.Overlay, id, target, shown.LowestStandIn);
  });
}

void FrameBuilder::AddStates(SceneFrame& f, const ProjectTiles& project, bool opaque) {
  const auto ov = project.State->Overview();
  if (ov->Levels.empty()) return;
  const int p = project.Zoom;
  const TileRange& range = project.Range;
  // Example: with the view two zooms below the project, a project tile is kTilePixels/4 screen
  // pixels wide.
  const double tile = std::ldexp(double(kTilePixels), view_.Zoom() - p);  // screen pixels
  // The coarsest level whose pixels are still no smaller than a screen pixel.
  size_t level = 0;
  // Levels are walked in order, moving on while the current level's pixel is under one screen
  // pixel on both sides; the last level is used even if still smaller.
  while (level + 1 < ov->Levels.size() &&
         ov->Levels[level].TilesPerPixelX * tile < 1 && ov->Levels[level].TilesPerPixelY * tile < 1)
    ++level;
  const StateOverview::Level& l = ov->Levels[level];
  const double pw = l.TilesPerPixelX * tile, ph = l.TilesPerPixelY * tile;
  // The overview's first image row is the range's top row, which is MaxY because y counts upwards.
  const QPointF origin = view_.TileRect({p, range.MinX, range.MaxY}).topLeft();
  const QRectF whole(origin, QSizeF(l.Image.width() * pw, l.Image.height() * ph));
  // The overview's extent clipped to the widget and to the range; when nothing is left, the frame
  // gets no states.
  const QRectF shown = whole.intersected(QRectF(QPointF(0, 0), QSizeF(view_.Size())))
                           .intersected(view_.RangeRect(p, range));
  if (shown.isEmpty()) return;
  f.States = l.Image;
  // Screen offsets divided by the size of one overview pixel give the source rectangle in image
  // pixels.
  f.StatesSource = QRectF((shown.left() - origin.x()) / pw, (shown.top() - origin.y()) / ph,
                          shown.width() / pw, shown.height() / ph);
  f.StatesTarget = shown;
  f.StatesOpaque = opaque;
}

void FrameBuilder::AddAges(SceneFrame& f, const ProjectTiles& project, const AgeSnapshot& ages,
                           long long now) {
  const int p = project.Zoom;
  const TileRange& r = project.Range;
  // The visible tiles, clipped to the project's range.
  TileRange v = view_.VisibleTiles(p);
  v.MinX = std::max(v.MinX, r.MinX);
  v.MaxX = std::min(v.MaxX, r.MaxX);
  v.MinY = std::max(v.MinY, r.MinY);
  v.MaxY = std::min(v.MaxY, r.MaxY);
  ForEachTile(v, [&](int x, int y) {
    const KnownAge* known = ages.Find(x, y);
    // A tile gone since its facts were written has no age; nor one off a shape.
    if (!known || project.State->Outside(x, y) || project.State->StateOf(x, y) == TileState::Missing) return;
    // A tile whose age gives no class gets no mark.
    if (const auto age = AgeOf(known->Fetched, now)) f.AgeMarks.push_back({view_.TileRect({p, x, y}), *age});
  });
}

SceneFrame FrameBuilder::Build(const ShownTiles& shown, const ProjectTiles* project,
                               const FrameOverlays& overlays) {
  SceneFrame f;
  if (project) {
    const QRectF rect = view_.RangeRect(project->Zoom, project->Range);
    f.Outline = rect;
    f.Clip = rect;
  }
  // StatesOnly needs a project: it is dereferenced unchecked.
  if (shown.StatesOnly) {
    AddStates(f, *project, true);
  } else {
    // Tile by tile marks where the project's own tiles are drawn; over scaled-down ones,
    // the states as a picture.
    // A range too large for per-tile states shows its overview's blocks instead.
    const bool marks = project && overlays.StateLayer && shown.Zoom == project->Zoom &&
                       project->State->HasTileStates();
    ForEachTile(shown.Visible(view_), [&](int x, int y) {
      const QRectF target = view_.TileRect({shown.Zoom, x, y});
      // Off a shaped project's shape there is nothing to load and nothing missing.
      if (project && shown.Zoom == project->Zoom && project->State->Outside(x, y)) {
        f.Fills.push_back({target, LoadStatus::Missing, false, true});
        return;
      }
      // The column is wrapped so that a copy of the world reads the same cached tile, while the
      // target keeps the unwrapped x.
      AddTile(f, {shown.Source, {shown.Zoom, WrapColumn(x, shown.Zoom), y}}, target, shown.LowestStandIn);
      if (marks) f.Marks.push_back({target, project->State->StateOf(x, y)});
    });
    // When there are no per-tile marks (another zoom, or no per-tile states), the overview is
    // drawn as a picture that is not opaque.
    if (project && overlays.StateLayer && !marks) AddStates(f, *project, false);
    if (project && overlays.Ages) AddAges(f, *project, *overlays.Ages, overlays.Now);
  }
  const auto onScreen = [&](const QRectF& n) {
    return QRectF(view_.ScreenOf(n.topLeft()), view_.ScreenOf(n.bottomRight()));
  };
  // Each corner is mapped through ScreenOf.
  if (overlays.Pick) f.Pick = onScreen(*overlays.Pick);
  if (overlays.PickTiles) f.PickTiles = onScreen(*overlays.PickTiles);
  for (const QPolygonF& ring : overlays.Area) {
    QPolygonF screen;
    screen.reserve(ring.size());
    for (const QPointF& p : ring) screen << view_.ScreenOf(p);
    f.Area.push_back(std::move(screen));
  }
  for (const QPointF& p : overlays.Draft) f.Draft << view_.ScreenOf(p);
  return f;
}

}  // namespace quorvane
