/*
 * Converts a tile matrix set to and from the Grid keys of a settings section. GridKeys writes the
 * fewest keys that rebuild the grid: none for Web Mercator, the name alone for an unchanged
 * well-known grid, and otherwise the system and per-level values, collapsed to one value where
 * every level agrees. GridFromKeys reads the keys in a fixed order: system, resolutions or scales,
 * origin, tile size, matrix sizes or extent, limits, then matrix ids. It stops at the first bad
 * key with a message naming that key and its value. Its result passes through CompletedGrid, which
 * fills the axis order and units from LookUpCrs and checks each level's sizes.
 */
#include "grid/GridKeys.h"
#include "platform/Texts.h"

#include "grid/CrsInfo.h"
#include "tiles/TileAddress.h"
#include "tiles/TileGrid.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace quorvane {

namespace {

// to_chars without a precision gives the shortest text that reads back as the same double, so
// written numbers round trip.
std::string Num(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Parts are trimmed of spaces and tabs. getline drops a trailing empty field, so one is added
// back: "1,2," gives "1", "2", "". Empty text gives no parts.
std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) {
    const size_t a = part.find_first_not_of(" \t"), b = part.find_last_not_of(" \t");
    parts.push_back(a == std::string::npos ? "" : part.substr(a, b - a + 1));
  }
  if (!text.empty() && text.back() == by) parts.push_back("");
  return parts;
}

// The whole text must be one finite number: "1e3" passes, while "5m", "inf" and "+5" fail, since
// from_chars takes no leading plus.
bool ParseNumber(const std::string& text, double& v) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

// A whole non-negative integer; "-1" parses but is refused by the sign check.
bool ParseCount(const std::string& text, long long& v) {
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  return r.ec == std::errc() && r.ptr == end && v >= 0;
}

// An empty part, as in "1,,2" or "1,2,", fails because the empty string does not parse; empty text
// fails because nothing was read.
bool ParseNumbers(const std::string& text, char by, std::vector<double>& out) {
  out.clear();
  for (const std::string& p : Split(text, by)) {
    double v;
    if (!ParseNumber(p, v)) return false;
    out.push_back(v);
  }
  return !out.empty();
}

// "W" or "WxH".
bool ParseSize(const std::string& text, long long& w, long long& h) {
  // "256" gives 256 by 256 and "256x512" gives 256 by 512; only a lowercase x splits.
  const size_t x = text.find('x');
  if (x == std::string::npos) return ParseCount(text, w) && (h = w, true);
  return ParseCount(text.substr(0, x), w) && ParseCount(text.substr(x + 1), h);
}

// Does the reverse of ParseSize, so a square tile is written as one number.
std::string SizeText(long long w, long long h) {
  return w == h ? std::to_string(w) : std::to_string(w) + "x" + std::to_string(h);
}

// "2-9" gives 2 and 9; "9-2" is refused, and "-1-3" splits at the first dash, so its empty start
// fails.
bool ParseSpan(const std::string& text, long long& from, long long& to) {
  const size_t dash = text.find('-');
  return dash != std::string::npos && ParseCount(text.substr(0, dash), from) &&
         ParseCount(text.substr(dash + 1), to) && from <= to;
}

Problem Bad(const std::string& key, const std::string& value, const std::string& why) {
  return Problem{QTr("GridKeys", "格網設定 %1=%2 %3").arg(QString::fromStdString(key), QString::fromStdString(value), QString::fromStdString(why)).toStdString()};
}

}  // namespace

