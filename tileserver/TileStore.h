#pragma once
#include "QuadKey.h"

#include <memory>
#include <string>

namespace quorvane {

namespace tileserver {

using TileBytes = std::shared_ptr<const std::string>;

// What a source covers, for the TileJSON document and the page.
struct SourceExtent {
  std::string name = "Quorvane";
  std::string attribution;  // whose data the tiles show, when a licence asks to say so
  std::string notice;       // a passing state the page tells its reader, when there is one
  double west = -180, south = -85.0511287798066, east = 180, north = 85.0511287798066;
  int minZoom = 0, maxZoom = kMaxServedZoom;
};

// Where pictures come from. Called from many server threads at once.
class TileStore {
public:
  virtual ~TileStore() = default;
  virtual SourceExtent Extent() const { return {}; }
  // nullptr when there is no picture for the tile. key is the canonical form of tile.
  virtual TileBytes Picture(const Tile& tile, const std::string& key) = 0;
};

}  // namespace tileserver

}  // namespace quorvane
