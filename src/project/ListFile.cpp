#include "project/ListFile.h"

#include "platform/Errors.h"
#include "platform/FreeSpace.h"
#include "platform/Paths.h"
#include "project/ProjectShape.h"
#include "tiles/TileGrid.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string_view>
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

// The edges of the first rows are formatted once and kept, a fixed block at most: a list
// of millions of rows is written in the same memory as one of a thousand, its further
// rows' edges formatted as the walk reaches them.
class RowEdges {
public:
  RowEdges(const TileRange& r, int zoom, const TileMatrixSet& grid) : minY_(r.MinY), zoom_(zoom), grid_(grid) {
    const long long edges = r.Rows() > 0 ? r.Rows() + 1 : 0;
    const size_t kept = size_t(std::min<long long>(edges, kKept));
    slots_.resize(kept * kSlot);
    for (size_t i = 0; i < kept; ++i) {
      const std::string e = Edge(GridEdgeY(grid_, zoom_, double(minY_ + (long long)i)));
      // An edge too long for a slot (none of the grid's) ends what is kept.
      if (e.size() >= kSlot) {
        slots_.resize(i * kSlot);
        break;
      }
      slots_[i * kSlot] = char(e.size());
      std::memcpy(&slots_[i * kSlot + 1], e.data(), e.size());
    }
  }
  // Edge i (0 the southern edge of the first row); scratch holds one that is not kept.
  bool Kept(long long i) const { return size_t(i) < slots_.size() / kSlot; }
  std::string_view At(long long i, std::string& scratch) const {
    if (Kept(i)) {
      const char* slot = &slots_[size_t(i) * kSlot];
      return {slot + 1, size_t(uint8_t(slot[0]))};
    }
    scratch = Edge(GridEdgeY(grid_, zoom_, double(minY_ + i)));
    return scratch;
  }

private:
  static constexpr size_t kSlot = 32;
  static constexpr long long kKept = 1 << 17;  // 4 MB
  long long minY_;
  int zoom_;
  const TileMatrixSet& grid_;
  std::vector<char> slots_;
};

void WriteLines(int fd, const TileRange& r, int zoom, const TileMatrixSet& grid) {
  const RowEdges rowEdge(r, zoom, grid);
  Writer out(fd);
  out.Append(kTileListHeader);
  out.Append("\r\n", 2);
  std::string west;
  std::string east = r.Columns() > 0 ? Edge(GridEdgeX(grid, zoom, r.MinX)) : "";
  std::string southBuf, northBuf;
  char line[256];
  for (long long x = r.MinX; x <= r.MaxX && r.Rows() > 0; ++x) {
    west.swap(east);
    east = Edge(GridEdgeX(grid, zoom, double(x + 1)));
    char* xEnd = std::to_chars(line, line + 32, x).ptr;
    *xEnd++ = '_';
    std::string_view south = rowEdge.At(0, southBuf);
    for (long long y = r.MinY; y <= r.MaxY; ++y) {
      const long long i = y - r.MinY;
      const std::string_view north = rowEdge.At(i + 1, northBuf);
      char* p = std::to_chars(xEnd, xEnd + 32, y).ptr;
      out.Append(line, size_t(p - line));
      out.Append(".jpg: ", 6);
      out.Append(west);
      out.Append(" ", 1);
      out.Append(east);
      out.Append(" ", 1);
      out.Append(north.data(), north.size());
      out.Append(" ", 1);
      out.Append(south.data(), south.size());
      out.Append("\r\n", 2);
      // This row's northern edge is the next row's southern one.
      if (rowEdge.Kept(i + 1)) {
        south = north;
      } else {
        southBuf.swap(northBuf);
        south = southBuf;
      }
    }
  }
  out.Flush();
}

