#pragma once
#include "QuadKey.h"
#include "tiles/TileMatrixSet.h"
#include "tiles/TileRange.h"

#include <memory>
#include <optional>
#include <string>

namespace quorvane {

namespace tileserver {

using TileBytes = std::shared_ptr<const std::string>;

// What a source covers, for the TileJSON and WMTS documents and the page.
struct SourceExtent {
  std::string Name = "Quorvane";
  std::string Attribution;  // whose data the tiles show, when a licence asks to say so
  std::string Notice;       // a passing state the page tells its reader, when there is one
  double West = -180, South = -85.0511287798066, East = 180, North = 85.0511287798066;
  int MinZoom = 0, MaxZoom = kMaxServedZoom;
  // The tiles' grid (levels as zooms); only a Web Mercator source has XYZ routes and TileJSON.
  TileMatrixSet Grid{};
  // The tiles a source has at MinZoom (rows from the south), when it knows them: a project.
  std::optional<TileRange> Tiles;
  std::string Format = "image/jpeg";  // what its pictures are, for WMTS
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
