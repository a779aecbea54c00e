#include "QuadKey.h"

namespace quorvane {

namespace tileserver {

std::optional<TileAddress> ParseQuadKey(std::string_view key) {
  if (key.empty() || key.front() != 't' || key.size() > 1 + kMaxZoom) return std::nullopt;
  TileAddress tile;
  tile.zoom = static_cast<int>(key.size()) - 1;
  for (char c : key.substr(1)) {
    std::uint32_t xBit = 0, yBit = 0;
    switch (c) {
      case 't': break;
      case 'q': yBit = 1; break;
      case 'r': xBit = 1; yBit = 1; break;
      case 's': xBit = 1; break;
      default: return std::nullopt;
    }
    tile.column = (tile.column << 1) | xBit;
    tile.row = (tile.row << 1) | yBit;
  }
  return tile;
}

std::string MakeQuadKey(const TileAddress& tile) {
  static constexpr char kLetters[2][2] = {{'t', 'q'}, {'s', 'r'}};  // [xBit][yBit]
  std::string key = "t";
  for (int bit = tile.zoom - 1; bit >= 0; --bit)
    key += kLetters[(tile.column >> bit) & 1][(tile.row >> bit) & 1];
  return key;
}

}  // namespace tileserver

}  // namespace quorvane
