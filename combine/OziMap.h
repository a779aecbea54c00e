#pragma once
#include "combine/Georef.h"

#include <string>

namespace quorvane {

// OziExplorer's calibration (Map Data File Version 2.2) of a picture of the tile grid:
// WGS 84, Mercator, four calibration points on the corner pixels, the map's edges as
// MMPLL lines and its scale (MM1B, metres a pixel at the middle latitude). picture: the
// picture's file name as the .map names it (beside it); frame: where the picture lies.
std::string OziMapText(const std::string& title, const std::string& picture, const Frame& frame);

}  // namespace quorvane
