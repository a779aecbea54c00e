/*
 * Builds tile projects in grids other than Web Mercator and serves them through a real tile server
 * process. ServedGridProject finds the tile holding Taipei at the grid's level and takes it with
 * its neighbours as a range of two by two. It writes the project file, stores each tile as a
 * picture of its own, keeps the decoded pictures and starts a server on the project. mosaicPixel
 * and box then give the pixels and extent that a correct client mosaic must show.
 */
#include "GridProjects.h"

#include "grid/GridProjection.h"
#include "project/KeptSource.h"

#include <QBuffer>
#include <QColor>
#include <cmath>
#include <filesystem>
#include <stdexcept>

using namespace quorvane;

namespace {

// Longitude comes first, then latitude.
constexpr LonLatPoint kTaipei{121.52, 25.04};

// Encodes the image in memory with the given format name at quality 95 and returns the bytes as a
// string.
std::string Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 95);
  return bytes.toStdString();
}

}  // namespace

// The AREA bounds are fixed near Taipei whatever the range, while Zoom and the XY bounds come from
// the level and the range. The file has one thread with empty start cells, uses CR LF line
// endings, and ends with the source lines made from kept.
std::string GridProjectFile(const TileMatrixSet& grid, int level, const TileRange& range, const std::string& format,
                            const std::string& attribution) {
  KeptSource kept;
  kept.Name = "測試";
  kept.Address = "http://127.0.0.1:9/{z}/{x}/{y}." + format;
  kept.Format = format;
  kept.Attribution = attribution;
  kept.Grid = grid;
  std::string file = "[AREA]\r\nLeftLongitude=121.4\r\nRightLongitude=121.7\r\nTopLatitude=25.2\r\n"
                     "BottomLatitude=24.9\r\n\r\n[Zoom]\r\nZoom=" + std::to_string(level) +
                     "\r\n\r\n[XY]\r\nMinX=" + std::to_string(range.MinX) + "\r\nMinY=" + std::to_string(range.MinY) +
                     "\r\nMaxX=" + std::to_string(range.MaxX) + "\r\nMaxY=" + std::to_string(range.MaxY) +
                     "\r\n\r\n[THREADS]\r\nThreadCount=1\r\nT1X=\r\nT1Y=\r\n\r\n";
  for (const std::string& line : ProjectSourceLines(kept)) file += line + "\r\n";
  return file;
}

// WorldCRS84Quad at level 5 with JPEG tiles.
ProjectGrid Crs84Grid() { return {"CRS84", *WellKnownGrid("WorldCRS84Quad"), 5, "jpg"}; }

// The same matrices as CRS84, renamed to EPSG:4326 and marked NorthFirst, so only the axis order
// differs.
ProjectGrid Epsg4326Grid() {
  TileMatrixSet grid = *WellKnownGrid("WorldCRS84Quad");
  grid.Id = "EPSG:4326";
  grid.Crs = "EPSG:4326";
  grid.NorthFirst = true;
  return {"EPSG:4326", grid, 5, "jpg"};
}

// Six levels of 512-pixel tiles. Level i has a cell size of 2048·2^-i and a matrix 2^i wide and
// 9·2^i high, so level 3, the one used, has a cell size of 256 and 8 × 72 tiles.
ProjectGrid UtmGrid() {
  TileMatrixSet grid;
  grid.Id = "UTM51N-512";
  grid.Crs = "EPSG:32651";
  for (int i = 0; i < 6; ++i) {
    TileMatrix m;
    m.Id = std::to_string(i);
    m.CellSize = std::ldexp(2048.0, -i);
    m.Left = 166021.4431;
    m.Top = 9329005.183;
    m.TileWidth = m.TileHeight = 512;
    m.MatrixWidth = 1LL << i;
    m.MatrixHeight = 9LL << i;
    grid.Levels.push_back(m);
  }
  return {"EPSG:32651 512", grid, 3, "png"};
}

