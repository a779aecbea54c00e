#include "tiles/WholePicture.h"

#include <cstdint>
#include <cstring>
#include <zlib.h>

namespace quorvane {

namespace {

using View = std::string_view;

unsigned Byte(View s, size_t at) { return uint8_t(s[at]); }
uint32_t Big32(View s, size_t at) {
  return uint32_t(Byte(s, at)) << 24 | uint32_t(Byte(s, at + 1)) << 16 | uint32_t(Byte(s, at + 2)) << 8 | Byte(s, at + 3);
}
uint32_t Little32(View s, size_t at) {
  return uint32_t(Byte(s, at)) | uint32_t(Byte(s, at + 1)) << 8 | uint32_t(Byte(s, at + 2)) << 16 |
         uint32_t(Byte(s, at + 3)) << 24;
}

bool StartsWith(View s, View magic) { return s.substr(0, magic.size()) == magic; }
bool EndsWith(View s, View end) { return s.size() >= end.size() && s.substr(s.size() - end.size()) == end; }

bool AllZero(View s) { return s.find_first_not_of('\0') == View::npos; }

constexpr View kJpegStart("\xFF\xD8\xFF", 3);
constexpr View kPngStart("\x89PNG\r\n\x1A\n", 8);
constexpr View kPngEnd("\0\0\0\0IEND\xAE\x42\x60\x82", 12);

bool IsWebp(View s) { return s.size() >= 12 && StartsWith(s, "RIFF") && s.substr(8, 4) == "WEBP"; }
bool IsGif(View s) { return StartsWith(s, "GIF87a") || StartsWith(s, "GIF89a"); }

// After a scan's header: its entropy-coded data runs to the first marker that is neither a
// stuffed zero nor a restart. The position of that marker's 0xFF; npos when the data stops first.
size_t EndOfScanData(View s, size_t at) {
  for (;;) {
    const void* ff = at < s.size() ? std::memchr(s.data() + at, 0xFF, s.size() - at) : nullptr;
    if (!ff) return View::npos;
    const size_t p = size_t(static_cast<const char*>(ff) - s.data());
    size_t next = p + 1;
    while (next < s.size() && Byte(s, next) == 0xFF) ++next;  // fill bytes
    if (next >= s.size()) return View::npos;
    const unsigned c = Byte(s, next);
    if (c == 0x00 || (c >= 0xD0 && c <= 0xD7)) {
      at = next + 1;
      continue;
    }
    return next - 1;
  }
}

PictureFault JpegFault(View s) {
  size_t at = 2;
  bool frame = false, scanned = false;
  for (;;) {
    if (at >= s.size()) return PictureFault::Cut;
    if (Byte(s, at) != 0xFF) return PictureFault::Broken;
    while (at < s.size() && Byte(s, at) == 0xFF) ++at;  // fill bytes before a marker
    if (at >= s.size()) return PictureFault::Cut;
    const unsigned marker = Byte(s, at++);
    if (marker == 0xD9) return scanned && AllZero(s.substr(at)) ? PictureFault::None : PictureFault::Broken;
    if (marker == 0x00 || marker == 0xD8) return PictureFault::Broken;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
    if (at + 2 > s.size()) return PictureFault::Cut;
    const size_t length = size_t(Byte(s, at) << 8 | Byte(s, at + 1));
    if (length < 2) return PictureFault::Broken;
    if (at + length > s.size()) return PictureFault::Cut;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) frame = true;
    at += length;
    if (marker == 0xDA) {
      if (!frame) return PictureFault::Broken;
      scanned = true;
      at = EndOfScanData(s, at);
      if (at == View::npos) return PictureFault::Cut;
    }
  }
}

bool ChunkTypeLetters(View type) {
  for (const char c : type)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

PictureFault PngFault(View s) {
  size_t at = kPngStart.size();
  bool data = false;
  for (bool first = true;; first = false) {
    if (at + 8 > s.size()) return PictureFault::Cut;
    const uint32_t length = Big32(s, at);
    const View type = s.substr(at + 4, 4);
    if (length > 0x7FFFFFFFu || !ChunkTypeLetters(type)) return PictureFault::Broken;
    if (first && type != "IHDR") return PictureFault::Broken;
    if (uint64_t(at) + 12 + length > s.size()) return PictureFault::Cut;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(s.data() + at + 4), uInt(4 + length));
    if (crc != Big32(s, at + 8 + length)) return PictureFault::Broken;
    at += 12 + size_t(length);
    if (type == "IDAT") data = true;
    if (type == "IEND") return data && at == s.size() ? PictureFault::None : PictureFault::Broken;
  }
}

// Past a run of GIF data sub-blocks (each a length byte and its bytes, ended by a zero
// length); npos when the bytes stop first.
size_t PastSubBlocks(View s, size_t at) {
  for (;;) {
    if (at >= s.size()) return View::npos;
    const size_t length = Byte(s, at++);
    if (length == 0) return at;
    at += length;
  }
}

size_t ColorTableBytes(unsigned flags) { return (flags & 0x80) ? size_t(3) << ((flags & 7) + 1) : 0; }

PictureFault GifFault(View s) {
  if (s.size() < 13) return PictureFault::Cut;
  size_t at = 13 + ColorTableBytes(Byte(s, 10));
  bool image = false;
  for (;;) {
    if (at >= s.size()) return PictureFault::Cut;
    const unsigned block = Byte(s, at++);
    if (block == 0x3B) return image && at == s.size() ? PictureFault::None : PictureFault::Broken;
    if (block == 0x21) {
      at = PastSubBlocks(s, at + 1);  // after the extension's label
    } else if (block == 0x2C) {
      if (at + 9 > s.size()) return PictureFault::Cut;
      at += 9 + ColorTableBytes(Byte(s, at + 8));
      at = PastSubBlocks(s, at + 1);  // after the LZW code size
      image = true;
    } else {
      return PictureFault::Broken;
    }
    if (at == View::npos) return PictureFault::Cut;
  }
}

PictureFault WebpFault(View s) {
  const uint64_t said = uint64_t(Little32(s, 4)) + 8;
  if (said > s.size()) return PictureFault::Cut;
  if (said < s.size()) return PictureFault::Broken;
  size_t at = 12;
  if (at + 8 > s.size()) return PictureFault::Broken;
  const View first = s.substr(at, 4);
  if (first != "VP8 " && first != "VP8L" && first != "VP8X") return PictureFault::Broken;
  bool image = false;
  while (at < s.size()) {
    if (at + 8 > s.size()) return PictureFault::Broken;
    const View type = s.substr(at, 4);
    const uint64_t length = Little32(s, at + 4);
    const uint64_t end = uint64_t(at) + 8 + length;
    // A chunk of odd length is padded to even; a last one without its pad is let pass.
    if (end > s.size()) return PictureFault::Broken;
    // The picture's own data, as its decoder first checks it (a lossy frame's start code
    // after its 3-byte tag, a lossless one's signature byte); VP8X, ALPH, ANIM are only beside
    // it, and an animation's frames (ANMF) are no tile's.
    if (type == "VP8 " && length >= 10 && s.substr(at + 8 + 3, 3) == View("\x9D\x01\x2A", 3)) image = true;
    if (type == "VP8L" && length >= 1 && Byte(s, at + 8) == 0x2F) image = true;
    at = size_t(end + (length & 1));
  }
  return image ? PictureFault::None : PictureFault::Broken;
}

}  // namespace

