#include "job/ListFile.h"

#include "platform/Errors.h"
#include "platform/Paths.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace {

// Every edge is shared by neighbouring tiles and repeats along a row or column, so each is
// formatted once; the bytes are the same as formatting it afresh for every tile.
std::string Edge(long double value) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%20.14f", double(value));
  return std::string(buf, size_t(n));
}

struct WriteFailed {
  int error;
};

class Writer {
public:
  explicit Writer(int fd) : fd_(fd) { buf_.reserve(kChunk + 512); }
  void Append(const char* p, size_t n) {
    buf_.append(p, n);
    if (buf_.size() >= kChunk) Flush();
  }
  void Append(const std::string& s) { Append(s.data(), s.size()); }
  // Throws WriteFailed at the first byte that does not reach the file: a full disk ends
  // the list there instead of generating the rest of an area for nothing.
  void Flush() {
    size_t done = 0;
    while (done < buf_.size()) {
      const ssize_t n = write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw WriteFailed{n == 0 ? ENOSPC : errno};
      done += size_t(n);
    }
    buf_.clear();
  }

private:
  static constexpr size_t kChunk = 1 << 20;
  int fd_;
  std::string buf_;
};

}  // namespace

namespace {

void WriteLines(int fd, const TileRange& r, int zoom) {
  // Row boundaries MinY..MaxY+1 once; column boundaries as the walk reaches them.
  std::vector<std::string> rowEdge;
  rowEdge.reserve(size_t(r.Rows() + 1));
  for (long long y = r.MinY; y <= (long long)r.MaxY + 1 && r.Rows() > 0; ++y)
    rowEdge.push_back(Edge(TileYToLatitude(double(y), zoom)));

  Writer out(fd);
  out.Append(kTileListHeader);
  out.Append("\r\n", 2);
  std::string west;
  std::string east = r.Columns() > 0 ? Edge(TileXToLongitude(r.MinX, zoom)) : "";
  char line[256];
  for (long long x = r.MinX; x <= r.MaxX && r.Rows() > 0; ++x) {
    west.swap(east);
    east = Edge(TileXToLongitude(double(x + 1), zoom));
    char* xEnd = std::to_chars(line, line + 32, x).ptr;
    *xEnd++ = '_';
    for (long long y = r.MinY; y <= r.MaxY; ++y) {
      char* p = std::to_chars(xEnd, xEnd + 32, y).ptr;
      out.Append(line, size_t(p - line));
      out.Append(".jpg: ", 6);
      out.Append(west);
      out.Append(" ", 1);
      out.Append(east);
      out.Append(" ", 1);
      out.Append(rowEdge[size_t(y - r.MinY + 1)]);
      out.Append(" ", 1);
      out.Append(rowEdge[size_t(y - r.MinY)]);
      out.Append("\r\n", 2);
    }
  }
  out.Flush();
}

// Sum of the decimal lengths (sign included) of the whole numbers lo..hi.
unsigned long long TextLengths(long long lo, long long hi) {
  if (lo > hi) return 0;
  if (hi < 0) return (unsigned long long)(hi - lo + 1) + TextLengths(-hi, -lo);
  if (lo < 0) return TextLengths(lo, -1) + TextLengths(0, hi);
  unsigned long long sum = 0;
  long long bandStart = 0, bandEnd = 9;
  for (int digits = 1; bandStart <= hi; ++digits) {
    const long long a = std::max(lo, bandStart), b = std::min(hi, bandEnd);
    if (a <= b) sum += (unsigned long long)(b - a + 1) * unsigned(digits);
    bandStart = bandEnd + 1;
    bandEnd = bandEnd * 10 + 9;
  }
  return sum;
}

std::string Megabytes(unsigned long long bytes) {
  return std::to_string((bytes + (1 << 20) - 1) >> 20);
}

}  // namespace

static unsigned __int128 TileListBytesWide(const TileRange& r) {
  const unsigned __int128 header = std::strlen(kTileListHeader) + 2;
  if (r.Columns() <= 0 || r.Rows() <= 0) return header;
  // Per line: name, "_", name, ".jpg: ", four 20-byte edges with three blanks, CR LF.
  constexpr unsigned kFixed = 1 + 6 + 4 * 20 + 3 + 2;
  const auto columns = (unsigned __int128)r.Columns(), rows = (unsigned __int128)r.Rows();
  return header + columns * rows * kFixed + rows * TextLengths(r.MinX, r.MaxX) +
         columns * TextLengths(r.MinY, r.MaxY);
}

unsigned long long TileListBytes(const TileRange& r) {
  const unsigned __int128 bytes = TileListBytesWide(r);
  return bytes > std::numeric_limits<unsigned long long>::max() ? std::numeric_limits<unsigned long long>::max()
                                                                 : (unsigned long long)bytes;
}

long double TileListBytesExact(const TileRange& r) { return (long double)TileListBytesWide(r); }

void CheckRoomForTileList(const std::string& path, const TileRange& range) {
  struct statvfs fs;
  const std::string folder = ExtractFilePath(path);
  if (statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return;  // the write will tell
  const unsigned long long free = (unsigned long long)fs.f_bavail * fs.f_frsize;
  // What an existing list of that name takes is given back when it is replaced.
  unsigned long long reclaimed = 0;
  struct stat old;
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) reclaimed = (unsigned long long)old.st_size;
  const unsigned long long needed = TileListBytes(range);
  if (needed > free + reclaimed)
    throw EInOutError("磁碟空間不足: 清單檔案 " + path + " 需要 " + Megabytes(needed) +
                      " MB, 只剩 " + Megabytes(free) + " MB 可用.");
}

void WriteTileList(const std::string& path, const TileRange& r, int zoom) {
  const std::string temp = path + ".part";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EFCreateError("Cannot create file " + path, SystemErrorText(errno));
  int error = 0;
  try {
    WriteLines(fd, r, zoom);
  } catch (const WriteFailed& f) {
    error = f.error;
  } catch (...) {
    // Out of memory for an absurd range: no descriptor and no temporary file stay behind.
    close(fd);
    unlink(temp.c_str());
    throw;
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    throw EFCreateError("Cannot create file " + path, SystemErrorText(error));
  }
}

}  // namespace quorvane
