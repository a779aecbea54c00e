/*
 * Prices cached source pictures by memory and tells a stored null apart from an absent key.
 */
#include "PictureCache.h"

namespace quorvane {

namespace tileserver {

size_t PictureCache::Cost(const std::string& key, const SourcePicture& picture) {
  const size_t pixels = picture ? size_t(picture->Width()) * size_t(picture->Height()) : 0;
  // Four bytes per pixel plus a fixed 96.
  return key.size() + pixels * 4 + 96;
}

SourcePicture PictureCache::Get(const std::string& key, bool& found) {
  std::optional<SourcePicture> picture = lru_.Get(key);
  found = picture.has_value();
  return picture ? *picture : nullptr;
}

}  // namespace tileserver

}  // namespace quorvane
