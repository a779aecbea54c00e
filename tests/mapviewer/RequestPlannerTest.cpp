#include "RequestPlanner.h"
#include "ShownTiles.h"
#include "TileProviders.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvane;

namespace {

bool Inside(const TileRange& r, const TileId& id) {
  return id.Tile.X >= r.MinX && id.Tile.X <= r.MaxX && id.Tile.Y >= r.MinY && id.Tile.Y <= r.MaxY;
}

// A 600 x 400 view of zoom 6 centred in tile (20, 40): some 3 x 3 tiles and a ring around.
ViewGeometry View() {
  ViewGeometry v;
  v.SetSize({600, 400});
  v.CenterOn(20.5 / 64, (64 - 40 - 0.5) / 64, 6);
  return v;
}

TEST(ViewerRequestPlanner, AsksForTheViewFirstNearestTheCentreThenARing) {
  const ViewGeometry v = View();
  TileCache cache(size_t(64) << 20);
  const int64_t now = 1000000;
  const TileId cached{0, 6, 21, 40}, failedNow{0, 6, 19, 40}, failedLong{0, 6, 20, 41},
      missing{0, 6, 20, 39};
  QImage img(256, 256, QImage::Format_RGB32);
  cache.Insert(cached, {LoadStatus::Picture, img, now});
  cache.Insert(failedNow, {LoadStatus::Failed, {}, now - kRetryFailedMs + 1});
  cache.Insert(failedLong, {LoadStatus::Failed, {}, now - kRetryFailedMs - 1});
  cache.Insert(missing, {LoadStatus::Missing, {}, now - 10 * kRetryFailedMs});

  const ShownTiles shown = TilesShown(v, nullptr);
  const std::vector<TileId> ids = PlanRequests(v, shown, cache, now);
  const TileRange inner = v.VisibleTiles(6), outer = v.VisibleTiles(6, 1);
  ASSERT_GT(inner.Count(), 4);
  ASSERT_EQ(ids.size(), size_t(outer.Count()) - 3);  // all but what the cache holds
  EXPECT_EQ(ids.front(), (TileId{0, 6, 20, 40}));
  for (const TileId& kept : {cached, failedNow, missing})
    EXPECT_EQ(std::count(ids.begin(), ids.end(), kept), 0) << kept.Tile.X << "_" << kept.Tile.Y;
  EXPECT_EQ(std::count(ids.begin(), ids.end(), failedLong), 1);

  // The view's own tiles, then the ring; each nearest the centre first.
  const QPointF centre(300, 200);
  const auto distance = [&](const TileId& id) {
    const QPointF d = v.TileRect(id.Tile).center() - centre;
    return d.x() * d.x() + d.y() * d.y();
  };
  const size_t own = size_t(inner.Count()) - 3;
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(Inside(inner, ids[i]), i < own) << i;
    EXPECT_TRUE(Inside(outer, ids[i])) << i;
    if (i > 0 && i != own) {
      EXPECT_LE(distance(ids[i - 1]), distance(ids[i])) << i;
    }
  }
}

TEST(ViewerRequestPlanner, AProjectIsAskedForWithinItsRangeAndNotWhenOnlyStatesShow) {
  ProjectTiles project;
  project.Source = 3;
  project.Zoom = 8;
  project.Range = {80, 83, 160, 163};  // under tile (20, 40) of zoom 6
  TileCache cache(size_t(64) << 20);
  const struct {
    int zoom;
    long long requests;  // the project's tiles the view and its ring hold
    int drawnZoom;
  } cases[] = {
      {8, 16, 8},  // all 4 x 4 of its own zoom
      {9, 16, 8},  // zoomed in: still the project's own tiles
      {7, 4, 7},   // one level out: 2 x 2 put together
      {6, 1, 6},
  };
  for (const auto& c : cases) {
    ViewGeometry v;
    v.SetSize({1200, 1000});
    v.CenterOn(20.5 / 64, (64 - 40 - 0.5) / 64, c.zoom);
    const ShownTiles shown = TilesShown(v, &project);
    EXPECT_FALSE(shown.StatesOnly) << c.zoom;
    EXPECT_EQ(shown.Zoom, c.drawnZoom) << c.zoom;
    const std::vector<TileId> ids = PlanRequests(v, shown, cache, 0);
    EXPECT_EQ((long long)ids.size(), c.requests) << c.zoom;
    for (const TileId& id : ids) {
      EXPECT_EQ(id.Source, 3u);
      EXPECT_EQ(id.Tile.Zoom, c.drawnZoom);
    }
  }
  // Beyond the depth that is still put together: states only, nothing asked for.
  ViewGeometry far;
  far.CenterOn(0.3, 0.4, project.Zoom - ProjectProvider::kMaxCompositeDepth - 1);
  const ShownTiles shown = TilesShown(far, &project);
  EXPECT_TRUE(shown.StatesOnly);
  EXPECT_TRUE(PlanRequests(far, shown, cache, 0).empty());
}

}  // namespace