PictureFault WholePictureFault(std::string_view s) {
  if (s.empty()) return PictureFault::Empty;
  if (StartsWith(s, kJpegStart)) return JpegFault(s);
  if (StartsWith(s, kPngStart)) return PngFault(s);
  if (IsGif(s)) return GifFault(s);
  if (IsWebp(s)) return WebpFault(s);
  // The start of one, cut before it says which: a transfer cut short, not another format.
  for (const View start : {kJpegStart, kPngStart, View("GIF87a"), View("GIF89a"), View("RIFF")})
    if (s.size() < start.size() && StartsWith(start, s)) return PictureFault::Cut;
  if (s.size() < 12 && StartsWith(s, "RIFF")) return PictureFault::Cut;
  return PictureFault::NotAPicture;
}

bool EdgesLookWhole(std::string_view head, std::string_view tail, long long size) {
  if (StartsWith(head, kJpegStart)) {
    // Some encoders pad after the end marker; a cut transfer ends anywhere but on it.
    const size_t last = tail.find_last_not_of('\0');
    return last != View::npos && EndsWith(tail.substr(0, last + 1), "\xFF\xD9");
  }
  if (StartsWith(head, kPngStart)) return EndsWith(tail, kPngEnd);
  if (IsGif(head)) return EndsWith(tail, ";");
  if (IsWebp(head)) return (long long)Little32(head, 4) + 8 == size;
  return false;
}

}  // namespace quorvane
