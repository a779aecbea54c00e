#pragma once
#include "tiles/TileGrid.h"

#include <cstdio>
#include <string>

// Coordinate texts whose rectangle covers exactly the tiles minX..maxX, minY..maxY of a
// zoom level (the centres of the corner tiles).
struct TileArea {
  std::string Left, Right, Top, Bottom;
};

inline TileArea AreaOfTiles(int minX, int maxX, int minY, int maxY, int zoom) {
  const auto text = [](long double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9f", double(v));
    return std::string(b);
  };
  return {text(quorvane::TileXToLongitude(minX + 0.5, zoom)), text(quorvane::TileXToLongitude(maxX + 0.5, zoom)),
          text(quorvane::TileYToLatitude(maxY + 0.5, zoom)), text(quorvane::TileYToLatitude(minY + 0.5, zoom))};
}

