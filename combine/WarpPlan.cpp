/*
 * Turns a request's levels and resampling, plus projects of another grid, into a WarpPlan, and
 * then into the Web Mercator views and WarpSource the writers use. PlanWarp measures each
 * project's cell at the middle of its part to choose a Web Mercator zoom. It refuses a part across
 * the antimeridian and levels that cannot be made, and it peeks at one tile for the output format.
 * MakeWarpViews must get the same top, lower and range as PlanWarp, since it reads FeedZooms and
 * Ranges by position.
 */
#include "combine/WarpPlan.h"

#include "combine/CombineTexts.h"
#include "combine/TileDatabase.h"
#include "combine/TileStrip.h"
#include "grid/GridProjection.h"
#include "project/TileState.h"
#include "warp/WarpLevels.h"

#include <algorithm>

namespace quorvane {

Result<WarpPlan> PlanWarp(const WarpChoice& choice, const CombineProject& top,
                          const std::vector<CombineProject>& lower, const TileRange& range,
                          int sourceSide, const std::string& blankBytes,
                          const std::atomic<bool>* cancel) {
  const TileMatrixSet& grid = top.Grid;
  const std::string label = GridLabel(grid);
  // GridProjection::Make can fail for the grid's CRS; its error becomes the plan's.
  Result<std::unique_ptr<GridProjection>> made = GridProjection::Make(grid.Crs);
  if (!made) return made.error();
  const GridProjection& projection = **made;
  // The Web Mercator zoom of a project's cell at the middle of its part.
  const auto zoomOf = [&](const CombineProject& p, const TileRange& part) -> std::optional<int> {
    const std::optional<LonLatPoint> middle = MiddleOf(projection, p.Grid, p.Zoom(), part);
    if (!middle) return std::nullopt;
    return WebMercatorZoomFor(projection, p.Grid, p.Zoom(), *middle);
  };
  const std::optional<int> natural = zoomOf(top, range);
  if (!natural) return Problem{texts::NotInWebMercator(label)};
  // Web Mercator's columns do not wrap: such a part would be a band around the world.
  if (const std::optional<DegreeBounds> b = DegreeBoundsOf(projection, grid, top.Zoom(), range);
      b && b->CrossesAntimeridian())
    return Problem{texts::AcrossAntimeridian(label)};
  WarpPlan plan;
  plan.Method = choice.Method.value_or(kDefaultResampling);
  plan.SourceSide = sourceSide;
  // Levels->second is the highest level asked; without Levels the top project's natural zoom is
  // used.
  plan.TopZoom = choice.Levels ? choice.Levels->second : *natural;
  // Example: natural 15 and kMostLevelsCoarser 4 accept TopZoom 11 and refuse 10, naming 11 as the
  // coarsest allowed.
  if (plan.TopZoom < *natural - kMostLevelsCoarser)
    return Problem{texts::TopTooCoarse(plan.TopZoom, *natural - kMostLevelsCoarser)};
  plan.Ranges.push_back(WebMercatorRangeOf(projection, grid, top.Zoom(), range, plan.TopZoom));
  if (plan.Ranges.front().Count() == 0) return Problem{texts::NotInWebMercator(label)};
  plan.FeedZooms.push_back(plan.TopZoom);
  // Each lower project makes its own zoom when no finer project does and it is written.
  const int asked = choice.Levels ? choice.Levels->first : choice.MinZoom.value_or(-1);
  int lowest = plan.TopZoom;
  for (const CombineProject& p : lower) {
    std::optional<int> z = zoomOf(p, p.Range());
    // A lower zoom is dropped when it is not strictly coarser than the last one kept (a finer
    // project already makes that level) or when it is below the level asked. Example: top 14,
    // lower zooms 12, 12, 10, asked 11: feeds 14, 12, -1, -1.
    if (z && (*z >= lowest || *z < asked)) z.reset();
    // The empty range stays in place for a feed without a level, so Ranges keeps the same
    // positions as FeedZooms.
    TileRange r{0, -1, 0, -1};
    if (z) r = WebMercatorRangeOf(projection, p.Grid, p.Zoom(), p.Range(), *z);
    if (r.Count() == 0) z.reset();
    plan.FeedZooms.push_back(z.value_or(-1));
    plan.Ranges.push_back(z ? r : TileRange{0, -1, 0, -1});
    if (z) lowest = *z;
  }
  // Example: nothing asked and zooms kept 14 and 12 give BottomZoom 12.
  plan.BottomZoom = asked >= 0 ? asked : lowest;
  if (plan.BottomZoom > plan.TopZoom) return Problem{texts::MinZoomAboveTop(plan.TopZoom)};
  // Only the top project's tiles decide the format of every level.
  plan.Format = PeekTileFormat(top, range, blankBytes, cancel);
  return plan;
}

std::unique_ptr<WarpViews> MakeWarpViews(const WarpPlan& plan, const CombineProject& top,
                                         const std::vector<CombineProject>& lower,
                                         const TileRange& range) {
  auto views = std::make_unique<WarpViews>();
  // The project's names and source (its attribution) stay; its level, tiles and grid are
  // Web Mercator's; no shape (the warp looks at the real project's).
  const auto view = [](const CombineProject& p, int zoom, const TileRange& r) {
    CombineProject v = p;
    v.Grid = TileMatrixSet{};
    v.Coverage = nullptr;
    v.Info.Zoom = zoom;
    v.Info.Range = r;
    return v;
  };
  views->Top = view(top, plan.TopZoom, plan.Ranges.front());
  // Reserved first: the feeds point into it.
  views->Lower.reserve(lower.size());
  // The top feed keeps range, the part combined in its own level; lower feeds below take their
  // project's whole Range().
  views->Source.Feeds.push_back(WarpFeed{&top, range, plan.TopZoom});
  for (size_t i = 0; i < lower.size(); ++i) {
    // Index 0 of FeedZooms and Ranges is the top project, so lower project i sits at i + 1; a -1
    // skips it, leaving Lower and Feeds shorter than lower.
    const int z = plan.FeedZooms.at(i + 1);
    if (z < 0) continue;
    views->Lower.push_back(view(lower[i], z, plan.Ranges.at(i + 1)));
    views->Source.Feeds.push_back(WarpFeed{&lower[i], lower[i].Range(), z});
  }
  views->Source.Method = plan.Method;
  views->Source.TopZoom = plan.TopZoom;
  views->Source.BottomZoom = plan.BottomZoom;
  views->Source.Format = plan.Format;
  views->Source.SourceSide = plan.SourceSide;
  return views;
}

std::string WarpLine(const WarpPlan& plan) {
  return texts::WarpLevelsLine(plan.BottomZoom, plan.TopZoom, ResamplingName(plan.Method));
}

std::string PeekTileFormat(const CombineProject& project, const TileRange& r,
                           const std::string& blankBytes, const std::atomic<bool>* cancel) {
  std::string bytes;
  long long places = 0;
  for (long long y = r.MaxY; y >= r.MinY; --y)
    for (long long x = r.MinX; x <= r.MaxX; ++x) {
      // Gives up with "jpg" after kProbePlaces places or on cancel, as when nothing is found;
      // unlike ProbeTileSide, files are not counted.
      if (++places > kProbePlaces || (cancel && cancel->load(std::memory_order_relaxed)))
        return "jpg";
      if (!project.Inside(x, y)) continue;
      // Only a tile classified Stored decides; IsPng of its bytes picks "png", any other picture
      // "jpg".
      if (ClassifyTile(project.TilePath(int(x), int(y)), blankBytes, &bytes) == TileState::Stored)
        return IsPng(bytes) ? "png" : "jpg";
    }
  return "jpg";
}

}  // namespace quorvane
