#pragma once
#include "combine/TileDatabase.h"

namespace quorvane {

// Identical tiles stored once, in the layout MBTiles allows for it: images(tile_data,
// tile_id) holds each distinct picture under a hash of its bytes, map(zoom_level,
// tile_column, tile_row, tile_id) points each place at one, and the view tiles joins them,
// so that readers of the plain layout read it as they read that.
//
// Creates the tables and the view in db (rows counted as layout says: from the south, as
// MBTiles does) and returns the layout that WriteTilePyramid stores through. Inserting
// into the view goes through a trigger that calls a function of this connection only;
// EndDedupTiles drops it, so the finished file needs nothing of ours to be read.
TileLayout BeginDedupTiles(Database& db);
bool EndDedupTiles(Database& db);

struct StoredCounts {
  long long Tiles = 0;     // places with a tile
  long long Pictures = 0;  // distinct pictures among them
};
StoredCounts CountStored(Database& db);

// The hash that keys a picture: the first 128 bits of its SHA-256, as 32 hex digits.
std::string TileHash(const std::string& bytes);

}  // namespace quorvane
