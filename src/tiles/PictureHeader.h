#pragma once
#include <optional>
#include <string_view>

namespace quorvane {

struct PictureSize {
  long long Width = 0, Height = 0;
};

// The size a JPEG, PNG, GIF or WebP picture's header gives, read from the header alone
// (nothing is decoded); nothing when the bytes start as none of them or stop before the size.
std::optional<PictureSize> PictureSizeOf(std::string_view bytes);

// True when the header gives a side beyond kMaxTileSide: a picture the viewer and the
// combiner refuse without decoding it (a decompression bomb), so no program hands it on.
bool BeyondTileSide(std::string_view bytes);

}  // namespace quorvane