// The lines of the tiles of coverage in r, in the walk's order: a sweep over the columns
// with the rows whose run covers the column, so only the runs and the listed tiles cost time.
void WriteCoveredLines(int fd, const TileRange& r, int zoom, const TileCoverage& coverage, const TileMatrixSet& grid) {
  struct Mark {
    int Column, Row;
    bool operator<(const Mark& o) const { return Column != o.Column ? Column < o.Column : Row < o.Row; }
  };
  std::vector<Mark> starts, ends;
  for (int y = std::max(r.MinY, coverage.MinRow()); y <= std::min(r.MaxY, coverage.MaxRow()); ++y)
    for (const ColumnRun& run : coverage.Row(y)) {
      const int a = std::max(run.First, r.MinX), b = std::min(run.Last, r.MaxX);
      if (a > b) continue;
      starts.push_back({a, y});
      ends.push_back({b, y});
    }
  std::sort(starts.begin(), starts.end());
  std::sort(ends.begin(), ends.end());
  const RowEdges rowEdge(r, zoom, grid);
  Writer out(fd);
  out.Append(kTileListHeader);
  out.Append("\r\n", 2);
  std::set<int> rows;  // the rows whose run covers the column
  std::string southBuf, northBuf;
  char line[256];
  size_t s = 0, e = 0;
  long long x = starts.empty() ? 0 : starts.front().Column;
  while (s < starts.size() || !rows.empty()) {
    if (rows.empty()) x = starts[s].Column;
    while (s < starts.size() && starts[s].Column == x) rows.insert(starts[s++].Row);
    const std::string west = Edge(GridEdgeX(grid, zoom, double(x)));
    const std::string east = Edge(GridEdgeX(grid, zoom, double(x + 1)));
    char* xEnd = std::to_chars(line, line + 32, x).ptr;
    *xEnd++ = '_';
    for (const int y : rows) {
      const long long i = (long long)y - r.MinY;
      const std::string_view south = rowEdge.At(i, southBuf), north = rowEdge.At(i + 1, northBuf);
      char* p = std::to_chars(xEnd, xEnd + 32, y).ptr;
      out.Append(line, size_t(p - line));
      out.Append(".jpg: ", 6);
      out.Append(west);
      out.Append(" ", 1);
      out.Append(east);
      out.Append(" ", 1);
      out.Append(north.data(), north.size());
      out.Append(" ", 1);
      out.Append(south.data(), south.size());
      out.Append("\r\n", 2);
    }
    while (e < ends.size() && ends[e].Column == x) rows.erase(ends[e++].Row);
    ++x;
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

}  // namespace

namespace {

// The widest edge text of range in grid: the widest numbers lie at the range's ends.
unsigned WidestEdge(const TileRange& r, const TileMatrixSet& grid, int zoom) {
  size_t widest = 20;
  for (const double x : {double(r.MinX), double(r.MaxX) + 1})
    widest = std::max(widest, Edge(GridEdgeX(grid, zoom, x)).size());
  for (const double y : {double(r.MinY), double(r.MaxY) + 1})
    widest = std::max(widest, Edge(GridEdgeY(grid, zoom, y)).size());
  return unsigned(widest);
}

}  // namespace

static unsigned __int128 TileListBytesWide(const TileRange& r, const TileCoverage* coverage, const TileMatrixSet& grid,
                                           int zoom) {
  const unsigned __int128 header = std::strlen(kTileListHeader) + 2;
  if (r.Columns() <= 0 || r.Rows() <= 0) return header;
  // Per line: name, "_", name, ".jpg: ", four 20-byte edges with three blanks, CR LF.
  const unsigned edge = grid.IsWebMercator() ? 20 : WidestEdge(r, grid, zoom);
  const unsigned kFixed = 1 + 6 + 4 * edge + 3 + 2;
  if (coverage) {
    unsigned __int128 bytes = header;
    const int lastRow = std::min(r.MaxY, coverage->MaxRow());
    // Alike rows y..until at once: a tall shape's may number a billion.
    for (int y = std::max(r.MinY, coverage->MinRow()), until; y <= lastRow; y = until + 1) {
      until = std::min(coverage->SameRowsUntil(y), lastRow);
      const unsigned __int128 rows = (unsigned __int128)((long long)until - y + 1);
      for (const ColumnRun& run : coverage->Runs(y)) {
        const int a = std::max(run.First, r.MinX), b = std::min(run.Last, r.MaxX);
        if (a > b) continue;
        const unsigned __int128 n = (unsigned __int128)((long long)b - a + 1);
        bytes += n * rows * kFixed + n * TextLengths(y, until) + rows * TextLengths(a, b);
      }
    }
    return bytes;
  }
  const auto columns = (unsigned __int128)r.Columns(), rows = (unsigned __int128)r.Rows();
  return header + columns * rows * kFixed + rows * TextLengths(r.MinX, r.MaxX) +
         columns * TextLengths(r.MinY, r.MaxY);
}

unsigned long long TileListBytes(const TileRange& r, const TileCoverage* coverage, const TileMatrixSet& grid, int zoom) {
  const unsigned __int128 bytes = TileListBytesWide(r, coverage, grid, zoom);
  return bytes > std::numeric_limits<unsigned long long>::max() ? std::numeric_limits<unsigned long long>::max()
                                                                 : (unsigned long long)bytes;
}

long double TileListBytesExact(const TileRange& r, const TileCoverage* coverage, const TileMatrixSet& grid, int zoom) {
  return (long double)TileListBytesWide(r, coverage, grid, zoom);
}

void CheckRoomForTileList(const std::string& path, const TileRange& range, const TileCoverage* coverage,
                          const TileMatrixSet& grid, int zoom) {
  const std::optional<DiskRoom> room = DiskRoomOf(ExtractFilePath(path));
  if (!room) return;  // the write will tell
  // What an existing list of that name takes is given back when it is replaced.
  const unsigned long long needed = TileListBytes(range, coverage, grid, zoom);
  if (!room->Holds({needed}, ReplacedBytes(path)))
    throw EInOutError("磁碟空間不足: 清單檔案 " + path + " 需要 " + RoomMegabytes(room->Taken({needed})) +
                      " MB, 只剩 " + RoomMegabytes(room->Free) + " MB 可用.");
}

namespace {

// The temporary file, open and locked by this process: the file now under that name (a
// cleaner may have removed the one opened in between).
int OpenLockedTemp(const std::string& temp, int* error) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      *error = errno;
      return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      *error = errno == EWOULDBLOCK ? EBUSY : errno;
      close(fd);
      return -1;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(temp.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      if (ftruncate(fd, 0) != 0) {
        *error = errno;
        close(fd);
        return -1;
      }
      return fd;
    }
    close(fd);
  }
  *error = EBUSY;
  return -1;
}

}  // namespace

