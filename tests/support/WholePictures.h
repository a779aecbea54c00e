#pragma once
// Whole pictures for tests that serve, store or compare tiles: every program checks that a
// tile is a whole picture before it stores one, so a test's tiles must be real ones.
#include <algorithm>
#include <stdexcept>
#include <string>

// A real 8 x 8 grey JPEG (made by GDAL, 159 bytes) with tag in a comment segment after its
// start: a whole picture any decoder takes, other for every tag (a tag may hold any byte).
inline std::string TaggedJpeg(const std::string& tag) {
  static const std::string grey(
      "\xFF\xD8\xFF\xE0\x00\x10\x4A\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xDB\x00\x43\x00\x10\x0B"
      "\x0C\x0E\x0C\x0A\x10\x0E\x0D\x0E\x12\x11\x10\x13\x18\x28\x1A\x18\x16\x16\x18\x31\x23\x25\x1D\x28\x3A\x33\x3D"
      "\x3C\x39\x33\x38\x37\x40\x48\x5C\x4E\x40\x44\x57\x45\x37\x38\x50\x6D\x51\x57\x5F\x62\x67\x68\x67\x3E\x4D\x71"
      "\x79\x70\x64\x78\x5C\x65\x67\x63\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00\xFF\xC4\x00\x14\x00\x01"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xC4\x00\x14\x10\x01\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x3F\xFF\xD9",
      159);
  if (tag.size() > 65533) throw std::length_error("a JPEG comment holds at most 65533 bytes");
  const size_t length = tag.size() + 2;
  return grey.substr(0, 2) + "\xFF\xFE" + char(length >> 8) + char(length & 0xFF) + tag + grey.substr(2);
}

// A whole JPEG of exactly size bytes (at least 159, not 160 to 162), filled with comments
// of fill bytes: for tests of sizes and limits.
inline std::string JpegOfSize(size_t size, char fill = 'b') {
  const std::string bare = TaggedJpeg("");  // 163 bytes: the picture and an empty comment
  if (size < 159 || (size > 159 && size < bare.size())) throw std::length_error("no whole JPEG of that size");
  std::string comments;
  size_t left = size - 159;
  while (left > 0) {
    size_t segment = std::min<size_t>(left, 65537);
    if (left - segment > 0 && left - segment < 4) segment -= 4;  // the last one needs its own 4
    const size_t length = segment - 2;
    comments += std::string("\xFF\xFE") + char(length >> 8) + char(length & 0xFF) + std::string(segment - 4, fill);
    left -= segment;
  }
  return bare.substr(0, 2) + comments + bare.substr(6);
}

// A real 2 x 2 grey PNG (made by GDAL, 71 bytes).
inline std::string SmallPng() {
  return std::string(
      "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x00\x00"
      "\x00\x00\x57\xDD\x52\xF8\x00\x00\x00\x0E\x49\x44\x41\x54\x08\x99\x63\x64\x67\x60\x62\x60\x00\x00\x00\x35\x00"
      "\x0B\x53\x1A\x44\xED\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
      71);
}
