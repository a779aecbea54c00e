#pragma once
#include "tiles/Tile.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quorvane {

// One tile of one picture source: the tile service (source 0) or an opened project (its own
// number, so that tiles of a project opened earlier never stand in for a later one).
struct TileId {
  uint32_t Source = 0;
  quorvane::Tile Tile;

  bool operator==(const TileId&) const = default;
};

struct TileIdHash {
  size_t operator()(const TileId& t) const noexcept {
    return TileHash()(t.Tile) ^ std::hash<uint64_t>()(uint64_t(t.Source) << 40);
  }
};

inline constexpr uint32_t kServiceSource = 0;
inline constexpr int kTilePixels = 256;

}  // namespace quorvane
