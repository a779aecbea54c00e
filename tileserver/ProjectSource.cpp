#include "ProjectSource.h"

#include "project/KeptSource.h"
#include "project/ProjectOpen.h"
#include "tiles/PictureHeader.h"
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
  if (p.Zoom > kMaxServedZoom) throw std::runtime_error("zoom " + std::to_string(p.Zoom) + " is beyond the service's");
  zoom_ = p.Zoom;
  minX_ = p.Range.MinX;
  maxX_ = p.Range.MaxX;
  minY_ = p.Range.MinY;
  maxY_ = p.Range.MaxY;
  extent_.Name = p.Names.BaseName;
  // The source the project was made from names whose pictures these are.
  if (const auto kept = ReadProjectSource(projectPath)) extent_.Attribution = kept->Attribution;
  extent_.West = double(TileXToLongitude(p.Range.MinX, p.Zoom));
  extent_.East = double(TileXToLongitude(double(p.Range.MaxX) + 1, p.Zoom));
  extent_.South = double(TileYToLatitude(p.Range.MinY, p.Zoom));
  extent_.North = double(TileYToLatitude(double(p.Range.MaxY) + 1, p.Zoom));
  extent_.MinZoom = extent_.MaxZoom = p.Zoom;
  folder_ = std::make_unique<FolderSource>(p.Names.TileFolder(), cacheBytes);
}

TileBytes ProjectSource::Picture(const Tile& tile, const std::string&) {
  if (tile.Zoom != zoom_ || tile.X < minX_ || tile.X > maxX_ || tile.Y < minY_ ||
      tile.Y > maxY_)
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
