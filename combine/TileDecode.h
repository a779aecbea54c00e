#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "combine/Pixels.h"
#include "platform/TileFileRead.h"

namespace quorvane {

// What a tile place of a project holds.
enum class TileState {
  Image,       // a picture, decoded
  Blank,       // the blank picture stored for a failed fetch
  Missing,     // no file
  Unreadable,  // a file that is not a picture of the expected size, or no file to read
               // (a pipe, a file beyond kMaxTileFileBytes, one that cannot be opened)
};

// What a tile place holds when its file could not be read whole (Missing or Unreadable).
TileState StateOfFailedRead(TileReadResult r);

// Reads the tile file at path (through ReadTileFile: never waits on a pipe, never reads
// more than kMaxTileFileBytes) into a square of side pixels at dst. Only an Image is
// written (an Unreadable file leaves its place transparent); the caller leaves the other
// places as they were. A picture of another size is never decoded: its size comes from its
// header. Safe to call from several threads at once.
TileState DecodeTileFile(const std::string& path, const std::string& blankBytes, int side,
                         const Pixels& dst);

// The same for tile bytes already in memory (an MBTiles tile).
TileState DecodeTileBytes(const std::string& bytes, int side, const Pixels& dst);

// The side of a square picture, from its header only (nothing is decoded); nothing when
// the bytes are not a square JPEG or PNG, or when its side is beyond kMaxTileSide.
std::optional<int> PictureSide(const std::string& bytes);

// The bytes of a file the program reads whole (the blank picture): "" when ReadTileFile
// cannot read it.
std::string ReadSmallFile(const std::string& path);

}  // namespace quorvane
