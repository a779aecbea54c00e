#pragma once
#include "combine/Georef.h"
#include "platform/Result.h"
#include "tiles/TileMatrixSet.h"

#include <string>

namespace quorvane {

// OziExplorer's calibration (Map Data File Version 2.2) of a picture of the tile grid:
// WGS 84, Mercator, four calibration points on the corner pixels, the map's edges as
// MMPLL lines and its scale (MM1B, metres a pixel at the middle latitude). picture: the
// picture's file name as the .map names it (beside it); frame: where the picture lies.
std::string OziMapText(const std::string& title, const std::string& picture, const Frame& frame);

// Whether a .map can say where a picture of grid lies: OziExplorer's datums and projections
// hold only some systems. Those said here are on WGS 84: longitude and latitude ("Latitude/
// Longitude"), a UTM zone ("(UTM) Universal Transverse Mercator", its zone in the points)
// and Mercator (Web Mercator as the tile grid's pictures always were). Decided from what
// GDAL (PROJ) knows of the grid's system.
bool OziCanSay(const TileMatrixSet& grid);

// The calibration of a picture of grid (frame in the grid's own system): OziMapText for
// Web Mercator; a problem for a grid that OziCanSay refuses.
Result<std::string> OziMapText(const std::string& title, const std::string& picture,
                               const Frame& frame, const TileMatrixSet& grid);

}  // namespace quorvane
