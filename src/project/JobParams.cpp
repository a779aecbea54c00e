/*
 * Turns the main window's typed fields into a PreparedJob. ReadCoordinate parses each coordinate
 * strictly, and PrepareJob checks the folder, coordinates, zoom and project name in turn. It then
 * derives the tile range and its outer edges, either in another grid through AreaTilesInGrid or
 * with Web Mercator's tile arithmetic. RestrictToCoverage finishes both paths by fixing the tile
 * and thread counts from an optional shape coverage.
 */
#include "project/JobParams.h"
#include "platform/Texts.h"

#include "platform/Convert.h"
#include "platform/Paths.h"
#include "project/ProjectShape.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <strings.h>

namespace quorvane {

namespace {

// NaN fails too, since every comparison with it is false. Infinities fail as beyond the limit.
bool OutOf(double v, double limit) { return std::isnan(v) || v > limit || v < -limit; }

}  // namespace

namespace {

bool Blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only blanks from at to the end.
bool BlanksFrom(const std::string& text, size_t at) {
  for (; at < text.size(); ++at)
    if (!Blank(text[at])) return false;
  return true;
}

}  // namespace

std::optional<double> ReadCoordinate(const std::string& text) {
  size_t used = 0;
  const double v = StrToFloatC(text, &used);
  // "100,5" is no 100: a text that is not wholly a number is no coordinate.
  if (used > 0) return BlanksFrom(text, used) ? std::optional<double>(v) : std::nullopt;
  size_t i = 0;
  while (i < text.size() && Blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const char* rest = text.c_str() + i;
  const auto word = [&](const char* w) {
    const size_t n = strlen(w);
    // A word must match regardless of case and be followed only by blanks. For "infinity", the
    // "inf" test fails on the trailing "inity", and the longer word then matches.
    return strncasecmp(rest, w, n) == 0 && BlanksFrom(text, i + n);
  };
  if (word("nan")) return std::numeric_limits<double>::quiet_NaN();
  if (word("inf") || word("infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return std::nullopt;
}

Result<PreparedJob> PrepareJob(const JobFields& f, std::string* savePath, std::shared_ptr<const AreaShape> shape,
                               const TileMatrixSet& grid) {
  // The zoom is read first, so a zoom that is not a whole number throws before the folder is
  // checked or created.
  const int zoom = StrToInt(f.Zoom);

  if (savePath) *savePath = f.Folder;
  if (f.Folder.empty()) return Problem{Tr("JobParams", "請選取儲存圖像的路徑.")};
  if (!CreateDir(f.Folder)) return Problem{QTr("JobParams", "建立目錄 %1 失敗.").arg(QString::fromStdString(f.Folder)).toStdString()};
  PreparedJob job;
  job.SavePath = IncludeTrailingPathDelimiter(f.Folder);
  // This replaces the raw folder text set above with the path now ending in "/".
  if (savePath) *savePath = job.SavePath;

  const auto left = ReadCoordinate(f.Left), right = ReadCoordinate(f.Right),
             top = ReadCoordinate(f.Top), bottom = ReadCoordinate(f.Bottom);
  if (!left || !right || !top || !bottom) return Problem{Tr("JobParams", "經度或維度輸入失敗!")};
  if (OutOf(*left, 180)) return Problem{Tr("JobParams", "左經度範圍 -180 到 180.")};
  if (OutOf(*right, 180)) return Problem{Tr("JobParams", "右經度範圍 -180 到 180.")};
  if (OutOf(*top, 90)) return Problem{Tr("JobParams", "上緯度範圍 -90 到 90.")};
  if (OutOf(*bottom, 90)) return Problem{Tr("JobParams", "下緯度範圍 -90 到 90.")};
  // Equal edges pass. A box across the antimeridian, such as left 170 and right -170, is refused
  // here.
  if (*left > *right) return Problem{Tr("JobParams", "左經度需要比右經度小!")};
  if (*top < *bottom) return Problem{Tr("JobParams", "下緯度應該比上緯度小!")};
  // Beyond the grid's zoom levels the key grows without bound and the range reverses.
  if (!LevelInGrid(grid, zoom)) return Problem{LevelRangeMessage(grid)};
  // The project's files and tile folder stay in the folder chosen.
  if (f.Project.find('/') != std::string::npos || f.Project.find("..") != std::string::npos)
    return Problem{Tr("JobParams", kProjectNameMessage) + f.Project};

  job.Zoom = zoom;
  const int requested = StrToInt(f.Threads);
  if (!grid.IsWebMercator()) {
    job.Grid = grid;
    const AreaBox box{*left, *bottom, *right, *top};
    Result<TilesInGrid> tiles = AreaTilesInGrid(box, shape.get(), grid, zoom);
    if (!tiles) return tiles.error();
    job.Range = tiles->Range;
    // The corner tiles give the outer edges: the lowest column and row give west and south, and
    // the highest give east and north, all in the grid's units.
    const GridBox southWest = grid.TileBox({zoom, job.Range.MinX, job.Range.MinY});
    const GridBox northEast = grid.TileBox({zoom, job.Range.MaxX, job.Range.MaxY});
    job.West = southWest.MinX;
    job.South = southWest.MinY;
    job.East = northEast.MaxX;
    job.North = northEast.MaxY;
    job.Shape = std::move(shape);
    RestrictToCoverage(job, std::move(tiles->Coverage), requested);
    return job;
  }
  TileRange& r = job.Range;
  r.MinX = LongitudeToTileX(*left, zoom);
  r.MaxX = LongitudeToTileX(*right, zoom);
  r.MinY = LatitudeToTileY(*bottom, zoom);
  r.MaxY = LatitudeToTileY(*top, zoom);
  job.West = double(TileXToLongitude(r.MinX, zoom));
  // The east edge of column MaxX is the west edge of the next column, hence MaxX + 1; the north
  // edge of row MaxY is found the same way.
  job.East = double(TileXToLongitude(double(r.MaxX) + 1, zoom));
  job.South = double(TileYToLatitude(r.MinY, zoom));
  job.North = double(TileYToLatitude(double(r.MaxY) + 1, zoom));
  std::shared_ptr<const TileCoverage> coverage;
  if (shape) {
    // If the row check on the shape fails, the job ends with that error before the coverage is
    // built.
    if (Result<void> ok = CheckCoverageRows(*shape, zoom); !ok) return ok.error();
    coverage = std::make_shared<TileCoverage>(*shape, zoom);
  }
  job.Shape = std::move(shape);
  RestrictToCoverage(job, std::move(coverage), requested);
  return job;
}

void RestrictToCoverage(PreparedJob& job, std::shared_ptr<const TileCoverage> coverage, int requestedThreads) {
  job.Coverage = std::move(coverage);
  job.TileCount = job.Coverage ? job.Coverage->CountIn(job.Range) : job.Range.Count();
  // Worked example: 100 threads requested for 10 tiles gives 10, and -3 gives 0; any request is
  // held to 64. Counting in long long keeps a tile count above int's range from being cut before
  // the minimum is taken.
  long long threads = std::max(0, requestedThreads);
  threads = std::min<long long>({threads, job.TileCount, kMaxWorkers});
  job.ThreadCount = int(threads);
}

}  // namespace quorvane
