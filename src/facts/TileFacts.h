#pragma once

#include "platform/TextFile.h"
#include "platform/HttpClient.h"

#include <string>
#include <string_view>

namespace quorvane {

// What is known of one stored tile. A cache of facts: the tile file is the tile, and losing
// these loses no tile.
struct TileFacts {
  std::string ETag;            // as the server sent it, quotes included; "" when it sent none
  long long LastModified = 0;  // the server's Last-Modified in seconds since 1970; 0: none
  // When the server last vouched for the stored bytes (their fetch, or a 304 since), in
  // seconds since 1970; for facts gathered from files alone, the file's modification time.
  long long Fetched = 0;
  long long Size = 0;  // bytes of the stored file
  std::string Hash;    // ContentHash of the stored bytes
  bool operator==(const TileFacts&) const = default;
};

// The first 128 bits of the SHA-256 of bytes: equal hashes are equal tiles.
std::string ContentHash(std::string_view bytes);

// The facts of bytes just received with the answer's validators, at time now.
TileFacts FactsOf(const HttpValidators& validators, std::string_view bytes, long long now);

// The validators a conditional request asks with ("" for those not known).
HttpValidators ValidatorsOf(const TileFacts& facts);

// Whose validators a tile file's tag holds: the tile's place and the address of the
// source that sent them (compared without credentials).
struct TileTagPlace {
  int Zoom = -1;
  int X = 0;
  int Y = 0;
  std::string SourceAddress;
};

// The validators of a stored tile ride on its file too (an extended attribute, beside the
// hash of the bytes they were sent with, the tile's place and a short hash of its source's
// address), so facts a kill lost before they reached the database are found again with the
// file. Never fails loudly: a file system without such attributes keeps none, and the facts
// are then the file's alone.
void TagTileFile(const std::string& path, const TileFacts& facts, const TileTagPlace& place);
// The same tag as an attribute StoreFile sets before the file is named, so a kill between
// the two never leaves a new file without its validators (an empty name when there are none).
FileAttribute TileFileTag(const TileFacts& facts, const TileTagPlace& place);
// Puts into facts the validators the file at path carries, when they were sent with the
// bytes whose hash facts holds, for this place and source, and are in range (a date of
// HttpDateInRange, an ETag within kMaxETagBytes); answers whether it did. A copied file or
// a forged tag of another place or source gives none.
bool TakeTileFileTag(const std::string& path, const TileTagPlace& place, TileFacts& facts);

// The database of a project's tile facts: "NAME.tiles.sqlite" beside NAME.vexa.
inline constexpr const char* kFactsSuffix = ".tiles.sqlite";

}  // namespace quorvane
