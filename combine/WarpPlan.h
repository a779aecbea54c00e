#pragma once
#include "combine/CombineProject.h"
#include "combine/Writers.h"
#include "platform/Result.h"
#include "tiles/TileRange.h"
#include "warp/Resampling.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// The highest level asked may be this many levels coarser than the project's own at most:
// beyond, one Web Mercator tile would need more source tiles than a warp reads.
inline constexpr int kMostLevelsCoarser = 4;
// Levels of Web Mercator a tile set can name.
inline constexpr int kHighestWarpLevel = 30;

// How projects of another grid become Web Mercator tiles, decided before a tile is read.
struct WarpPlan {
  int TopZoom = 0, BottomZoom = 0;  // the Web Mercator levels written
  Resampling Method = kDefaultResampling;
  // The level each project makes: the top project's first, then each lower one's in order
  // (-1: none, a finer project makes that level or it is outside the levels written).
  std::vector<int> FeedZooms;
  // The Web Mercator tiles covering each project's part: the top one's first, then each
  // lower one's (empty where it makes no level).
  std::vector<TileRange> Ranges;
  std::string Format;  // "jpg" or "png": the projects' own tiles
  int SourceSide = 256;
};

// The request's levels and resampling as given (nothing: the defaults).
struct WarpChoice {
  std::optional<std::pair<int, int>> Levels;  // lowest, highest
  std::optional<Resampling> Method;
  std::optional<int> MinZoom;
};

// The plan for projects of another grid (top, then lower ones zoom downwards) whose part
// range of top is combined: the highest level is the Web Mercator zoom whose cell is the
// nearest at or finer than the top project's at the middle of its part, or the one asked;
// each lower project makes the zoom of its own cell; the lowest is the one asked, else the
// lowest project's zoom. Refused, for the user, when the levels asked cannot be made.
Result<WarpPlan> PlanWarp(const WarpChoice& choice, const CombineProject& top,
                          const std::vector<CombineProject>& lower, const TileRange& range,
                          int sourceSide, const std::string& blankBytes,
                          const std::atomic<bool>* cancel);

// The projects as the writers see a warp: Web Mercator views (the levels and tiles the plan
// gives) and the source they are warped from, pointing into top and lower, which must
// outlive it.
struct WarpViews {
  CombineProject Top;
  std::vector<CombineProject> Lower;
  WarpSource Source;
};
std::unique_ptr<WarpViews> MakeWarpViews(const WarpPlan& plan, const CombineProject& top,
                                         const std::vector<CombineProject>& lower,
                                         const TileRange& range);

// "levels 11-13, resampling bilinear": what a warped combine says it did.
std::string WarpLine(const WarpPlan& plan);

// "jpg" or "png": the first picture among the project's tiles of range, from the north-west
// (a bounded look); "jpg" when none is found.
std::string PeekTileFormat(const CombineProject& project, const TileRange& range,
                           const std::string& blankBytes, const std::atomic<bool>* cancel);

}  // namespace quorvane