// Expects at least one level, since the first level is read as the reference.
KeyValues GridKeys(const TileMatrixSet& grid) {
  if (grid.IsWebMercator()) return {};
  // A grid that shares a well-known name but differs in any value is written in full, with its
  // name kept as Grid.
  if (const auto known = WellKnownGrid(grid.Id); known && *known == grid) return {{"Grid", grid.Id}};
  KeyValues keys;
  if (!grid.Id.empty()) keys.push_back({"Grid", grid.Id});
  keys.push_back({"GridCrs", grid.Crs});
  const TileMatrix& first = grid.Levels.front();
  bool oneOrigin = true, oneSize = true, anyLimits = false;
  for (const TileMatrix& m : grid.Levels) {
    oneOrigin = oneOrigin && m.Left == first.Left && m.Top == first.Top;
    oneSize = oneSize && m.TileWidth == first.TileWidth && m.TileHeight == first.TileHeight;
    anyLimits = anyLimits || m.Limits.has_value();
  }
  std::string origins, cells, sizes, matrices, limits;
  for (size_t i = 0; i < grid.Levels.size(); ++i) {
    const TileMatrix& m = grid.Levels[i];
    const std::string sep = i ? "," : "";
    // Per-level origins are joined by ";" because each one already contains a comma.
    if (!oneOrigin) origins += (i ? ";" : "") + Num(m.Left) + "," + Num(m.Top);
    cells += sep + Num(m.CellSize);
    sizes += sep + SizeText(m.TileWidth, m.TileHeight);
    matrices += sep + std::to_string(m.MatrixWidth) + "x" + std::to_string(m.MatrixHeight);
    // "*" keeps one entry per level so positions line up: limits 0-3:0-4 on level 0 and none on
    // level 1 give "0-3:0-4,*", written only when some level has limits.
    limits += sep + (m.Limits ? std::to_string(m.Limits->MinCol) + "-" + std::to_string(m.Limits->MaxCol) + ":" +
                                    std::to_string(m.Limits->MinRow) + "-" + std::to_string(m.Limits->MaxRow)
                              : "*");
  }
  keys.push_back({"GridOrigin", oneOrigin ? Num(first.Left) + "," + Num(first.Top) : origins});
  keys.push_back({"GridResolutions", cells});
  keys.push_back({"GridTileSize", oneSize ? SizeText(first.TileWidth, first.TileHeight) : sizes});
  keys.push_back({"GridMatrixSizes", matrices});
  if (anyLimits) keys.push_back({"GridLimits", limits});
  return keys;
}

// Web Mercator goes back untouched without PROJ. Otherwise Crs becomes the normalised code, and
// each level must have tiles of 1 to 4096 pixels a side and 1 to 2^31 tiles each way; !(CellSize >
// 0) also refuses NaN. The message counts levels from 0.
Result<TileMatrixSet> CompletedGrid(TileMatrixSet grid) {
  if (grid.IsWebMercator()) return grid;
  const auto crs = LookUpCrs(grid.Crs);
  if (!crs) return crs.error();
  grid.Crs = crs->Code;
  grid.NorthFirst = crs->NorthFirst;
  grid.Geographic = crs->Geographic;
  for (size_t i = 0; i < grid.Levels.size(); ++i) {
    const TileMatrix& m = grid.Levels[i];
    if (!(m.CellSize > 0) || m.TileWidth < 1 || m.TileHeight < 1 || m.TileWidth > 4096 || m.TileHeight > 4096 ||
        m.MatrixWidth < 1 || m.MatrixHeight < 1 || m.MatrixWidth > (1LL << 31) || m.MatrixHeight > (1LL << 31))
      return Problem{QTr("GridKeys", "格網第 %1 層的大小不合理").arg(QString::fromStdString(std::to_string(i))).toStdString()};
  }
  return grid;
}

