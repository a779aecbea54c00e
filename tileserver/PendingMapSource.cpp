#include "PendingMapSource.h"

#include <sys/stat.h>

namespace quorvane {

namespace tileserver {

PendingMapSource::PendingMapSource(const std::string& imagePath, const std::string& mapDataPath,
                                   size_t cacheBytes, std::chrono::milliseconds checkEvery)
    : image_(imagePath), mapData_(mapDataPath), cacheBytes_(cacheBytes), checkEvery_(checkEvery),
      plain_(imagePath, cacheBytes / 4) {}

void PendingMapSource::LookForMap() {
  std::unique_lock lock(looking_, std::try_to_lock);
  if (!lock.owns_lock() || owned_) return;  // another thread is looking
  const auto now = std::chrono::steady_clock::now();
  if (now < nextLook_) return;
  nextLook_ = now + checkEvery_;
  // The build moves the file in whole, so one that is there is complete.
  struct stat info {};
  if (stat(mapData_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  try {
    owned_ = std::make_unique<MapSource>(image_, mapData_, cacheBytes_);
    map_.store(owned_.get());
  } catch (const std::exception&) {
    // Not readable yet (or damaged): the plain picture goes on, and the next look tries again.
  }
}

TileBytes PendingMapSource::Picture(const Tile& tile, const std::string& key) {
  if (MapSource* map = map_.load()) return map->Picture(tile, key);
  LookForMap();
  if (MapSource* map = map_.load()) return map->Picture(tile, key);
  return plain_.Picture(tile, key);
}

SourceExtent PendingMapSource::Extent() const {
  if (MapSource* map = map_.load()) return map->Extent();
  SourceExtent e;
  e.Notice = kMapDataPending;
  return e;
}

}  // namespace tileserver

}  // namespace quorvane
