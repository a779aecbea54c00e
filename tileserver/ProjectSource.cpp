/*
 * Serves the tiles of one saved project at its single level from the project's tile folder. A Web
 * Mercator project is opened through OpenProject; a project on another grid goes through
 * OpenGridProject, which checks levels and ranges against that grid. The constructor records the
 * level, tile range and extent in degrees. For other grids it also tries to build WarpedTiles,
 * which read source tiles back through Picture and answer WebPicture.
 */
#include "ProjectSource.h"
#include "platform/Texts.h"

#include "grid/GridProjection.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/FileRead.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "project/JobNames.h"
#include "project/KeptSource.h"
#include "project/ProjectOpen.h"
#include "project/ProjectShape.h"
#include "tiles/PictureHeader.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace quorvane {

namespace tileserver {

namespace {

std::optional<long long> Number(const TIniFile& ini, const char* section, const char* key) {
  const std::string text = ini.ReadString(section, key, "");
  // A missing key and a value that is not a whole number both give nullopt, so both report the key
  // as not found.
  if (text.empty()) return std::nullopt;
  try {
    return StrToInt(text);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

struct GridProject {
  int Level = 0;
  TileRange Range;
  JobNames Names;
};

// A project of another grid than Web Mercator, checked as OpenProject checks one but
// against the grid's own levels and matrices (OpenProject knows Web Mercator's only).
GridProject OpenGridProject(const std::string& path, const TileMatrixSet& grid) {
  std::string bytes;
  if (ReadRegularFile(path, bytes, kMaxProjectFileBytes) != ReadResult::Ok)
    throw std::runtime_error(QTr("ProjectOpen", "無法開啟專案檔案:\n%1").arg(QString::fromStdString(path)).toStdString());
  const std::string head = QTr("ProjectOpen", "不是專案檔案:\n%1").arg(QString::fromStdString(path)).toStdString() + "\n";
  // The raw bytes are read and checked before the INI reader parses the same file.
  if (bytes.find('\0') != std::string::npos) throw std::runtime_error(head + Tr("ProjectOpen", "檔案含有 NUL 字元."));
  const TIniFile ini(path);
  const auto level = Number(ini, "Zoom", "Zoom");
  if (!level) throw std::runtime_error(head + Tr("ProjectOpen", "找不到縮放層級 ([Zoom] Zoom)."));
  if (!grid.HasLevel(*level))
    throw std::runtime_error(head + QTr("ProjectSource", "層級 %1 不在網格的層級 (0 到 %2) 之內.")
                                        .arg(QString::number(*level), QString::number(grid.LevelCount() - 1))
                                        .toStdString());
  const auto minX = Number(ini, "XY", "MinX"), minY = Number(ini, "XY", "MinY"), maxX = Number(ini, "XY", "MaxX"),
             maxY = Number(ini, "XY", "MaxY");
  if (!minX || !minY || !maxX || !maxY) throw std::runtime_error(head + Tr("ProjectOpen", "找不到圖塊範圍 ([XY] MinX, MinY, MaxX, MaxY)."));
  if (*minX > *maxX || *minY > *maxY)
    throw std::runtime_error(head + Tr("ProjectOpen", "圖塊範圍不正確 (MinX 大於 MaxX 或 MinY 大於 MaxY)."));
  // A range reaching past the level's matrix is cut to it: no tile exists there.
  const TileRange matrix = grid.LevelRange(int(*level));
  GridProject p;
  p.Level = int(*level);
  // Clamped as long long before narrowing to int, so huge values in the file are cut first; a
  // matrix 0 to 99 and MinX -5, MaxX 120 give 0 to 99.
  p.Range = {int(std::max<long long>(*minX, matrix.MinX)), int(std::min<long long>(*maxX, matrix.MaxX)),
             int(std::max<long long>(*minY, matrix.MinY)), int(std::min<long long>(*maxY, matrix.MaxY))};
  if (p.Range.Count() == 0)
    throw std::runtime_error(head + QTr("ProjectSource", "圖塊範圍在第 %1 層的網格之外.").arg(*level).toStdString());
  p.Names = DeriveNames(ExtractFilePath(path), ExtractFileName(path));
  return p;
}

// The place of a box of the grid in degrees: its edges followed in small steps, since a
// projected grid's straight edges are curves in longitude and latitude.
bool LonLatBounds(const TileMatrixSet& grid, const GridBox& box, SourceExtent& e) {
  const auto projection = GridProjection::Make(grid.Crs);
  if (!projection) return false;
  constexpr int kSteps = 64;
  // Start inverted, so the first converted point sets all four.
  double west = 180, south = 90, east = -180, north = -90;
  bool any = false;
  // 65 points per edge, t from 0 to 1 in steps of 1/64; points PROJ cannot convert are skipped,
  // and none converted gives false.
  for (int i = 0; i <= kSteps; ++i) {
    const double t = double(i) / kSteps;
    const double x = box.MinX + (box.MaxX - box.MinX) * t, y = box.MinY + (box.MaxY - box.MinY) * t;
    for (const GridPoint point : {GridPoint{x, box.MinY}, GridPoint{x, box.MaxY}, GridPoint{box.MinX, y},
                                  GridPoint{box.MaxX, y}}) {
      LonLatPoint place;
      if (!(*projection)->ToLonLat(point, place)) continue;
      west = std::min(west, place.Lon);
      east = std::max(east, place.Lon);
      south = std::min(south, place.Lat);
      north = std::max(north, place.Lat);
      any = true;
    }
  }
  if (!any) return false;
  e.West = std::max(west, -180.0);
  e.East = std::min(east, 180.0);
  e.South = std::max(south, -90.0);
  e.North = std::min(north, 90.0);
  return true;
}

}  // namespace

ProjectSource::ProjectSource(const std::string& projectPath, std::string blankPicture,
                             size_t cacheBytes)
    : blank_(std::move(blankPicture)) {
  const Result<TileMatrixSet> grid = ReadProjectGrid(projectPath);
  if (!grid) throw std::runtime_error(grid.error().Message);
  JobNames names;
  if (grid->IsWebMercator()) {
    const Result<ProjectInfo> opened = OpenProject(projectPath);
    if (!opened) throw std::runtime_error(opened.error().Message);
    const ProjectInfo& p = *opened;
    // Levels above kMaxServedZoom are refused.
    if (p.Zoom > kMaxServedZoom) throw std::runtime_error("zoom " + std::to_string(p.Zoom) + " is beyond the service's");
    zoom_ = p.Zoom;
    range_ = p.Range;
    names = p.Names;
    extent_.West = double(TileXToLongitude(p.Range.MinX, p.Zoom));
    // Tile edges: MaxX + 1 is the east edge of the last column, and MaxY + 1 the north edge of the
    // top row, since rows count from the south.
    extent_.East = double(TileXToLongitude(double(p.Range.MaxX) + 1, p.Zoom));
    extent_.South = double(TileYToLatitude(p.Range.MinY, p.Zoom));
    extent_.North = double(TileYToLatitude(double(p.Range.MaxY) + 1, p.Zoom));
  } else {
    const GridProject p = OpenGridProject(projectPath, *grid);
    zoom_ = p.Level;
    range_ = p.Range;
    names = p.Names;
    const GridBox low = grid->TileBox({zoom_, range_.MinX, range_.MinY});
    // A box spanning the range's two corner tiles, from the first tile's minimum corner to the
    // last tile's maximum corner.
    const GridBox high = grid->TileBox({zoom_, range_.MaxX, range_.MaxY});
    if (!LonLatBounds(*grid, {low.MinX, low.MinY, high.MaxX, high.MaxY}, extent_))
      throw std::runtime_error(QTr("ProjectSource", "PROJ 無法把網格 %1 的圖塊範圍換算為經緯度").arg(QString::fromStdString(grid->Crs)).toStdString());
  }
  extent_.Name = names.BaseName;
  extent_.Grid = *grid;
  extent_.Tiles = range_;
  // The source the project was made from names whose pictures these are, and what they are.
  if (const auto kept = ReadProjectSource(projectPath)) {
    extent_.Attribution = kept->Attribution;
    // Format is set before WarpToWebMercator, which reads it to choose Png.
    if (AsciiLower(kept->Format) == "png") extent_.Format = "image/png";
  }
  extent_.MinZoom = extent_.MaxZoom = zoom_;
  // folder_ must exist before the warp, whose Read and Stamp go through it.
  folder_ = std::make_unique<FolderSource>(names.TileFolder(), cacheBytes);
  if (!grid->IsWebMercator()) WarpToWebMercator(projectPath, *grid, cacheBytes);
}

void ProjectSource::WarpToWebMercator(const std::string& projectPath, const TileMatrixSet& grid, size_t cacheBytes) {
  // Without its area's tiles or a grid GDAL can use, the project is still its own WMTS.
  const auto notWarped = [](const std::string& why) {
    std::fprintf(stderr, "tileserver: no Web Mercator tiles of this project (WMTS only): %s\n", why.c_str());
  };
  Result<std::shared_ptr<const TileCoverage>> coverage = LoadProjectCoverage(projectPath, zoom_);
  // notWarped returns void, so each failure leaves warped_ null and WebPicture falls back to
  // TileStore's.
  if (!coverage) return notWarped(coverage.error().Message);
  GridTiles tiles;
  tiles.Grid = grid;
  tiles.Level = zoom_;
  tiles.Range = range_;
  tiles.Coverage = std::move(*coverage);
  tiles.Png = extent_.Format == "image/png";
  // Picture ignores the key, so the empty string is enough; tiles outside the range come back
  // null.
  tiles.Read = [this](int x, int y) { return Picture(Tile{zoom_, x, y}, ""); };
  tiles.Stamp = [this](int x, int y, bool& settled) {
    // The same x_y name Picture fetches, so the stamp belongs to the file read.
    return folder_->FileStamp(std::to_string(x) + "_" + std::to_string(y), settled);
  };
  try {
    warped_ = std::make_unique<WarpedTiles>(std::move(tiles), cacheBytes);
  } catch (const std::runtime_error& e) {
    return notWarped(e.what());
  }
  // Set only after WarpedTiles was built.
  extent_.Warped = true;
  extent_.WebMinZoom = warped_->MinZoom();
  extent_.WebMaxZoom = warped_->MaxZoom();
}

WebTile ProjectSource::WebPicture(const Tile& tile, const std::string& key) {
  if (!warped_) return TileStore::WebPicture(tile, key);
  return warped_->Picture(tile);
}

TileBytes ProjectSource::Picture(const Tile& tile, const std::string&) {
  if (tile.Zoom != zoom_ || tile.X < range_.MinX || tile.X > range_.MaxX || tile.Y < range_.MinY ||
      tile.Y > range_.MaxY)
    return nullptr;
  const std::string name = std::to_string(tile.X) + "_" + std::to_string(tile.Y);
  TileBytes bytes = folder_->Picture(tile, name);
  // A failed fetch's stand-in is no tile of the place.
  if (!bytes || bytes->empty() || (!blank_.empty() && *bytes == blank_)) return nullptr;
  // A picture the viewer and the combiner refuse as a bomb is handed to no other reader.
  if (BeyondTileSide(*bytes)) return nullptr;
  return bytes;
}

}  // namespace tileserver

}  // namespace quorvane
