// Whether bytes are a whole picture: what every program asks before it stores a tile,
// replaces one or takes one from another project.
#include "HostileTiles.h"
#include "WholePictures.h"

#include "tiles/WholePicture.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace quorvane;

namespace {

// A JPEG of noise, about 10 KB, so a cut at 3,000 bytes lands in its scan's data.
std::string NoiseJpeg() {
  // The fixed seed 42 gives the same pixels on every run, so a failing cut case can be repeated
  // with the same bytes.
  QImage image(96, 96, QImage::Format_RGB32);
  QRandomGenerator random(42);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, random.generate());
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The buffer writes into bytes, so once save returns, the whole encoded file is in bytes and can
  // be turned into a std::string.
  image.save(&buffer, "JPEG", 90);
  return bytes.toStdString();
}

// A 1 x 1 GIF with a graphic control extension.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00\x21\xF9\x04\x01\x00\x00\x00\x00\x2C\x00\x00\x00\x00"
    "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3B",
    43);
// A lossless 4 x 4 WebP (made by GDAL): its one chunk is of odd length, padded.
const std::string kWebp(
    "RIFF\x1E\x00\x00\x00WEBPVP8L\x11\x00\x00\x00\x2F\x03\xC0\x00\x00\x07\x50\xE4\x22\x17\xB9\xFF\x81\x88\xE8\x7F"
    "\x00\x00",
    38);

// substr clamps n to the length, so a cut at or past the end returns the whole string unchanged.
std::string Cut(const std::string& s, size_t n) { return s.substr(0, n); }

// Writes the low 32 bits of n least significant byte first, the order RIFF stores sizes in; for n
// = 300 (0x12C) the bytes are 0x2C, 0x01, 0, 0.
std::string Little32(size_t n) {
  return {char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24 & 0xFF)};
}

// A RIFF WebP of the chunks given (each padded to even), right in its sizes.
std::string Webp(const std::vector<std::pair<std::string, std::string>>& chunks) {
  // The RIFF size counts everything after its own field: the WEBP tag and every chunk with its
  // header and padding. That is why body is built in full before the size is written.
  std::string body = "WEBP";
  // Each chunk is its four-character type, its unpadded length, its data, and one zero byte when
  // the length is odd. A 3-byte chunk therefore takes 4 + 4 + 3 + 1 = 12 bytes.
  for (const auto& [type, data] : chunks) body += type + Little32(data.size()) + data + std::string(data.size() % 2, '\0');
  return "RIFF" + Little32(body.size()) + body;
}

// A lossy frame's header: its 3-byte tag, the start code, a 1 x 1 size.
const std::string kVp8Frame("\x10\x02\x00\x9D\x01\x2A\x01\x00\x01\x00", 10);
// Ten bytes of VP8X chunk data. The cases below use it alone and with an alpha chunk, and both
// count as whole only when a frame follows.
const std::string kVp8x("\x10\0\0\0\0\0\0\0\0\0", 10);

// One byte of the picture changed (inside a PNG chunk: its CRC no longer agrees).
std::string Flipped(std::string s, size_t at) {
  // XOR with 0x55 always gives a value other than the one there, so the change cannot leave the
  // byte as it was.
  s[at] = char(s[at] ^ 0x55);
  return s;
}

