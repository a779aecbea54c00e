#pragma once
#include "MapScene.h"
#include "MapWidget.h"
#include "TempDir.h"
#include "tiles/TileMatrixSet.h"

#include <QImage>
#include <QPointF>
#include <QPolygonF>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A projected grid for the viewer's tests: UTM zone 51N (EPSG:32651), 512-pixel tiles,
// twelve levels from 2048 m to 1 m a pixel, its corner at easting 300000, northing
// 5400000 (north-east China, two and a half degrees west of the zone's middle meridian,
// where the grid's north is turned about two degrees against the map's).
quorvane::TileMatrixSet UtmTestGrid();
// The level of 1 m pixels, 200 x 200 tiles of 512 m.
inline constexpr int kUtmTestLevel = 11;

// The outline of the test grid's tile (x, y of kUtmTestLevel, rows from the south) on the
// Web Mercator map in normalized world coordinates, from the north-west corner clockwise,
// steps points a side, each worked out from the grid's definition and transformed by GDAL
// (EPSG:32651 to EPSG:3857): an independent account of where the tile lies.
std::vector<QPointF> UtmTileOnMap(int x, int y, int steps);

// The outline of WorldCRS84Quad's tile (x, y of level, rows from the south) on the map, its
// four corners worked out from the set's definition (180 / 2^level degrees a tile from
// -180, -90) and transformed by GDAL (EPSG:4326 to EPSG:3857).
std::vector<QPointF> Crs84TileOnMap(int level, int x, int y);

// The map scene and its widget on Qt's offscreen platform, side x side pixels. The tile
// service by default never answers a picture (a closed port): the map under a project is
// the same before and after.
struct OtherGridView {
  TempDir dir;
  std::string blank;
  std::unique_ptr<quorvane::MapScene> scene;
  std::unique_ptr<quorvane::MapWidget> widget;

  explicit OtherGridView(const quorvane::AppSettings* settings = nullptr,
                         quorvane::MapScene::Options options = {}, int side = 900);
  ~OtherGridView();
  // Until nothing is pending or coming (a generous bound: a map of another source's tiles
  // fetched one after another from a loopback server takes its time on a busy machine).
  void Settle(int ms = 30000);
  QImage Grab();
  QPolygonF OnScreen(const std::vector<QPointF>& normalized) const;
};

// A JPEG of side x side pixels, a pattern of its own for every tile.
std::string GridTilePicture(int side, int x, int y);

// Where a tile (x, y: rows from the south) lies on the map, normalized, as GDAL places it.
using TileOnMap = std::function<std::vector<QPointF>(int x, int y)>;

// A project of a level of grid, its tiles in folder P/; its rectangle in degrees the one
// round the range's tiles (onMap: where a tile lies on the map), so that each of them is the
// project's.
std::string WriteGridProject(const std::string& folder, const quorvane::TileMatrixSet& grid,
                             int level, const quorvane::TileRange& r,
                             const std::map<std::pair<int, int>, std::string>& files,
                             const TileOnMap& onMap);
std::string WriteUtmProject(const std::string& folder, const quorvane::TileRange& r,
                            const std::map<std::pair<int, int>, std::string>& files);
