#pragma once
#include "warp/Pixels.h"

#include <optional>
#include <string>

namespace quorvane {

struct PictureSize {
  int Width = 0, Height = 0;
};

// The size of a JPEG or PNG in memory, from its header alone (nothing is decoded); nothing
// for bytes GDAL's JPEG and PNG drivers do not open.
std::optional<PictureSize> PictureSizeOf(const std::string& bytes);

// Decodes a JPEG or PNG of exactly width x height into dst (grey, palette and alpha become
// RGB plus alpha; no alpha: opaque). False, with dst's window made transparent, for bytes
// that do not decode or are of another size: a picture of another size is never decoded.
// Safe to call from several threads at once.
bool DecodePicture(const std::string& bytes, int width, int height, const Pixels& dst);

}  // namespace quorvane
