#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "warp/Pixels.h"
#include "project/TileState.h"
#include "tiles/TileFileRead.h"

namespace quorvane {

// Tells the tile file at path apart (through ClassifyTile: never waits on a pipe, never
// reads more than kMaxTileFileBytes) and decodes a Stored one into a square of side pixels
// at dst. Returns Stored for a decoded picture; a picture that does not decode, or is of
// another size, is Damaged. Damaged and Empty places are made transparent; the caller
// leaves Blank and Missing places as they were. A picture of another size is never
// decoded: its size comes from its header. Safe to call from several threads at once.
TileState DecodeTileFile(const std::string& path, const std::string& blankBytes, int side,
                         const Pixels& dst);

// The same for tile bytes already in memory (an MBTiles tile): Stored or Damaged.
TileState DecodeTileBytes(const std::string& bytes, int side, const Pixels& dst);

// A tile that leaves its place transparent and is counted as unreadable in messages.
inline bool IsUnreadable(TileState s) { return s == TileState::Damaged || s == TileState::Empty; }

// The side of a square picture, from its header only (nothing is decoded); nothing when
// the bytes are not a square JPEG or PNG, or when its side is beyond kMaxTileSide.
std::optional<int> PictureSide(const std::string& bytes);

// The bytes of a file the program reads whole (the blank picture): "" when ReadTileFile
// cannot read it.
std::string ReadSmallFile(const std::string& path);

}  // namespace quorvane
