#pragma once
#include "QuadKey.h"

#include <optional>
#include <string_view>

namespace quorvane {

namespace tileserver {

// The addresses other programs use for a tile, besides /kh?t=KEY:
//   /{z}/{x}/{y}.jpg        XYZ, the row counted from the north
//   /tms/{z}/{x}/{y}.jpg    TMS, the row counted from the south
//   /quadkey/{q}.jpg        the quadtree key in digits 0 to 3 (empty at zoom 0)
struct RoutedTile {
  enum class Kind {
    NotATileRoute,  // none of the forms above: 404
    Malformed,      // one of them, but no tile of the grid: 400
    Tile,
  };
  Kind Route = Kind::NotATileRoute;
  quorvane::Tile Tile;
};

RoutedTile RouteTilePath(std::string_view path);

}  // namespace tileserver

}  // namespace quorvane
