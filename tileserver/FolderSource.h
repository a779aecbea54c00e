#pragma once
#include "TileCache.h"
#include "TileSource.h"

namespace tileserver {

// Files named KEY.jpg in one folder. Edits show at once: a cached copy is used only while
// the file's identity, size and modification time are unchanged.
class FolderSource : public TileSource {
public:
  FolderSource(std::string folder, size_t cacheBytes);  // throws std::runtime_error
  TileBytes Tile(const TileAddress& tile, const std::string& key) override;

private:
  std::string folder_;  // with a trailing "/"
  TileCache cache_;
};

}  // namespace tileserver
