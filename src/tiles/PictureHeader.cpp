/*
 * Reads a picture's width and height straight from the first bytes of a JPEG, PNG, GIF or WebP
 * file, choosing the reader by the file's opening signature. This lets BeyondTileSide refuse an
 * oversized tile before anything decodes it. Each reader checks the length it needs before
 * indexing, and bytes it cannot place give no size.
 */
#include "tiles/PictureHeader.h"

#include "tiles/TileFileRead.h"

#include <cstdint>

namespace quorvane {

namespace {

unsigned Byte(std::string_view s, size_t at) { return uint8_t(s[at]); }
// Big16 and Big32 read big-endian fields (JPEG, PNG), and Little16 and Little24 read little-endian
// ones (GIF, WebP). Byte goes through uint8_t so that a char above 0x7F is not sign-extended.
long long Big16(std::string_view s, size_t at) { return (long long)(Byte(s, at) << 8 | Byte(s, at + 1)); }
long long Big32(std::string_view s, size_t at) { return Big16(s, at) << 16 | Big16(s, at + 2); }
long long Little16(std::string_view s, size_t at) { return (long long)(Byte(s, at) | Byte(s, at + 1) << 8); }
long long Little24(std::string_view s, size_t at) { return Little16(s, at) | (long long)Byte(s, at + 2) << 16; }

std::optional<PictureSize> JpegSize(std::string_view s) {
  // Starts past the FF D8 start-of-image marker and walks one segment at a time. A segment's
  // two-byte length counts itself but not its marker, hence the step of 2 + length.
  size_t at = 2;
  while (at + 4 <= s.size()) {
    if (Byte(s, at) != 0xFF) return std::nullopt;
    const unsigned marker = Byte(s, at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
      at += 2;
      continue;
    }
    // The picture's data starts (or it ends) before any frame header: no size.
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    const long long length = Big16(s, at + 2);
    // C4, C8 and CC lie in the C0 to CF range but are not frame headers. After its length a frame
    // header has one precision byte, then the height and the width, so the width is at +7 and the
    // height at +5.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > s.size()) return std::nullopt;
      return PictureSize{Big16(s, at + 7), Big16(s, at + 5)};
    }
    if (length < 2) return std::nullopt;
    at += 2 + size_t(length);
  }
  return std::nullopt;
}

std::optional<PictureSize> WebpSize(std::string_view s) {
  // 30 bytes cover the farthest field read below, which ends at offset 29.
  if (s.size() < 30) return std::nullopt;
  const std::string_view chunk = s.substr(12, 4);
  if (chunk == "VP8 ") return PictureSize{Little16(s, 26) & 0x3FFF, Little16(s, 28) & 0x3FFF};
  if (chunk == "VP8L") {
    // VP8L packs width minus 1 and height minus 1 as two 14-bit fields, starting in the byte after
    // its signature byte.
    const long long bits = Little16(s, 21) | (long long)Little16(s, 23) << 16;
    return PictureSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (chunk == "VP8X") return PictureSize{Little24(s, 24) + 1, Little24(s, 27) + 1};
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> PictureSizeOf(std::string_view s) {
  if (s.size() >= 4 && s.substr(0, 3) == "\xFF\xD8\xFF") return JpegSize(s);
  if (s.size() >= 24 && s.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8) && s.substr(12, 4) == "IHDR")
    return PictureSize{Big32(s, 16), Big32(s, 20)};
  if (s.size() >= 10 && (s.substr(0, 6) == "GIF87a" || s.substr(0, 6) == "GIF89a"))
    return PictureSize{Little16(s, 6), Little16(s, 8)};
  if (s.size() >= 12 && s.substr(0, 4) == "RIFF" && s.substr(8, 4) == "WEBP") return WebpSize(s);
  return std::nullopt;
}

bool BeyondTileSide(std::string_view bytes) {
  const std::optional<PictureSize> size = PictureSizeOf(bytes);
  return size && (size->Width > kMaxTileSide || size->Height > kMaxTileSide);
}

}  // namespace quorvane
