#pragma once
#include "tiles/TileRange.h"

#include <QColor>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace quorvane {

// How long ago the server last vouched for a stored tile, in the four classes the map tints.
enum class TileAge : uint8_t { Week, Month, Year, Older };
inline constexpr TileAge kTileAges[] = {TileAge::Week, TileAge::Month, TileAge::Year, TileAge::Older};

// The class of a tile fetched at fetched (seconds since 1970) seen at now; nothing for a
// time not known (0). A time ahead of now (another machine's clock) is within the week.
std::optional<TileAge> AgeOf(long long fetched, long long now);
// Its legend text.
const char* AgeName(TileAge age);
// Its colour, opaque (the legend's swatch), and as laid over a tile's picture.
QColor AgeColour(TileAge age);
QColor AgeTint(TileAge age);

// What the viewer knows of a stored tile's age.
struct KnownAge {
  long long Fetched = 0;  // seconds since 1970
  long long Size = 0;     // bytes
  std::string ETag;       // as the server sent it; "" when it sent none
  // No facts of the tile: Fetched and Size are its file's modification time and size.
  bool FromFile = false;
  bool operator==(const KnownAge&) const = default;
};

// The ages of the tiles of a range, as one read found them.
struct AgeSnapshot {
  TileRange Range;
  // Why the project's tile database could not be read ("" when it was, or there is none):
  // then every tile is known by its file alone.
  std::string Problem;
  std::unordered_map<uint64_t, KnownAge> Tiles;  // by PlaceKey; tiles without a file have none

  static uint64_t PlaceKey(int x, int y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }
  const KnownAge* Find(int x, int y) const;
  bool Covers(const TileRange& r) const;
};

// Reads the ages of the range's tiles: their facts from the database at factsPath (read
// only; a missing file is no problem, a damaged one is said in Problem), and for a tile
// without facts its file in tileFolder (ending in "/"). stop (may be null) ends the read
// early, with what it has.
AgeSnapshot ReadAges(const std::string& factsPath, const std::string& tileFolder,
                     const TileRange& range, const std::atomic<bool>* stop = nullptr);

}  // namespace quorvane