Result<TileMatrixSet> GridFromKeys(const KeyLookup& value) {
  const std::string name = value("Grid").value_or("");
  const auto crs = value("GridCrs");
  // With no GridCrs, the name alone must pick the grid: no name or WebMercatorQuad gives the
  // default set, a well-known name gives its built-in grid, and any other name is refused.
  if (!crs) {
    if (name.empty() || name == "WebMercatorQuad") return TileMatrixSet{};
    if (auto known = WellKnownGrid(name)) return CompletedGrid(*known);
    return Problem{QTr("GridKeys", "格網 %1 不是內建的格網, 也沒有 GridCrs 等設定").arg(QString::fromStdString(name)).toStdString()};
  }
  // Once GridCrs is there, a Grid name is kept only as the Id and never looks up a well-known set.
  const auto info = LookUpCrs(*crs);
  if (!info) return info.error();
  TileMatrixSet grid;
  grid.Id = name;
  grid.Crs = info->Code;

  std::vector<double> cells;
  // GridResolutions wins when both keys are given. Scales become cell sizes through the system's
  // metres per unit, so in a geographic system each degree counts kMetresPerDegree.
  if (const auto r = value("GridResolutions")) {
    if (!ParseNumbers(*r, ',', cells)) return Bad("GridResolutions", *r, Tr("GridKeys", "不是一串數字"));
  } else if (const auto s = value("GridScales")) {
    if (!ParseNumbers(*s, ',', cells)) return Bad("GridScales", *s, Tr("GridKeys", "不是一串數字"));
    for (double& c : cells) c = CellSizeOfScale(c, info->MetresPerUnit);
  } else {
    return Problem{QTr("GridKeys", "格網 %1 缺少 GridResolutions 或 GridScales").arg(QString::fromStdString(name)).toStdString()};
  }
  const size_t levels = cells.size();
  // Levels are numbered from 0, so kMaxGridZoom + 1 levels are allowed.
  if (levels > size_t(kMaxGridZoom) + 1)
    return Problem{QTr("GridKeys", "格網 %1 有 %2 層, 超過 %3 層").arg(QString::fromStdString(name), QString::fromStdString(std::to_string(levels)), QString::fromStdString(std::to_string(kMaxGridZoom + 1))).toStdString()};
  // ParseNumbers already refuses non-finite values; this also refuses zero and negative sizes.
  for (double c : cells)
    if (!(c > 0) || !std::isfinite(c)) return Problem{QTr("GridKeys", "格網 %1 的每像素大小必須大於 0").arg(QString::fromStdString(name)).toStdString()};
  // Level ids default to "0", "1" and so on, which MatrixIds may replace later.
  grid.Levels.resize(levels);
  for (size_t i = 0; i < levels; ++i) {
    grid.Levels[i].CellSize = cells[i];
    grid.Levels[i].Id = std::to_string(i);
  }

  const std::string origin = value("GridOrigin").value_or("");
  // GridOrigin is required: "0,90" serves every level, while "0,90;10,80" needs exactly two
  // levels.
  const auto origins = Split(origin, ';');
  if (origin.empty() || (origins.size() != 1 && origins.size() != levels))
    return Bad("GridOrigin", origin, Tr("GridKeys", "應是一個或每層一個 \"x,y\" 左上角"));
  for (size_t i = 0; i < levels; ++i) {
    std::vector<double> xy;
    // The first number is always the easting, whatever NorthFirst later says.
    if (!ParseNumbers(origins[origins.size() == 1 ? 0 : i], ',', xy) || xy.size() != 2)
      return Bad("GridOrigin", origin, Tr("GridKeys", "應是 \"x,y\" (東向座標在前)"));
    grid.Levels[i].Left = xy[0];
    grid.Levels[i].Top = xy[1];
  }

  const std::string tile = value("GridTileSize").value_or("256");
  const auto tiles = Split(tile, ',');
  if (tiles.size() != 1 && tiles.size() != levels) return Bad("GridTileSize", tile, Tr("GridKeys", "應是一個或每層一個大小"));
  for (size_t i = 0; i < levels; ++i) {
    long long w, h;
    if (!ParseSize(tiles[tiles.size() == 1 ? 0 : i], w, h) || w < 1 || h < 1 || w > 4096 || h > 4096)
      return Bad("GridTileSize", tile, Tr("GridKeys", "應是像素數, 如 256 或 256x512"));
    grid.Levels[i].TileWidth = int(w);
    grid.Levels[i].TileHeight = int(h);
  }

  // GridMatrixSizes wins over GridExtent. Each part must contain an x, because ParseSize alone
  // would read "4" as 4x4. The parsed sizes go straight into the level's fields.
  if (const auto sizes = value("GridMatrixSizes")) {
    const auto parts = Split(*sizes, ',');
    if (parts.size() != levels) return Bad("GridMatrixSizes", *sizes, Tr("GridKeys", "應是每層一個 \"寬x高\""));
    for (size_t i = 0; i < levels; ++i)
      if (!ParseSize(parts[i], grid.Levels[i].MatrixWidth, grid.Levels[i].MatrixHeight) ||
          parts[i].find('x') == std::string::npos)
        return Bad("GridMatrixSizes", *sizes, Tr("GridKeys", "應是每層一個 \"寬x高\""));
  } else if (const auto extent = value("GridExtent")) {
    std::vector<double> box;
    if (!ParseNumbers(*extent, ',', box) || box.size() != 4 || box[0] >= box[2] || box[1] >= box[3])
      return Bad("GridExtent", *extent, Tr("GridKeys", "應是 \"minx,miny,maxx,maxy\""));
    for (TileMatrix& m : grid.Levels) {
      // Counts the tiles from the level's origin to the extent's right and bottom edges, so only
      // those edges set the counts. The 1e-9 keeps an exact fit from gaining a tile through
      // rounding: 1000 units from Left at a span of 250 gives 4, not 5.
      const double across = std::ceil((box[2] - m.Left) / m.TileSpanX() - 1e-9);
      const double down = std::ceil((m.Top - box[1]) / m.TileSpanY() - 1e-9);
      // !(>= 1) also catches NaN; an extent left of or above the origin gives no tiles and is
      // refused.
      if (!(across >= 1) || !(down >= 1)) return Bad("GridExtent", *extent, Tr("GridKeys", "不在左上角的右下方"));
      if (across > double(1LL << 31) || down > double(1LL << 31)) return Bad("GridExtent", *extent, Tr("GridKeys", "的圖塊太多"));
      m.MatrixWidth = (long long)across;
      m.MatrixHeight = (long long)down;
    }
  } else {
    return Problem{QTr("GridKeys", "格網 %1 缺少 GridMatrixSizes 或 GridExtent").arg(QString::fromStdString(name)).toStdString()};
  }

  // Limits are optional, one entry per level, with "*" for none: "0-3:0-4" is columns 0 to 3 and
  // rows 0 to 4, counted from the top.
  if (const auto limits = value("GridLimits")) {
    const auto parts = Split(*limits, ',');
    if (parts.size() != levels) return Bad("GridLimits", *limits, Tr("GridKeys", "應是每層一個 \"*\" 或 \"欄-欄:列-列\""));
    for (size_t i = 0; i < levels; ++i) {
      if (parts[i] == "*") continue;
      const size_t colon = parts[i].find(':');
      MatrixLimits l;
      if (colon == std::string::npos || !ParseSpan(parts[i].substr(0, colon), l.MinCol, l.MaxCol) ||
          !ParseSpan(parts[i].substr(colon + 1), l.MinRow, l.MaxRow))
        return Bad("GridLimits", *limits, Tr("GridKeys", "應是每層一個 \"*\" 或 \"欄-欄:列-列\""));
      grid.Levels[i].Limits = l;
    }
  }

  // Ids for levels outside 0 to levels - 1 are skipped.
  if (const auto ids = value("MatrixIds"); ids && !ids->empty()) {
    const auto parsed = ParseMatrixIds(*ids);
    if (!parsed) return parsed.error();
    for (const auto& [level, id] : *parsed)
      if (level >= 0 && size_t(level) < levels) grid.Levels[size_t(level)].Id = id;
  }
  // The grid built here still passes the same size checks as a well-known one.
  return CompletedGrid(std::move(grid));
}

}  // namespace quorvane
