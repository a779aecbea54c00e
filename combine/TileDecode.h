#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "combine/Pixels.h"

// What a tile place of a project holds.
enum class TileState {
  Image,       // a picture, decoded
  Blank,       // the blank picture stored for a failed fetch
  Missing,     // no file
  Unreadable,  // a file that is not a picture of the expected size
};

// Reads the tile file at path into a square of side pixels at dst. Only an Image is
// written (an Unreadable file leaves its place transparent); the caller leaves the other
// places as they were. Safe to call from several threads at once.
TileState DecodeTileFile(const std::string& path, const std::string& blankBytes, int side,
                         const Pixels& dst);

// The same for tile bytes already in memory (an MBTiles tile).
TileState DecodeTileBytes(const std::string& bytes, int side, const Pixels& dst);

// The side of a square picture, without decoding it; nothing when the bytes are not a
// square JPEG or PNG.
std::optional<int> PictureSide(const std::string& bytes);

// Reads a whole file; nothing when it cannot be read.
std::optional<std::string> ReadFileIfAny(const std::string& path);
