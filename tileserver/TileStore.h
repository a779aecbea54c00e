#pragma once
#include "QuadKey.h"

#include <memory>
#include <string>

namespace quorvane {

namespace tileserver {

using TileBytes = std::shared_ptr<const std::string>;

// What a source covers, for the TileJSON document and the page.
struct SourceExtent {
  std::string Name = "Quorvane";
  std::string Attribution;  // whose data the tiles show, when a licence asks to say so
  std::string Notice;       // a passing state the page tells its reader, when there is one
  double West = -180, South = -85.0511287798066, East = 180, North = 85.0511287798066;
  int MinZoom = 0, MaxZoom = kMaxServedZoom;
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
