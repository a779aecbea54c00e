#pragma once
#include "FolderSource.h"
#include "WarpedTiles.h"

#include <memory>
#include <string>

namespace quorvane {

namespace tileserver {

// A downloaded project's tiles (X_Y.jpg, the row counted from the south) at its zoom (the
// level of its grid) and within its range; every other tile, and a tile whose file is the blank picture or empty,
// is missing, and so is one whose header gives a side beyond kMaxTileSide (a picture the
// viewer and the combiner refuse without decoding it). The files are read as the folder
// source reads them (beneath the folder, no links, no pipes). A project of another grid
// than Web Mercator is also served as Web Mercator tiles warped from its own (WebPicture),
// its area's tiles only, when GDAL can use its grid.
class ProjectSource : public TileStore {
public:
  // Throws std::runtime_error with the reason a file is no project. blankPicture: the
  // bytes of the blank picture (may be empty).
  ProjectSource(const std::string& projectPath, std::string blankPicture, size_t cacheBytes);

  TileBytes Picture(const Tile& tile, const std::string& key) override;
  // Warped tiles are made on request.
  bool AnswersAtOnce() const override { return !warped_; }
  WebTile WebPicture(const Tile& tile, const std::string& key) override;
  SourceExtent Extent() const override { return extent_; }

private:
  void WarpToWebMercator(const std::string& projectPath, const TileMatrixSet& grid, size_t cacheBytes);

  int zoom_ = 0;  // the level, in the project's grid
  TileRange range_;
  std::string blank_;
  SourceExtent extent_;
  std::unique_ptr<FolderSource> folder_;
  std::unique_ptr<WarpedTiles> warped_;  // null for Web Mercator
};

}  // namespace tileserver

}  // namespace quorvane
