#include "ProjectSource.h"

#include "job/ProjectOpen.h"
#include "platform/PictureHeader.h"
#include "tiles/TileGrid.h"

#include <stdexcept>

namespace quorvane {

namespace tileserver {

ProjectSource::ProjectSource(const std::string& projectPath, std::string blankPicture,
                             size_t cacheBytes)
    : blank_(std::move(blankPicture)) {
  const Result<ProjectInfo> opened = OpenProject(projectPath);
  if (!opened) throw std::runtime_error(opened.error().Message);
  const ProjectInfo& p = *opened;
  if (p.Zoom > kMaxZoom) throw std::runtime_error("zoom " + std::to_string(p.Zoom) + " is beyond the service's");
  zoom_ = p.Zoom;
  minX_ = std::uint32_t(p.Range.MinX);
  maxX_ = std::uint32_t(p.Range.MaxX);
  minY_ = std::uint32_t(p.Range.MinY);
  maxY_ = std::uint32_t(p.Range.MaxY);
  extent_.name = p.Names.BaseName;
  extent_.west = double(TileXToLongitude(p.Range.MinX, p.Zoom));
  extent_.east = double(TileXToLongitude(double(p.Range.MaxX) + 1, p.Zoom));
  extent_.south = double(TileYToLatitude(p.Range.MinY, p.Zoom));
  extent_.north = double(TileYToLatitude(double(p.Range.MaxY) + 1, p.Zoom));
  extent_.minZoom = extent_.maxZoom = p.Zoom;
  folder_ = std::make_unique<FolderSource>(p.Names.TileFolder(), cacheBytes);
}

TileBytes ProjectSource::Tile(const TileAddress& tile, const std::string&) {
  if (tile.zoom != zoom_ || tile.column < minX_ || tile.column > maxX_ || tile.row < minY_ ||
      tile.row > maxY_)
    return nullptr;
  const std::string name = std::to_string(tile.column) + "_" + std::to_string(tile.row);
  TileBytes bytes = folder_->Tile(tile, name);
  // A failed fetch's stand-in is no tile of the place.
  if (!bytes || bytes->empty() || (!blank_.empty() && *bytes == blank_)) return nullptr;
  // A picture the viewer and the combiner refuse as a bomb is handed to no other reader.
  if (BeyondTileSide(*bytes)) return nullptr;
  return bytes;
}

}  // namespace tileserver

}  // namespace quorvane
