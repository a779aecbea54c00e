// The size a picture's header gives, read without decoding: what decides that a tile is a
// bomb for every program that hands tiles on.
#include "HostileTiles.h"

#include "tiles/PictureHeader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace quorvane;

namespace {

// Little-endian: Le16(300) gives the byte 0x2C, then 0x01; Le24 adds a third byte for bits 16 to
// 23.
std::string Le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string Le24(int v) { return Le16(v) + char((v >> 16) & 0xFF); }

std::string Gif(int w, int h) { return "GIF89a" + Le16(w) + Le16(h) + std::string(20, '\0') + ";"; }

// The RIFF and chunk length fields are left zero, and the cases still expect the size to be found.
std::string Riff(const std::string& chunk, const std::string& body) {
  return "RIFF" + std::string(4, '\0') + "WEBP" + chunk + std::string(4, '\0') + body;
}
std::string WebpLossy(int w, int h) { return Riff("VP8 ", std::string("\0\0\0\x9D\x01\x2A", 6) + Le16(w) + Le16(h)); }
std::string WebpLossless(int w, int h) {
  // Width-1 fills the low 14 bits and height-1 the next 14. For 16384 x 16384 both are 0x3FFF, so
  // bits is 0xFFFFFFF, written as the halves 0xFFFF and 0x0FFF.
  const unsigned bits = unsigned(w - 1) | unsigned(h - 1) << 14;
  return Riff("VP8L", "\x2F" + Le16(int(bits & 0xFFFF)) + Le16(int(bits >> 16)) + std::string(8, '\0'));
}
// Sides are stored minus one in 24 bits, so 4096 is written as 4095.
std::string WebpExtended(int w, int h) { return Riff("VP8X", std::string(4, '\0') + Le24(w - 1) + Le24(h - 1) + std::string(4, '\0')); }

TEST(PictureHeader, EveryTileFormatsSizeIsReadFromItsHeader) {
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::pair<long long, long long>> size;
    // From the cases, a side of 4097 or more makes BeyondTileSide true, while 4096 does not.
    bool beyond;
  } cases[] = {
      {"a JPEG", RealJpeg(256, 128), std::pair{256LL, 128LL}, false},
      {"a JPEG claiming 60000 x 60000", ClaimingSize(RealJpeg(256, 256), 60000, 60000), std::pair{60000LL, 60000LL}, true},
      {"a PNG", RealPng(512, 512), std::pair{512LL, 512LL}, false},
      {"a PNG of 4096 x 4097", ClaimingSize(RealPng(256, 256), 4096, 4097), std::pair{4096LL, 4097LL}, true},
      {"a GIF", Gif(256, 256), std::pair{256LL, 256LL}, false},
      {"a GIF of 65535 wide", Gif(65535, 1), std::pair{65535LL, 1LL}, true},
      {"a lossy WebP", WebpLossy(256, 200), std::pair{256LL, 200LL}, false},
      {"a lossless WebP of 16384", WebpLossless(16384, 16384), std::pair{16384LL, 16384LL}, true},
      {"an extended WebP", WebpExtended(4096, 4096), std::pair{4096LL, 4096LL}, false},
      {"an extended WebP of 5000 high", WebpExtended(256, 5000), std::pair{256LL, 5000LL}, true},
      {"a JPEG cut before its frame", RealJpeg(256, 256).substr(0, 4), std::nullopt, false},
      {"an error page", "<html>quota exceeded</html>", std::nullopt, false},
      {"no bytes", "", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<PictureSize> got = PictureSizeOf(c.bytes);
    // ASSERT ends the case before got is dereferenced when neither side has a size.
    ASSERT_EQ(got.has_value(), c.size.has_value());
    if (got) {
      EXPECT_EQ(got->Width, c.size->first);
      EXPECT_EQ(got->Height, c.size->second);
    }
    // Bytes that give no size are never beyond the limit.
    EXPECT_EQ(BeyondTileSide(c.bytes), c.beyond);
  }
}

}  // namespace
