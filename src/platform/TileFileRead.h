#pragma once
#include <cstddef>
#include <string>

namespace quorvane {

// Reading a tile file that may be anything a folder can hold: the combiner and the tile
// viewer read every tile through this, so that no file named like a tile can make them
// wait for ever or fill the memory.

// The largest tile file read: the download client's body limit (THttpClient's
// MaxBodyBytes), so no tile a job stored is ever refused.
inline constexpr size_t kMaxTileFileBytes = size_t(32) << 20;

// The largest side, in pixels, of a picture taken for a tile. Tiles are 256 (at most 512)
// pixels a side; a decoder asked for a larger picture would need up to gigabytes, so such a
// picture is an unreadable tile, refused from its header before anything is decoded.
inline constexpr int kMaxTileSide = 4096;

enum class TileReadResult {
  Ok,          // bytes hold the whole file
  Missing,     // no file of that name (a folder in its place counts as none)
  NotRegular,  // a pipe, a socket, a device: never read, never waited for
  TooLarge,    // more than maxBytes (by its size, or grown past it while being read)
  Unreadable,  // there, but it cannot be opened or read (no permission, an I/O error)
};

// Reads the file at path into bytes, which is left empty unless the result is Ok. The file
// is opened without blocking (a pipe named like a tile does not wait for a writer), taken
// only when the open descriptor is a regular file of at most maxBytes, and never read past
// maxBytes + 1 bytes even when it grows meanwhile. Safe from any thread.
TileReadResult ReadTileFile(const std::string& path, std::string& bytes,
                            size_t maxBytes = kMaxTileFileBytes);

// "ok", "missing", "not a regular file", "too large", "unreadable": for messages and tests.
const char* TileReadResultName(TileReadResult r);

}  // namespace quorvane
