#pragma once
#include "warp/Pixels.h"

#include <string>

namespace quorvane {

namespace tileserver {

// JPEG quality of warped tiles: the combiner's default, so the service's tiles look like
// the tile sets made from the same project.
inline constexpr int kWarpedJpegQuality = 85;

// A picture encoded by GDAL's JPEG or PNG driver: PNG with an alpha band when alpha is
// true (a tile with holes), otherwise the colours alone. Empty when GDAL fails.
std::string EncodeTile(const Pixels& p, int width, int height, bool png, bool alpha,
                       int quality = kWarpedJpegQuality);

inline bool IsPngBytes(const std::string& bytes) { return bytes.rfind("\x89PNG", 0) == 0; }

}  // namespace tileserver

}  // namespace quorvane
