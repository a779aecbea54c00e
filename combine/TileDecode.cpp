/*
 * Turns tile pictures, from a file or from memory, into a square of pixels and says whether it
 * decoded. Files are first sorted by ClassifyTile, and only a Stored one is decoded.
 */
#include "combine/TileDecode.h"

#include "warp/PictureDecode.h"

namespace quorvane {

std::string ReadSmallFile(const std::string& path) {
  std::string bytes;
  ReadTileFile(path, bytes);
  return bytes;
}

TileState DecodeTileFile(const std::string& path, const std::string& blankBytes, int side,
                         const Pixels& dst) {
  std::string bytes;
  const TileState s = ClassifyTile(path, blankBytes, &bytes);
  if (s == TileState::Stored)
    return DecodePicture(bytes, side, side, dst) ? TileState::Stored : TileState::Damaged;
  if (IsUnreadable(s)) FillTransparent(dst, side, side);
  return s;
}

TileState DecodeTileBytes(const std::string& bytes, int side, const Pixels& dst) {
  return DecodePicture(bytes, side, side, dst) ? TileState::Stored : TileState::Damaged;
}

std::optional<int> PictureSide(const std::string& bytes) {
  const std::optional<PictureSize> size = PictureSizeOf(bytes);
  // For example, 512 by 256 gives nothing, as does a square wider than kMaxTileSide, so callers
  // can reject such a picture by its header without decoding it.
  if (!size || size->Width != size->Height || size->Width > kMaxTileSide) return std::nullopt;
  return size->Width;
}

}  // namespace quorvane
