#pragma once
#include "QuadKey.h"

#include <memory>
#include <string>

namespace quorvane {

namespace tileserver {

using TileBytes = std::shared_ptr<const std::string>;

// Where pictures come from. Called from many server threads at once.
class TileSource {
public:
  virtual ~TileSource() = default;
  // nullptr when there is no picture for the tile. key is the canonical form of tile.
  virtual TileBytes Tile(const TileAddress& tile, const std::string& key) = 0;
};

}  // namespace tileserver

}  // namespace quorvane
