#pragma once
#include "TileStore.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

namespace tileserver {

// The WMTS requests of the service:
//   /wmts/1.0.0/WMTSCapabilities.xml                               capabilities, RESTful
//   /wmts/1.0.0/LAYER/STYLE/SET/LEVEL/ROW/COL.jpg (or .png)          a tile, RESTful
//   /wmts?SERVICE=WMTS&REQUEST=GetCapabilities|GetTile&...           KVP (also on /)
// Parameter names are read in any case, as OGC services do. LEVEL is the level's index in
// the set; ROW counts from the top (a tile's Y is MatrixHeight - 1 - ROW).
struct WmtsRequest {
  enum class Kind {
    NotWmts,       // none of the above (the root without SERVICE=WMTS): other routes decide
    Capabilities,
    Tile,
    Refused,       // an exception report: Status, Code, Locator, Text
  };
  Kind Answer = Kind::NotWmts;
  quorvane::Tile Tile;  // rows from the south
  int Status = 400;
  std::string Code, Locator, Text;
};

using QueryParams = std::vector<std::pair<std::string, std::string>>;

WmtsRequest RouteWmts(std::string_view path, const QueryParams& params, const SourceExtent& extent);

}  // namespace tileserver

}  // namespace quorvane
