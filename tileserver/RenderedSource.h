#pragma once
#include "TileCache.h"
#include "TileStore.h"

#include <QImage>

namespace quorvane {

namespace tileserver {

constexpr const char* kDefaultWorldImage = "/usr/share/xplanet/images/earth.jpg";
constexpr int kTileSize = 256;

// Tiles resampled on the fly from an equirectangular world picture
// (longitude -180..180 left to right, latitude 90..-90 top to bottom).
class RenderedSource : public TileStore {
public:
  // throws std::runtime_error when the picture cannot be read
  RenderedSource(const std::string& imagePath, size_t cacheBytes, int jpegQuality = 85);
  TileBytes Picture(const Tile& tile, const std::string& key) override;

  // The tile as pixels, before JPEG encoding.
  QImage Render(const Tile& tile) const;
  const TileCache& cache() const { return cache_; }

private:
  QImage world_;  // Format_RGB32, only read after construction
  int quality_;
  TileCache cache_;
};

}  // namespace tileserver

}  // namespace quorvane
