#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace quorvane {

// One tile of one picture source: the tile service (source 0) or an opened project (its own
// number, so that tiles of a project opened earlier never stand in for a later one).
// Rows count northwards, as everywhere in the program.
struct TileId {
  uint32_t source = 0;
  int z = 0;
  int x = 0;
  int y = 0;

  bool operator==(const TileId&) const = default;
};

struct TileIdHash {
  size_t operator()(const TileId& t) const noexcept {
    uint64_t h = (uint64_t(t.source) << 40) ^ (uint64_t(uint32_t(t.z)) << 32);
    h ^= (uint64_t(uint32_t(t.x)) * 0x9E3779B97F4A7C15ULL) ^ uint64_t(uint32_t(t.y));
    return std::hash<uint64_t>()(h);
  }
};

inline constexpr uint32_t kServiceSource = 0;
inline constexpr int kTilePixels = 256;

}  // namespace quorvane
