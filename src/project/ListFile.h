#pragma once
#include "area/TileCoverage.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"

#include <string>

namespace quorvane {

// The tile list file: a header line, then for every tile of the range (column by column,
// south to north within a column) its file name and its west, east, north and south edges
// in "%20.14f", every line ended by CR LF.
//
// The lines are written as they are generated, so millions of tiles need no memory for the
// list, under a temporary name that is renamed when the file is complete: a kill never
// leaves a truncated list under the real name. The first write that fails ends it: the
// temporary file is removed and EFCreateError "Cannot create file <path>" is thrown with
// the platform's reason.
// While it writes, the temporary file is locked (flock): a second writer of the same list
// is refused the same way instead of truncating the first one's file.
// With a coverage (a job on a shape) only the range's tiles in it are listed, in the same
// order and bytes; the time follows the tiles listed, not the range.
// In a grid that is not Web Mercator the edges are those of the tiles in the grid's system
// (TileMatrixSet::TileBox): degrees of its datum for a geographic grid, its own units (metres)
// for a projected one; the columns and the header stay.
void WriteTileList(const std::string& path, const TileRange& range, int zoom,
                   const TileCoverage* coverage = nullptr, const TileMatrixSet& grid = TileMatrixSet{});

// Removes "<path>.part", what a list write killed before its end left (it can be as large
// as the list), unless a running write holds it. Only that one regular file; never fails
// loudly.
void ClearKilledTileList(const std::string& path);

// The exact size in bytes of the list file of range (at most the largest 64-bit number: a
// list of the whole zoom-30 grid passes it, and fits no disk). In another grid, whose edges
// may take more than 20 characters, no less than the size: every edge counted as wide as the
// widest of the range's.
unsigned long long TileListBytes(const TileRange& range, const TileCoverage* coverage = nullptr,
                                 const TileMatrixSet& grid = TileMatrixSet{}, int zoom = 0);
// The same, never cut: for telling the size.
long double TileListBytesExact(const TileRange& range, const TileCoverage* coverage = nullptr,
                               const TileMatrixSet& grid = TileMatrixSet{}, int zoom = 0);
// Throws EInOutError with a message that gives both sizes when the list file cannot fit in
// the free space of its folder (an existing file of that name counted as free).
void CheckRoomForTileList(const std::string& path, const TileRange& range,
                          const TileCoverage* coverage = nullptr, const TileMatrixSet& grid = TileMatrixSet{},
                          int zoom = 0);

inline constexpr const char* kTileListHeader =
    "ImageFileName    Left_Edge_Longitude    Right_Edge_Longitude   Top_Edge_Latitude      "
    "Bottom_Edge_Latitude";

}  // namespace quorvane
