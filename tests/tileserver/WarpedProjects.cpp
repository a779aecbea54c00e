/*
 * Builds a test project around Taipei in a given tile grid. The project file gets an [AREA]
 * section, and 4x3 source pictures are written with deliberate faults: one missing, one blank, one
 * that does not decode, and an east column outside the area. A tile server process is then started
 * on the project. Helpers work out the expected web tile by warping the same files through
 * GridWarper and source(). Further helpers rewrite a source file in place and compare a served
 * picture with the expected one. The constructor must finish before any helper is called, and the
 * warper is made on the first call to expected().
 */
#include "WarpedProjects.h"

#include "grid/GridProjection.h"
#include "project/ProjectShape.h"
#include "warp/PictureDecode.h"
#include "warp/WarpLevels.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

using namespace quorvane;

namespace {

// Longitude first, then latitude. The project's tiles are laid out around the grid tile that holds
// this point.
constexpr LonLatPoint kTaipei{121.52, 25.04};

// Throws with the grid library's message when the grid's coordinate system cannot be set up.
std::unique_ptr<GridProjection> ProjectionOf(const TileMatrixSet& grid) {
  Result<std::unique_ptr<GridProjection>> p = GridProjection::Make(grid.Crs);
  if (!p) throw std::runtime_error(p.error().Message);
  return std::move(*p);
}

// Converts the centre of the tile's box in grid coordinates to longitude and latitude.
LonLatPoint MiddleOfTile(const GridProjection& projection, const TileMatrixSet& grid, int level, int x, int y) {
  const GridBox b = grid.TileBox(Tile{level, x, y});
  LonLatPoint p;
  if (!projection.ToLonLat({(b.MinX + b.MaxX) / 2, (b.MinY + b.MaxY) / 2}, p))
    throw std::runtime_error("a tile's middle is beyond the grid's system");
  return p;
}

// Sets both the access and the modification time to secondsAgo before now.
void Age(const std::string& path, int secondsAgo) {
  const timespec when{std::time(nullptr) - secondsAgo, 0};
  const timespec times[2] = {when, when};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the time of " + path);
}

}  // namespace

