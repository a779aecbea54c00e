#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

namespace tileserver {

// The deepest zoom the service answers for (a project deeper than this is refused).
constexpr int kMaxServedZoom = 25;

// One tile of the quadtree. Rows count northwards: row 0 touches the south edge of the map.
struct TileAddress {
  int zoom = 0;
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  bool operator==(const TileAddress&) const = default;
};

// "t" followed by one letter per zoom level, coarsest first; nullopt for anything else.
std::optional<TileAddress> ParseQuadKey(std::string_view key);

// Inverse of ParseQuadKey; column and row must lie inside the zoom's grid.
std::string MakeQuadKey(const TileAddress& tile);

}  // namespace tileserver

}  // namespace quorvane