// Each case pairs bytes with the fault WholePictureFault must report. IsWholePicture must agree
// with it, passing only the None cases.
TEST(WholePicture, OnlyWholePicturesPass) {
  const std::string jpeg = RealJpeg(256, 256), noise = NoiseJpeg(), png = RealPng(64, 64);
  // Guards the premise of the noise cases: in a smaller file, Cut(noise, 3000) might not cut into
  // the scan data, or might not cut at all.
  ASSERT_GT(noise.size(), 6000u);
  // JpegOfSize must produce exactly the size asked for, because the many-comments case relies on a
  // file of exactly 200,003 bytes.
  for (const size_t size : {159u, 163u, 65700u, 200003u}) ASSERT_EQ(JpegOfSize(size).size(), size);
  const std::string idat = "IDAT";
  // Two bytes into the data of the first IDAT chunk: cutting at inIdat + 4 ends inside that chunk,
  // and flipping the byte at inIdat leaves its CRC wrong.
  const size_t inIdat = png.find(idat) + 6;
  const struct {
    const char* what;
    std::string bytes;
    PictureFault fault;
  } cases[] = {
      {"a JPEG", jpeg, PictureFault::None},
      {"a JPEG of noise", noise, PictureFault::None},
      {"a JPEG with a comment", TaggedJpeg(std::string("a tag \xFF\xD9 with its end marker", 29)), PictureFault::None},
      {"a JPEG of many comments", JpegOfSize(200003), PictureFault::None},
      {"a JPEG padded with zeros", jpeg + std::string(40, '\0'), PictureFault::None},
      {"a PNG", png, PictureFault::None},
      {"a GIF", kGif, PictureFault::None},
      {"a WebP", kWebp, PictureFault::None},
      {"the first 3,000 bytes of a JPEG", Cut(noise, 3000), PictureFault::Cut},
      {"a JPEG cut in its headers", Cut(jpeg, 30), PictureFault::Cut},
      {"a JPEG cut before its end marker", Cut(noise, noise.size() - 2), PictureFault::Cut},
      {"a JPEG cut inside its end marker", Cut(noise, noise.size() - 1), PictureFault::Cut},
      {"a JPEG's first two bytes", Cut(jpeg, 2), PictureFault::Cut},
      {"a JPEG with bytes after its end", jpeg + "trailing", PictureFault::Broken},
      {"a JPEG whose scan comes before its frame", std::string("\xFF\xD8\xFF\xDA\x00\x02\x00\xFF\xD9", 9),
       PictureFault::Broken},
      {"a PNG cut in its header", Cut(png, 20), PictureFault::Cut},
      {"a PNG cut in its data", Cut(png, inIdat + 4), PictureFault::Cut},
      {"a PNG cut before IEND", Cut(png, png.size() - 12), PictureFault::Cut},
      {"a PNG cut in its last CRC", Cut(png, png.size() - 1), PictureFault::Cut},
      {"a PNG with a wrong CRC", Flipped(png, inIdat), PictureFault::Broken},
      {"a PNG with bytes after IEND", png + "x", PictureFault::Broken},
      {"a GIF cut before its trailer", Cut(kGif, kGif.size() - 1), PictureFault::Cut},
      {"a GIF cut in its picture", Cut(kGif, 30), PictureFault::Cut},
      {"a WebP cut short", Cut(kWebp, kWebp.size() - 1), PictureFault::Cut},
      {"a WebP cut in its header", Cut(kWebp, 10), PictureFault::Cut},
      {"a WebP longer than its RIFF size", kWebp + std::string(2, '\0'), PictureFault::Broken},
      {"a WebP of one lossy frame", Webp({{"VP8 ", kVp8Frame}}), PictureFault::None},
      {"a WebP of a frame and its alpha", Webp({{"VP8X", kVp8x}, {"ALPH", "\x01"}, {"VP8 ", kVp8Frame}}),
       PictureFault::None},
      {"a WebP with only VP8X", Webp({{"VP8X", kVp8x}}), PictureFault::Broken},
      {"a WebP with VP8X and alpha, no frame", Webp({{"VP8X", kVp8x}, {"ALPH", "\x01"}}), PictureFault::Broken},
      {"a WebP whose frame lacks the start code", Webp({{"VP8 ", std::string(10, '\x2A')}}), PictureFault::Broken},
      {"a WebP whose frame is too short", Webp({{"VP8 ", kVp8Frame.substr(0, 5)}}), PictureFault::Broken},
      {"a lossless WebP without its signature", Webp({{"VP8L", "\x2E\x03\xC0"}}), PictureFault::Broken},
      {"a GIF whose colour table is longer than the file",
       std::string("GIF89a\x01\x00\x01\x00\xF7\x00\x00\xFF\xFF\xFF\x2C", 17), PictureFault::Cut},
      {"a GIF whose picture's colour table is longer than the file",
       std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x87\x02", 24),
       PictureFault::Cut},
      {"a JPEG with a segment length below 2", std::string("\xFF\xD8\xFF\xE0\x00\x01\x00\xFF\xD9", 9),
       PictureFault::Broken},
      {"a JPEG with a segment length of 0", std::string("\xFF\xD8\xFF\xFE\x00\x00\xFF\xD9", 8), PictureFault::Broken},
      {"a PNG with a chunk of length 0x7FFFFFFF",
       std::string("\x89PNG\r\n\x1A\n\x7F\xFF\xFF\xFFIHDR", 16) + std::string(64, 'x'), PictureFault::Cut},
      {"a PNG with a chunk of length 0x80000000",
       std::string("\x89PNG\r\n\x1A\n\x80\x00\x00\x00IHDR", 16) + std::string(64, 'x'), PictureFault::Broken},
      {"a web page", "<!DOCTYPE html><html><body>請登入</body></html>", PictureFault::NotAPicture},
      {"a text", "Tile not found", PictureFault::NotAPicture},
      {"a TIFF", std::string("II*\0\x08\0\0\0", 8), PictureFault::NotAPicture},
      {"no bytes", "", PictureFault::Empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WholePictureFault(c.bytes), c.fault);
    EXPECT_EQ(IsWholePicture(c.bytes), c.fault == PictureFault::None);
    // The cheap look at the edges passes every whole picture and fails every cut one.
    const size_t n = c.bytes.size(), edge = 64;
    // The edge check sees only the first and last 64 bytes and the total length, as a reader of a
    // file's two ends would. For bytes shorter than 64, both edges are the whole string, and the
    // guard on n - edge keeps the subtraction from wrapping below zero.
    const bool edges = EdgesLookWhole(c.bytes.substr(0, edge), c.bytes.substr(n > edge ? n - edge : 0), (long long)n);
    // Only whole and cut cases are held to the edge check. A Broken or NotAPicture fault may lie
    // in the middle, out of its sight, so its answer there is not asserted.
    if (c.fault == PictureFault::None || c.fault == PictureFault::Cut) {
      EXPECT_EQ(edges, c.fault == PictureFault::None);
    }
  }
}

}  // namespace