WarpedProject::WarpedProject(ProjectGrid grid, std::string name, std::string attribution,
                             std::vector<std::string> serverArgs)
    : grid_(std::move(grid)), name_(std::move(name)), attribution_(std::move(attribution)),
      serverArgs_(std::move(serverArgs)) {
  const TileMatrixSet& g = grid_.Grid;
  const auto projection = ProjectionOf(g);
  GridPoint at;
  if (!projection->ToGrid(kTaipei, at)) throw std::runtime_error("Taipei is not in the grid");
  // Flooring the fractional column and row at Taipei gives the indices of the tile that holds it.
  const int column = int(std::floor(g.ColumnAt(level(), at.X))), row = int(std::floor(g.RowAt(level(), at.Y)));
  // Four columns, three rows, Taipei's tile in the second column of the middle row.
  range_ = {column - 1, column + 2, row - 1, row + 1};

  // The area runs from the middle of the south-west tile to the middle of the north-east
  // tile but one column: the east column lies outside it.
  const LonLatPoint a = MiddleOfTile(*projection, g, level(), range_.MinX, range_.MinY);
  // MaxX - 1 makes the north-east corner the middle of the third column, so the fourth column lies
  // east of the area.
  const LonLatPoint b = MiddleOfTile(*projection, g, level(), range_.MaxX - 1, range_.MaxY);
  char area[256];
  // min and max make the area's edges right whichever way the grid's axes run, with the top edge
  // taking the larger latitude.
  std::snprintf(area, sizeof area,
                "[AREA]\r\nLeftLongitude=%.6f\r\nRightLongitude=%.6f\r\nTopLatitude=%.6f\r\nBottomLatitude=%.6f\r\n",
                std::min(a.Lon, b.Lon), std::max(a.Lon, b.Lon), std::max(a.Lat, b.Lat), std::min(a.Lat, b.Lat));
  std::string file = GridProjectFile(g, level(), range_, grid_.Format, attribution_);
  // Replaces the generated file's first section, everything before its first blank line, with the
  // area section. Keeping the text from end + 2 keeps one CRLF, so a blank line still follows the
  // area.
  const size_t end = file.find("\r\n\r\n");
  file = area + file.substr(end + 2);
  WriteWholeFile(projectPath(), file);
  std::filesystem::create_directories(dir.file(name_));

  // source() treats a tile whose bytes equal this picture as having no picture.
  blank_ = ReadWholeFile(std::string(QV_BIN_DIR) + "/blankimg/blank.jpg");
  if (blank_.empty()) throw std::runtime_error("no blank picture beside the programs");
  // Numbers the tiles 1 to 12 in row order, so each pattern gets its own blue of (40 + 50k) % 256.
  int k = 0;
  for (int y = range_.MinY; y <= range_.MaxY; ++y)
    for (int x = range_.MinX; x <= range_.MaxX; ++x) {
      ++k;
      if (y == range_.MinY && x == range_.MinX) continue;  // missing
      std::string bytes = pattern(k);
      if (y == range_.MinY && x == range_.MinX + 1) bytes = blank_;
      // Starts as a picture, does not decode.
      if (y == range_.MinY && x == range_.MinX + 2)
        bytes = png() ? std::string("\x89PNG\r\n\x1a\n not a picture", 24) : std::string("\xFF\xD8\xFF not a picture", 18);
      WriteWholeFile(tilePath(x, y), bytes);
      // Settled files, which the service may cache.
      Age(tilePath(x, y), 3600);
    }
  // source() uses the coverage loaded from the written project file to decide which tiles lie in
  // the area.
  Result<std::shared_ptr<const TileCoverage>> coverage = LoadProjectCoverage(projectPath(), level());
  if (!coverage) throw std::runtime_error(coverage.error().Message);
  coverage_ = *coverage;

  std::vector<std::string> args{"--project", projectPath()};
  args.insert(args.end(), serverArgs_.begin(), serverArgs_.end());
  server_ = std::make_unique<TileServerProcess>(args);
  root_ = "http://127.0.0.1:" + std::to_string(server_->port());
}

// Each tile file sits under the project's own directory as "x_y.jpg".
std::string WarpedProject::tilePath(int x, int y) const {
  return dir.file(name_ + "/" + std::to_string(x) + "_" + std::to_string(y) + ".jpg");
}

// Red rises from west to east, green from top to bottom, and blue comes from k. The saved format
// follows png().
std::string WarpedProject::pattern(int k) const {
  const TileMatrix m = grid().Level(level());
  const int w = m.TileWidth, h = m.TileHeight;
  QImage image(w, h, QImage::Format_RGB32);
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      // Lines every 32 pixels and a diagonal: a shift or a flip of a few pixels shows.
      const bool line = px % 32 == 0 || py % 32 == 0 || std::abs(px - py * w / h) < 2;
      image.setPixel(px, py, line ? qRgb(20, 20, 20) : qRgb(px * 255 / w, py * 255 / h, (40 + 50 * k) % 256));
    }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, png() ? "PNG" : "JPG", 95);
  return bytes.toStdString();
}

// Writes into the existing file without truncating it, then resize_file cuts it to the new length.
// With keepTime the old access and modification times are put back, so only the contents differ.
// Otherwise the file is dated 30 minutes ago, which differs from the hour-old stamp.
void WarpedProject::rewrite(int x, int y, const std::string& bytes, bool keepTime) const {
  const std::string path = tilePath(x, y);
  struct stat before;
  if (stat(path.c_str(), &before) != 0) throw std::runtime_error("no file " + path);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + path);
    f.write(bytes.data(), std::streamsize(bytes.size()));
  }
  std::filesystem::resize_file(path, bytes.size());
  if (!keepTime) return Age(path, 1800);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the time of " + path);
}

