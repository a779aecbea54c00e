/*
 * Parses a request path into a tile for the XYZ, TMS and quadkey routes. The path is split into
 * segments after its leading slash, and the last segment must end in .jpg. The route is then
 * chosen by the segment count and the first segment. Grid and Quad check the numbers against the
 * grid and build the Tile: XYZ and quadkey rows go through Tile's row-from-north helpers, while
 * TMS rows are kept as they are.
 */
#include "TileRoutes.h"

#include <charconv>
#include <vector>

namespace quorvane {

namespace tileserver {

namespace {

// Decimal digits only, no sign, no leading zeros but "0" itself.
std::optional<std::uint32_t> Number(std::string_view text) {
  // Nine digits at most keeps the value below 10^9, so it fits both uint32 and int. "0" is
  // accepted; "07" and "+7" are not.
  if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t at = 1;
  // at <= size lets a trailing slash yield a final empty segment: "/3/4/" gives "3", "4" and "",
  // and "/" gives one empty segment.
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

bool StripJpg(std::string_view& name) {
  constexpr std::string_view kSuffix = ".jpg";
  if (name.size() < kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  name.remove_suffix(kSuffix.size());
  return true;
}

RoutedTile Grid(std::string_view z, std::string_view x, std::string_view y, bool fromNorth) {
  const auto zoom = Number(z), column = Number(x), row = Number(y);
  // A zoom above kMaxServedZoom is rejected before 1 << zoom is taken.
  if (!zoom || !column || !row || *zoom > std::uint32_t(kMaxServedZoom)) return {RoutedTile::Kind::Malformed, {}};
  const Tile tile{int(*zoom), int(*column), int(*row)};  // below 10^9: fits
  const int side = 1 << tile.Zoom;
  // Column and row must lie inside the 2^zoom by 2^zoom grid; at zoom 2, only 0 to 3 are valid.
  if (tile.X >= side || tile.Y >= side) return {RoutedTile::Kind::Malformed, {}};
  // XYZ counts rows from the north, so its row goes through RowFromNorth; a TMS row is used as it
  // is.
  return {RoutedTile::Kind::Tile, fromNorth ? Tile{tile.Zoom, tile.X, int(tile.RowFromNorth())} : tile};
}

RoutedTile Quad(std::string_view digits) {
  if (digits.size() > size_t(kMaxServedZoom)) return {RoutedTile::Kind::Malformed, {}};
  Tile tile{int(digits.size()), 0, 0};
  int rowFromNorth = 0;
  for (const char c : digits) {
    if (c < '0' || c > '3') return {RoutedTile::Kind::Malformed, {}};
    // Each digit carries one bit of each coordinate: bit 0 for the column, bit 1 for the row from
    // the north. "21" gives zoom 2, column 0b01 = 1 and row from north 0b10 = 2.
    tile.X = (tile.X << 1) | ((c - '0') & 1);
    rowFromNorth = (rowFromNorth << 1) | ((c - '0') >> 1);
  }
  tile.Y = int(Tile::RowFromNorthOf(rowFromNorth, tile.Zoom));
  return {RoutedTile::Kind::Tile, tile};
}

}  // namespace

RoutedTile RouteTilePath(std::string_view path) {
  if (path.empty() || path[0] != '/') return {};
  std::vector<std::string_view> parts = Segments(path);
  if (parts.empty()) return {};
  // last is a reference into parts, so StripJpg removes the suffix in place before the name is
  // parsed. A bare ".jpg" is therefore Malformed for XYZ and TMS, but the zoom 0 tile for quadkey.
  std::string_view& last = parts.back();
  if (parts.size() == 3 && StripJpg(last)) return Grid(parts[0], parts[1], last, true);
  if (parts.size() == 4 && parts[0] == "tms" && StripJpg(last)) return Grid(parts[1], parts[2], last, false);
  if (parts.size() == 2 && parts[0] == "quadkey" && StripJpg(last)) return Quad(last);
  return {};
}

}  // namespace tileserver

}  // namespace quorvane
