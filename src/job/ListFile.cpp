#include "job/ListFile.h"

#include "platform/Errors.h"
#include "tiles/TileGrid.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Every edge is shared by neighbouring tiles and repeats along a row or column, so each is
// formatted once; the bytes are the same as formatting it afresh for every tile.
std::string Edge(long double value) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%20.14f", double(value));
  return std::string(buf, size_t(n));
}

class Writer {
public:
  explicit Writer(int fd) : fd_(fd) { buf_.reserve(kChunk + 512); }
  void Append(const char* p, size_t n) {
    buf_.append(p, n);
    if (buf_.size() >= kChunk) Flush();
  }
  void Append(const std::string& s) { Append(s.data(), s.size()); }
  bool Flush() {
    size_t done = 0;
    while (ok_ && done < buf_.size()) {
      const ssize_t n = write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok_ = false;
      else done += size_t(n);
    }
    buf_.clear();
    return ok_;
  }

private:
  static constexpr size_t kChunk = 1 << 20;
  int fd_;
  bool ok_ = true;
  std::string buf_;
};

}  // namespace

namespace {

void WriteLines(int fd, const TileRange& r, int zoom, bool& ok) {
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
  ok = out.Flush();
}

}  // namespace

void WriteTileList(const std::string& path, const TileRange& r, int zoom) {
  const std::string temp = path + ".part";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EFCreateError("Cannot create file " + path);
  bool written = false;
  try {
    WriteLines(fd, r, zoom, written);
  } catch (...) {
    // Out of memory for an absurd range: no descriptor and no temporary file stay behind.
    close(fd);
    unlink(temp.c_str());
    throw;
  }
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    throw EFCreateError("Cannot create file " + path);
  }
}
