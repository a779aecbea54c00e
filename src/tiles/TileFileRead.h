#pragma once
#include "platform/FileRead.h"

namespace quorvane {

// Reading a tile file: the combiner and the tile viewer read every tile through this.

// The largest tile file read: the download client's body limit (THttpClient's
// MaxBodyBytes), so no tile a job stored is ever refused.
inline constexpr size_t kMaxTileFileBytes = size_t(32) << 20;

// The largest side, in pixels, of a picture taken for a tile. Tiles are 256 (at most 512)
// pixels a side; a decoder asked for a larger picture would need up to gigabytes, so such a
// picture is an unreadable tile, refused from its header before anything is decoded.
inline constexpr int kMaxTileSide = 4096;

using TileReadResult = ReadResult;

inline TileReadResult ReadTileFile(const std::string& path, std::string& bytes,
                                   size_t maxBytes = kMaxTileFileBytes) {
  return ReadRegularFile(path, bytes, maxBytes);
}

inline const char* TileReadResultName(TileReadResult r) { return ReadResultName(r); }

}  // namespace quorvane
