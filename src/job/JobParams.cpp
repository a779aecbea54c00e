/*
 * Turns the typed job fields into a PreparedJob, or into the one message of the first check that
 * fails. Checks run in a fixed order: folder present, folder created, four readable coordinates,
 * each coordinate in range, rectangle orientation, zoom in the grid, then project name. The first
 * failure sets Message and returns without computing tiles. Only when every check passes are the
 * tile range, its outer edges and the worker count derived.
 */
#include "job/JobParams.h"

#include "platform/Convert.h"
#include "platform/Paths.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <strings.h>

namespace quorvane {

namespace {

// NaN compares false both ways, so it is caught explicitly; an infinity exceeds any limit.
bool OutOf(double v, double limit) { return std::isnan(v) || v > limit || v < -limit; }

}  // namespace

namespace {

// Space plus the ASCII controls tab through carriage return (9 to 13).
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
  // Nothing was consumed as a number, so the nan and inf words are read by hand. For example, "
  // -INF " skips the blank, takes the sign, matches "inf" case-insensitively with only blanks
  // after it, and gives minus infinity.
  size_t i = 0;
  while (i < text.size() && Blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const char* rest = text.c_str() + i;
  const auto word = [&](const char* w) {
    const size_t n = strlen(w);
    return strncasecmp(rest, w, n) == 0 && BlanksFrom(text, i + n);
  };
  if (word("nan")) return std::numeric_limits<double>::quiet_NaN();
  // "infinity" fails the "inf" test because "inity" is not blank, so it is tried as its own word.
  if (word("inf") || word("infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return std::nullopt;
}

Preparation PrepareJob(const JobFields& f) {
  Preparation out;
  // Read before the folder checks, so a zoom that is not a whole number throws even when the
  // folder is empty.
  const int zoom = StrToInt(f.Zoom);

  // Kept as typed so the caller has the folder even when a later check fails; the trailing
  // delimiter is added only after the folder exists.
  out.SavePath = f.Folder;
  if (f.Folder.empty()) {
    out.Message = "請選取儲存圖像的路徑.";
    return out;
  }
  if (!CreateDir(f.Folder)) {
    out.Message = "建立目錄 " + f.Folder + " 失敗.";
    return out;
  }
  out.SavePath = IncludeTrailingPathDelimiter(f.Folder);

  const auto left = ReadCoordinate(f.Left), right = ReadCoordinate(f.Right),
             top = ReadCoordinate(f.Top), bottom = ReadCoordinate(f.Bottom);
  if (!left || !right || !top || !bottom) {
    out.Message = "經度或維度輸入失敗!";
    return out;
  }
  if (OutOf(*left, 180)) out.Message = "左經度範圍 -180 到 180.";
  else if (OutOf(*right, 180)) out.Message = "右經度範圍 -180 到 180.";
  else if (OutOf(*top, 90)) out.Message = "上緯度範圍 -90 到 90.";
  else if (OutOf(*bottom, 90)) out.Message = "下緯度範圍 -90 到 90.";
  else if (*left > *right) out.Message = "左經度需要比右經度小!";
  else if (*top < *bottom) out.Message = "下緯度應該比上緯度小!";
  // Beyond the grid's zoom levels the key grows without bound and the range reverses.
  else if (!ZoomInGrid(zoom)) out.Message = kZoomRangeMessage;
  // The project's files and tile folder stay in the folder chosen.
  else if (f.Project.find('/') != std::string::npos || f.Project.find("..") != std::string::npos)
    out.Message = kProjectNameMessage + f.Project;
  if (!out.Message.empty()) return out;

  PreparedJob job;
  job.Zoom = zoom;
  const int requested = StrToInt(f.Threads);
  TileRange& r = job.Range;
  r.MinX = LongitudeToTileX(*left, zoom);
  r.MaxX = LongitudeToTileX(*right, zoom);
  // Y bounds are taken bottom-first: MinY from the southern edge, MaxY from the northern.
  r.MinY = LatitudeToTileY(*bottom, zoom);
  r.MaxY = LatitudeToTileY(*top, zoom);
  job.West = double(TileXToLongitude(r.MinX, zoom));
  // MaxX+1 is the far edge of the last column, so the edges cover every whole tile.
  job.East = double(TileXToLongitude(double(r.MaxX) + 1, zoom));
  job.South = double(TileYToLatitude(r.MinY, zoom));
  job.North = double(TileYToLatitude(double(r.MaxY) + 1, zoom));
  job.TileCount = r.Count();
  // Negative requests become 0, then the count is capped by the tiles and kMaxWorkers: 100
  // requested for 10 tiles gives 10 workers.
  long long threads = std::max(0, requested);
  threads = std::min<long long>({threads, job.TileCount, kMaxWorkers});
  job.ThreadCount = int(threads);
  out.Job = job;
  return out;
}

}  // namespace quorvane