ServedGridProject::ServedGridProject(const ProjectGrid& grid, const std::string& name, const std::string& attribution,
                                     const std::string& rules, const std::string& moreLines)
    : grid_(grid), name_(name) {
  const TileMatrixSet& g = grid.Grid;
  // The tile holding Taipei and its neighbours east and south.
  const auto projection = GridProjection::Make(g.Crs);
  if (!projection) throw std::runtime_error(projection.error().Message);
  GridPoint at;
  if (!(*projection)->ToGrid(kTaipei, at)) throw std::runtime_error("Taipei is not in the grid");
  // Flooring the grid position gives the tile that holds the point. With rows counted from the
  // south, row - 1 is the neighbour south of it.
  const int column = int(std::floor(g.ColumnAt(grid.Level, at.X))), row = int(std::floor(g.RowAt(grid.Level, at.Y)));
  range_ = {column, column + 1, row - 1, row};

  WriteWholeFile(dir.file(name + ".vexa"), GridProjectFile(g, grid.Level, range_, grid.Format, attribution) + moreLines);
  std::filesystem::create_directories(dir.file(name));

  const int w = g.Level(grid.Level).TileWidth, h = g.Level(grid.Level).TileHeight;
  const bool png = std::string(grid.Format) == "png";
  for (int x = range_.MinX; x <= range_.MaxX; ++x)
    for (int y = range_.MinY; y <= range_.MaxY; ++y) {
      // k numbers the four tiles 0 to 3: (MinX, MinY) is 0, (MinX, MaxY) is 1, (MaxX, MinY) is 2
      // and (MaxX, MaxY) is 3. For JPEG, k = 3 fills the tile with (220, 50, 180), so every tile
      // has its own colour.
      const int k = (x - range_.MinX) * 2 + (y - range_.MinY);
      QImage image(w, h, QImage::Format_RGB32);
      // PNG tiles get a red and green gradient across the tile, plus a blue level set by k. A
      // misplaced or flipped tile then shows in its pixels.
      if (png) {
        for (int py = 0; py < h; ++py)
          for (int px = 0; px < w; ++px) image.setPixel(px, py, qRgb(px * 255 / w, py * 255 / h, 40 + 60 * k));
      } else {
        image.fill(QColor(40 + 60 * k, 200 - 50 * k, 90 + 30 * k));
      }
      const std::string bytes = Encoded(image, png ? "PNG" : "JPG");
      WriteWholeFile(tilePath(x, y), bytes);
      // What a reader decodes, JPEG's rounding included.
      pictures_[{x, y}] = QImage::fromData(QByteArray::fromStdString(bytes)).convertToFormat(QImage::Format_RGB32);
    }
  std::vector<std::string> args{"--project", dir.file(name + ".vexa")};
  // A rules file is written and passed only when rules were given.
  if (!rules.empty()) args.insert(args.end(), {"--rules", TileServerProcess::writeRulesFile(dir.path(), rules)});
  server_ = std::make_unique<TileServerProcess>(args);
  // root_ is the bare address of the project's own server.
  root_ = "http://127.0.0.1:" + std::to_string(server_->port());
}

std::string ServedGridProject::tilePath(int x, int y) const {
  // Files are named NAME/x_y.jpg inside the temporary folder, with the row counted from the south.
  return dir.file(name_ + "/" + std::to_string(x) + "_" + std::to_string(y) + ".jpg");
}

// py counts from the top, so the tile row is MaxY - py / TileHeight. For example, with 256-pixel
// tiles, py = 300 reads row 44 of tile row MaxY - 1.
QRgb ServedGridProject::mosaicPixel(int px, int py) const {
  const TileMatrix m = grid_.Grid.Level(grid_.Level);
  const int x = range_.MinX + px / m.TileWidth, y = range_.MaxY - py / m.TileHeight;
  return picture(x, y).pixel(px % m.TileWidth, py % m.TileHeight);
}

// Spans from the low corner of the (MinX, MinY) tile to the high corner of the (MaxX, MaxY) tile,
// so it covers all four tiles.
GridBox ServedGridProject::box() const {
  const TileMatrixSet& g = grid_.Grid;
  const GridBox low = g.TileBox({grid_.Level, range_.MinX, range_.MinY});
  const GridBox high = g.TileBox({grid_.Level, range_.MaxX, range_.MaxY});
  return {low.MinX, low.MinY, high.MaxX, high.MaxY};
}
