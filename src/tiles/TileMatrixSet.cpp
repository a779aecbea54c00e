/*
 * Builds and queries tile grids as data. When Levels is empty the set is Web Mercator and every
 * level is computed on demand; otherwise the stored levels are used as they stand. Level, TileBox,
 * LevelRange, ColumnAt and RowAt convert between tiles and CRS coordinates. Rows are counted from
 * the south, so any WMTS row from the top is turned around as MatrixHeight - 1 - row.
 * WellKnownGrid builds the built-in OGC quad sets through QuadSet, and GridLabel formats a set for
 * display.
 */
#include "tiles/TileMatrixSet.h"

#include "tiles/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvane {

namespace {

// Half the width of the square Web Mercator world, in metres; the corners of both Mercator grids
// sit at plus or minus this value.
constexpr double kHalfWorld = 20037508.342789244;

// A quad set: level 0 of columns x rows tiles of 256 pixels from the corner, each level
// halving the cell.
TileMatrixSet QuadSet(std::string id, std::string crs, bool northFirst, bool geographic, double left,
                      double top, double cell0, long long columns, long long rows, int levels) {
  TileMatrixSet set;
  set.Id = std::move(id);
  set.Crs = std::move(crs);
  set.NorthFirst = northFirst;
  set.Geographic = geographic;
  for (int i = 0; i < levels; ++i) {
    TileMatrix m;
    m.Id = std::to_string(i);
    // Each level halves the cell. For WorldCRS84Quad, cell0 is 180/256, so level 2 gets 180/1024
    // degrees per pixel.
    m.CellSize = std::ldexp(cell0, -i);
    m.Left = left;
    m.Top = top;
    // The matrix doubles each way per level. WorldCRS84Quad starts at 2x1 tiles, so level 3 has
    // 16x8.
    m.MatrixWidth = columns << i;
    m.MatrixHeight = rows << i;
    set.Levels.push_back(m);
  }
  return set;
}

}  // namespace

int TileMatrixSet::LevelCount() const {
  // Web Mercator always reports levels 0 to kMaxGridZoom, the zooms its 32-bit grid can hold.
  return IsWebMercator() ? kMaxGridZoom + 1 : int(Levels.size());
}

TileMatrix TileMatrixSet::Level(int i) const {
  // at() throws std::out_of_range for a level the set does not have.
  if (!IsWebMercator()) return Levels.at(size_t(i));
  TileMatrix m;
  m.Id = std::to_string(i);
  // At level 0 one 256-pixel tile spans the whole world width; each level divides that by 2^i.
  m.CellSize = 2 * kHalfWorld / 256 / std::ldexp(1.0, i);
  m.Left = -kHalfWorld;
  m.Top = kHalfWorld;
  m.MatrixWidth = m.MatrixHeight = 1LL << i;
  return m;
}

GridBox TileMatrixSet::TileBox(const Tile& tile) const {
  if (IsWebMercator()) {
    // In extended precision from the long double half world, as {bbox} addresses always were.
    constexpr long double half = 20037508.342789244L;
    // X and Y count from the south-west corner. At zoom 1, tile (1, 0) gives x from 0 to half and
    // y from -half to 0.
    const long double size = 2 * half / std::ldexp(1.0L, tile.Zoom);
    return {double(-half + tile.X * size), double(-half + tile.Y * size), double(-half + (tile.X + 1) * size),
            double(-half + (tile.Y + 1) * size)};
  }
  const TileMatrix& m = Levels.at(size_t(tile.Zoom));
  // From the corner the server counts from, so that shared edges come out the same.
  const double spanX = m.TileSpanX(), spanY = m.TileSpanY();
  // This turns Y around into a row from the top. With MatrixHeight 4, Y 0 is row 3, and its bottom
  // edge is Top - 4 spans, the matrix's Bottom().
  const long long fromTop = m.MatrixHeight - 1 - tile.Y;
  return {m.Left + spanX * double(tile.X), m.Top - spanY * double(fromTop + 1), m.Left + spanX * double(tile.X + 1),
          m.Top - spanY * double(fromTop)};
}

TileRange TileMatrixSet::LevelRange(int level) const {
  const TileMatrix m = Level(level);
  TileRange r;
  r.MinX = 0;
  // The matrix sizes are 64-bit, so the last index is capped to what an int column can hold.
  r.MaxX = int(std::min<long long>(m.MatrixWidth - 1, INT32_MAX));
  r.MinY = 0;
  r.MaxY = int(std::min<long long>(m.MatrixHeight - 1, INT32_MAX));
  if (m.Limits) {
    // Any numbers a server wrote: a range outside the matrix comes back reversed, never
    // wrapped.
    const auto narrow = [](long long v) { return int(std::clamp<long long>(v, -1, INT32_MAX)); };
    r.MinX = narrow(std::max<long long>(r.MinX, m.Limits->MinCol));
    r.MaxX = narrow(std::min<long long>(r.MaxX, m.Limits->MaxCol));
    // The server's rows count from the top, so its MaxRow bounds the southern side. With height 8
    // and rows 2 to 5, MinY = 8-1-5 = 2 and MaxY = 8-1-2 = 5.
    r.MinY = narrow(std::max<long long>(r.MinY, m.MatrixHeight - 1 - m.Limits->MaxRow));
    r.MaxY = narrow(std::min<long long>(r.MaxY, m.MatrixHeight - 1 - m.Limits->MinRow));
  }
  return r;
}

long long TileMatrixSet::RowFromTop(const Tile& tile) const {
  if (IsWebMercator()) return tile.RowFromNorth();
  return Levels.at(size_t(tile.Zoom)).MatrixHeight - 1 - tile.Y;
}

double TileMatrixSet::ColumnAt(int level, double x) const {
  const TileMatrix m = Level(level);
  // The integer part of the result is the column; the fraction is the position inside it.
  return (x - m.Left) / m.TileSpanX();
}

double TileMatrixSet::RowAt(int level, double y) const {
  const TileMatrix m = Level(level);
  // This is measured from Bottom() so that it matches Y counting from the south.
  return (y - m.Bottom()) / m.TileSpanY();
}

std::string GridLabel(const TileMatrixSet& grid) {
  if (grid.IsWebMercator()) return "Web 麥卡托";
  std::string label = grid.Crs;
  if (!grid.Id.empty() && grid.Id != grid.Crs) label += " (" + grid.Id + ")";
  // Levels is not empty here, because a set without levels returned earlier as Web Mercator.
  const TileMatrix& first = grid.Levels.front();
  label += ", " + std::to_string(first.TileWidth);
  if (first.TileHeight != first.TileWidth) label += "x" + std::to_string(first.TileHeight);
  return label + " 像素";
}

std::optional<TileMatrixSet> WellKnownGrid(const std::string& name) {
  if (name == "WebMercatorQuad") return TileMatrixSet{};
  if (name == "WorldCRS84Quad")
    return QuadSet(name, "OGC:CRS84", false, true, -180, 90, 180.0 / 256, 2, 1, 24);
  if (name == "WorldMercatorWGS84Quad")
    return QuadSet(name, "EPSG:3395", false, false, -kHalfWorld, kHalfWorld, 2 * kHalfWorld / 256, 1, 1, 25);
  return std::nullopt;
}

}  // namespace quorvane
