/*
 * Thin wrappers linking the service's quad keys to the shared tile key format, parsing no deeper
 * than kMaxServedZoom.
 */
#include "QuadKey.h"

#include "tiles/TileGrid.h"

namespace quorvane {

namespace tileserver {

std::optional<Tile> ParseQuadKey(std::string_view key) {
  return ParseTileKey(key, kMaxServedZoom);
}

std::string MakeQuadKey(const Tile& tile) {
  return TileKey(tile);
}

}  // namespace tileserver

}  // namespace quorvane
