#pragma once
#include <string>

namespace quorvane {

// The files laid beside the program (the build's bin/ is laid out as an installed folder).
// programFolder ends in "/".

// The picture stored in place of a tile that could not be fetched.
inline std::string BlankTilePath(const std::string& programFolder) {
  return programFolder + "blankimg/blank.jpg";
}

// The tile service's map data; a first build makes it while the programs already run.
inline std::string MapDataPath(const std::string& programFolder) {
  return programFolder + "mapdata/map.gpkg";
}

}  // namespace quorvane