void ClearKilledTileList(const std::string& path) {
  const std::string temp = path + ".part";
  // Never waits on a pipe, never follows a link: only a file of ours is looked at.
  const int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat held, named;
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      lstat(temp.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    unlink(temp.c_str());
  close(fd);
}

void WriteTileList(const std::string& path, const TileRange& r, int zoom, const TileCoverage* coverage,
                   const TileMatrixSet& grid) {
  const std::string temp = path + ".part";
  int error = 0;
  // A list that is a link is refused, as every file beside a project (the rename below
  // would only replace the link, never its target).
  struct stat own;
  if (lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode))
    throw EFCreateError("Cannot create file " + path, SystemErrorText(ELOOP));
  const int fd = OpenLockedTemp(temp, &error);
  if (fd < 0) throw EFCreateError("Cannot create file " + path, SystemErrorText(error));
  try {
    if (coverage) WriteCoveredLines(fd, r, zoom, *coverage, grid);
    else WriteLines(fd, r, zoom, grid);
  } catch (const WriteFailed& f) {
    error = f.error;
  } catch (...) {
    // Out of memory for an absurd range: no descriptor and no temporary file stay behind.
    unlink(temp.c_str());
    close(fd);
    throw;
  }
  // Renamed while still locked: a cleaner never takes a finished list for a killed one.
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) unlink(temp.c_str());
  // A write the file system reports only now (a network folder): the list is not whole.
  if (close(fd) != 0 && error == 0) {
    error = errno;
    unlink(path.c_str());
  }
  if (error != 0) throw EFCreateError("Cannot create file " + path, SystemErrorText(error));
}

}  // namespace quorvane
