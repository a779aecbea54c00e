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
  // The tiles' grid (levels as zooms). The XYZ routes, TileJSON and page count Web
  // Mercator's tiles: a source of another grid has them only when warped (Warped).
  TileMatrixSet Grid{};
  // The tiles a source has at MinZoom (rows from the south), when it knows them: a project.
  std::optional<TileRange> Tiles;
  std::string Format = "image/jpeg";  // what its pictures are, for WMTS
  // A source of another grid whose tiles are also warped into Web Mercator tiles: the zooms
  // where it has imagery there (West..North are its edges in degrees either way).
  bool Warped = false;
  int WebMinZoom = 0, WebMaxZoom = 0;
};

// A Web Mercator tile and what it is.
struct WebTile {
  TileBytes Bytes;  // nullptr: no picture
  std::string Type = "image/jpeg";
};

// Where pictures come from. Called from many server threads at once.
class TileStore {
public:
  virtual ~TileStore() = default;
  virtual SourceExtent Extent() const { return {}; }
  // nullptr when there is no picture for the tile. key is the canonical form of tile.
  virtual TileBytes Picture(const Tile& tile, const std::string& key) = 0;
  // Every answer is stored bytes read at once (a file, a database row), never a picture
  // made on request: requests may then be answered without a hand-over between threads.
  virtual bool AnswersAtOnce() const { return false; }
  // A Web Mercator tile (the XYZ routes): Picture's for a source of Web Mercator.
  virtual WebTile WebPicture(const Tile& tile, const std::string& key) { return {Picture(tile, key)}; }
};

}  // namespace tileserver

}  // namespace quorvane