// The reference lookup gives no picture outside the range or the area, for a missing or empty
// file, and for the blank picture. Otherwise it decodes the stored bytes.
SourcePicture WarpedProject::source(long long x, long long y) const {
  if (x < range_.MinX || x > range_.MaxX || y < range_.MinY || y > range_.MaxY) return nullptr;
  if (!InProjectArea(coverage_.get(), Tile{level(), int(x), int(y)})) return nullptr;
  const std::string path = tilePath(int(x), int(y));
  if (!FileExists(path)) return nullptr;
  const std::string bytes = ReadWholeFile(path);
  if (bytes.empty() || bytes == blank_) return nullptr;
  return DecodeSourceTile(grid(), level(), bytes);
}

// The warper is made once, on the first call, and reused. It warps to the web tile with bilinear
// sampling and takes grid tiles from source().
WarpOutcome WarpedProject::expected(const Tile& tile, PixelBuffer& out) const {
  if (!warper_) {
    Result<std::unique_ptr<GridWarper>> made = GridWarper::Make(grid());
    if (!made) throw std::runtime_error(made.error().Message);
    warper_ = std::move(*made);
  }
  Result<WarpOutcome> outcome = warper_->Warp(level(), WebMercatorTileTarget(tile), Resampling::Bilinear,
                                               [this](long long x, long long y) { return source(x, y); }, out);
  if (!outcome) throw std::runtime_error(outcome.error().Message);
  return *outcome;
}

// Tiles that have a file but lie outside the project area, such as the east column.
std::vector<std::pair<int, int>> WarpedProject::storedOutsideArea() const {
  std::vector<std::pair<int, int>> out;
  for (int y = range_.MinY; y <= range_.MaxY; ++y)
    for (int x = range_.MinX; x <= range_.MaxX; ++x)
      if (!InProjectArea(coverage_.get(), Tile{level(), x, y}) && FileExists(tilePath(x, y))) out.emplace_back(x, y);
  return out;
}

TileRange WarpedProject::webRange(int zoom) const {
  return WebMercatorRangeOf(*ProjectionOf(grid()), grid(), level(), range_, zoom);
}

// The XYZ route counts rows from the north. For example, Tile{2, 1, 3} becomes "/2/1/0.jpg".
std::string XyzPath(const Tile& tile) {
  return "/" + std::to_string(tile.Zoom) + "/" + std::to_string(tile.X) + "/" + std::to_string(tile.RowFromNorth()) +
         ".jpg";
}

// out is resized first, so it has the web tile's size even when decoding fails. A picture of any
// other size is rejected before decoding.
bool DecodeServed(const std::string& bytes, PixelBuffer& out) {
  out.Resize(kWebTileSide, kWebTileSide);
  const std::optional<PictureSize> size = PictureSizeOf(bytes);
  if (!size || size->Width != kWebTileSide || size->Height != kWebTileSide) return false;
  return DecodePicture(bytes, kWebTileSide, kWebTileSide, out.View());
}

// Alpha mismatches are counted over every pixel, and colour only over pixels opaque in want. For a
// channel difference of (10, 60, 0), Mean is 70/3 ≈ 23.3, and the pixel counts as far because 60 >
// 48. With no opaque pixel, Mean and FarShare keep their defaults.
PictureDifference Compare(PixelBuffer& got, PixelBuffer& want) {
  PictureDifference d;
  const Pixels g = got.View(), w = want.View();
  long long opaque = 0, far = 0;
  double sum = 0;
  for (int y = 0; y < want.Height(); ++y)
    for (int x = 0; x < want.Width(); ++x) {
      const uint8_t ga = g.Alpha[y * g.AlphaStride + x], wa = w.Alpha[y * w.AlphaStride + x];
      if (ga != wa) ++d.AlphaDiffers;
      if (wa != 255) continue;
      ++opaque;
      int most = 0;
      for (int b = 0; b < 3; ++b) {
        const int diff = std::abs(int(g.Rgb[y * g.RgbStride + x * 3 + b]) - int(w.Rgb[y * w.RgbStride + x * 3 + b]));
        sum += diff;
        most = std::max(most, diff);
      }
      if (most > 48) ++far;
    }
  if (opaque > 0) {
    d.Mean = sum / double(opaque * 3);
    d.FarShare = double(far) / double(opaque);
  }
  return d;
}
