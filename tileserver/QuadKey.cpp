#include "QuadKey.h"

#include "tiles/TileGrid.h"

namespace quorvane {

namespace tileserver {

std::optional<TileAddress> ParseQuadKey(std::string_view key) {
  const auto tile = ParseTileKey(key, kMaxServedZoom);
  if (!tile) return std::nullopt;
  return TileAddress{tile->Zoom, std::uint32_t(tile->X), std::uint32_t(tile->Y)};
}

std::string MakeQuadKey(const TileAddress& tile) {
  return TileKey({tile.zoom, int(tile.column), int(tile.row)});
}

}  // namespace tileserver

}  // namespace quorvane
