/*
 * Builds tile files that a reader must refuse. Real pictures come from QImage, and ClaimingSize
 * rewrites their header sizes in place: the PNG IHDR fields and their CRC, or the JPEG frame
 * header that SofSizeAt finds by walking the markers. Other kinds are pipes and sparse files.
 * RunsWithin runs a reader on its own thread, and when that thread is stuck it unblocks pipe reads
 * so it can still be joined.
 */
#include "HostileTiles.h"

#include "TempDir.h"

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace quorvane;

namespace {

std::string Encode(const QImage& img, const char* format) {
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  // Quality 90 only matters to JPEG; this throws when Qt has no writer for the format.
  if (!img.save(&b, format, 90)) throw std::runtime_error(std::string("cannot write ") + format);
  return out.toStdString();
}

bool IsPng(const std::string& b) { return b.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }
bool IsJpeg(const std::string& b) { return b.size() > 4 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xD8; }

// Bitwise CRC-32 without a table, over bytes [from, to); PNG chunks need it over type and data.
uint32_t Crc32(const std::string& bytes, size_t from, size_t to) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < to; ++i) {
    c ^= uint8_t(bytes[i]);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// Big-endian, as both PNG and JPEG store sizes: Put(b, 16, 256, 4) writes 00 00 01 00.
void Put(std::string& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = char((v >> (8 * (bytes - 1 - i))) & 0xFF);
}
uint32_t Get(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | uint8_t(b[at + size_t(i)]);
  return v;
}

// Where the frame header's height lies in a JPEG (its width follows), or 0.
size_t SofSizeAt(const std::string& b) {
  // Skips the two-byte start-of-image marker; each step reads the marker at i and its two-byte
  // segment length at i + 2.
  size_t i = 2;
  while (i + 9 < b.size()) {
    if (uint8_t(b[i]) != 0xFF) return 0;
    const uint8_t m = uint8_t(b[i + 1]);
    if (m == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // C4, C8 and CC fall in the C0 to CF range but are not frame headers.
    const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    // Past the marker (2 bytes), the length (2) and the sample precision (1) comes the height.
    if (sof) return i + 5;
    if (m == 0xDA || m == 0xD9) return 0;  // the scan (or the end) before any frame
    // The length counts its own two bytes but not the marker's, hence the 2 +.
    i += 2 + Get(b, i + 2, 2);
  }
  return 0;
}

}  // namespace

std::string RealJpeg(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(90, 140, 60));
  return Encode(img, "JPG");
}

std::string RealPng(int w, int h) {
  QImage img(w, h, QImage::Format_Mono);
  // With one bit a pixel, even 4112 x 4112 stays small to encode and store.
  img.fill(1);
  return Encode(img, "PNG");
}

std::string ClaimingSize(std::string b, int w, int h) {
  if (IsPng(b)) {
    // Signature, then the IHDR chunk: length, "IHDR", width, height, ..., CRC of type+data.
    if (b.size() < 33 || b.compare(12, 4, "IHDR") != 0) throw std::runtime_error("no IHDR");
    // Width sits at 16 to 19 and height at 20 to 23. The CRC at 29 covers bytes 12 to 28, the type
    // and its 13 data bytes.
    Put(b, 16, uint32_t(w), 4);
    Put(b, 20, uint32_t(h), 4);
    Put(b, 29, Crc32(b, 12, 29), 4);
    return b;
  }
  const size_t at = IsJpeg(b) ? SofSizeAt(b) : 0;
  // JPEG holds each size in 16 bits, so 65535 is the most it can claim.
  if (at == 0 || w > 65535 || h > 65535) throw std::runtime_error("no JPEG frame header");
  Put(b, at, uint32_t(h), 2);
  Put(b, at + 2, uint32_t(w), 2);
  return b;
}

std::pair<int, int> HeaderSize(const std::string& b) {
  if (IsPng(b) && b.size() >= 24) return {int(Get(b, 16, 4)), int(Get(b, 20, 4))};
  const size_t at = IsJpeg(b) ? SofSizeAt(b) : 0;
  if (at == 0) return {0, 0};
  // The frame header holds height before width; the pair is given back as width, height.
  return {int(Get(b, at + 2, 2)), int(Get(b, at, 2))};
}

void MakeFifo(const std::string& path) {
  // A file left at path from an earlier run would make mkfifo fail.
  unlink(path.c_str());
  if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
}

void MakeSparseFile(const std::string& path, long long size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  // Setting the length writes no data, so the blocks stay unallocated.
  const bool ok = ftruncate(fd, off_t(size)) == 0;
  close(fd);
  if (!ok) throw std::runtime_error("ftruncate " + path);
}

const std::vector<HostileTile>& HostileTiles() {
  static const std::vector<HostileTile> kinds = {
      {"a named pipe", [](const std::string& p) { MakeFifo(p); }},
      {"a 3 GB sparse file", [](const std::string& p) { MakeSparseFile(p, 3LL << 30); }},
      {"a JPEG claiming 60000 x 60000",
       [](const std::string& p) { WriteWholeFile(p, ClaimingSize(RealJpeg(256, 256), 60000, 60000)); }},
      {"a PNG claiming 30000 x 30000",
       [](const std::string& p) { WriteWholeFile(p, ClaimingSize(RealPng(256, 256), 30000, 30000)); }},
      {"a real PNG of 4112 x 4112", [](const std::string& p) {
         // Encoded once on first use, then reused for every later path.
         static const std::string png = RealPng(4112, 4112);
         WriteWholeFile(p, png);
       }},
  };
  return kinds;
}

bool RunsWithin(double seconds, const std::function<void()>& fn,
                const std::vector<std::string>& pipes) {
  std::packaged_task<void()> task(fn);
  std::future<void> done = task.get_future();
  std::thread t(std::move(task));
  const bool inTime =
      done.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
  // After the deadline this keeps nudging the pipes every 20 ms until fn ends, since fn may reach
  // a pipe later or read several. When fn finished in time, it ends at once.
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    for (const std::string& p : pipes) {
      // O_NONBLOCK makes the open fail right away when no reader is waiting, rather than hang;
      // with a reader there, the close ends its read.
      const int fd = open(p.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
  t.join();
  done.get();  // an exception of fn goes to the test
  return inTime;
}
