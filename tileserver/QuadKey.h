#pragma once
#include "tiles/Tile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

namespace tileserver {

// The deepest zoom the service answers for (a project deeper than this is refused).
constexpr int kMaxServedZoom = 25;

// "t" followed by one letter per zoom level, coarsest first; nullopt for anything else.
std::optional<Tile> ParseQuadKey(std::string_view key);

// Inverse of ParseQuadKey; the tile must lie inside its zoom's grid.
std::string MakeQuadKey(const Tile& tile);

}  // namespace tileserver

}  // namespace quorvane
