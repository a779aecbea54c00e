#pragma once
// Downloaded projects in other grids than Web Mercator, served by the real tile service, for
// the WMTS tests: each tile a picture of its own, so a client's mosaic shows where it put it.
#include "TempDir.h"
#include "TileServerProcess.h"

#include "tiles/TileMatrixSet.h"

#include <QImage>
#include <map>
#include <memory>
#include <string>

struct ProjectGrid {
  const char* Name;
  quorvane::TileMatrixSet Grid;
  int Level = 0;
  const char* Format = "jpg";  // "jpg" tiles are JPEG of one colour each, "png" a pattern each
};

// WorldCRS84Quad; the same set as EPSG:4326 (latitude first); a UTM zone 51N set of
// 512-pixel tiles.
ProjectGrid Crs84Grid();
ProjectGrid Epsg4326Grid();
ProjectGrid UtmGrid();

// The text of a project file of the grid's level and range (rows from the south), made from
// a source of that grid.
std::string GridProjectFile(const quorvane::TileMatrixSet& grid, int level, const quorvane::TileRange& range,
                            const std::string& format = "jpg", const std::string& attribution = "");

class ServedGridProject {
public:
  // A project of two by two tiles around Taipei at the grid's level, every tile stored,
  // served by a tileserver of its own. name: the project's name (its file NAME.vexa).
  // rules: fault rules for the service ("" for none); moreLines: more of the project file.
  explicit ServedGridProject(const ProjectGrid& grid, const std::string& name = "Grid",
                             const std::string& attribution = "", const std::string& rules = "",
                             const std::string& moreLines = "");

  const ProjectGrid& grid() const { return grid_; }
  const quorvane::TileRange& range() const { return range_; }
  std::string root() const { return root_; }
  std::string tilePath(int x, int y) const;  // the stored file of a tile (rows from the south)
  const QImage& picture(int x, int y) const { return pictures_.at({x, y}); }
  // The mosaic's pixel (column px, row py from the top of the project's tiles): r, g, b.
  QRgb mosaicPixel(int px, int py) const;
  quorvane::GridBox box() const;  // the project's tiles in the grid's system, easting first

  TempDir dir;

private:
  ProjectGrid grid_;
  quorvane::TileRange range_;
  std::string name_;
  std::map<std::pair<int, int>, QImage> pictures_;
  std::unique_ptr<TileServerProcess> server_;
  std::string root_;
};
