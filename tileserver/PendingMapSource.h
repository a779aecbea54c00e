#pragma once
#include "MapSource.h"
#include "RenderedSource.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace quorvane {

namespace tileserver {

// What the page says while the default map waits for its data.
inline constexpr const char* kMapDataPending = "地圖資料製作中: 暫時只顯示世界圖片, 做好後自動換成完整地圖";

// The default map while its data is still being made (a first build makes it beside the
// programs while they already run): the world picture alone, until the map data file is
// there; from then on the full map, without a restart. Needs a QGuiApplication, as MapSource.
class PendingMapSource : public TileStore {
public:
  // throws std::runtime_error when the picture cannot be read
  PendingMapSource(const std::string& imagePath, const std::string& mapDataPath, size_t cacheBytes,
                   std::chrono::milliseconds checkEvery = std::chrono::seconds(2));
  TileBytes Picture(const Tile& tile, const std::string& key) override;
  SourceExtent Extent() const override;

private:
  void LookForMap();

  const std::string image_, mapData_;
  const size_t cacheBytes_;
  const std::chrono::milliseconds checkEvery_;
  RenderedSource plain_;
  std::mutex looking_;
  std::chrono::steady_clock::time_point nextLook_;  // under looking_
  std::unique_ptr<MapSource> owned_;                // set once, under looking_
  std::atomic<MapSource*> map_{nullptr};            // what requests read
};

}  // namespace tileserver

}  // namespace quorvane
