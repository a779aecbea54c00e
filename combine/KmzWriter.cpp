#include "combine/CombineTexts.h"
#include "combine/KmzWarp.h"
#include "warp/GdalSupport.h"
#include "warp/PictureDecode.h"
#include "combine/Georef.h"
#include "combine/TileDatabase.h"
#include "combine/TileDecode.h"
#include "combine/Writers.h"
#include "platform/PlainText.h"
#include "tiles/Tile.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <numeric>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace {

// A zip file written one member after the other through GDAL's zip writer; the first
// failure (a full disk) sticks.
class ZipWriter {
public:
  explicit ZipWriter(const std::string& path) : zip_(CPLCreateZip(path.c_str(), nullptr)) {}
  ~ZipWriter() { Close(); }
  bool Ok() const { return zip_ && ok_; }
  // Pictures are stored as they are: compressing a JPEG again gains nothing.
  bool Add(const std::string& name, const std::string& bytes, bool compress) {
    if (!Ok()) return false;
    CPLStringList options;
    options.SetNameValue("COMPRESSED", compress ? "YES" : "NO");
    ok_ = CPLCreateFileInZip(zip_, name.c_str(), options.List()) == CE_None;
    if (ok_ && !bytes.empty())
      ok_ = CPLWriteFileInZip(zip_, bytes.data(), int(bytes.size())) == CE_None;
    ok_ = CPLCloseFileInZip(zip_) == CE_None && ok_;
    return ok_;
  }
  bool Close() {
    if (zip_) ok_ = CPLCloseZip(zip_) == CE_None && ok_;
    zip_ = nullptr;
    return ok_;
  }

private:
  void* zip_;
  bool ok_ = true;
};

uint32_t Le(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t Le64(const unsigned char* p) { return Le(p, 4) | (uint64_t(Le(p + 4, 4)) << 32); }

// GDAL's zip writer dates every member 1980-00-00, a day that does not exist. This puts the
// time of writing (local, as zip dates are) into each member's local and central header,
// reading the central directory in pieces: memory stays flat however many members. Ends
// early (false) when stop becomes true, looked at every few thousand members.
bool StampZipMembers(const std::string& path, time_t when, const std::atomic<bool>& stop) {
  tm t{};
  localtime_r(&when, &t);
  const int year = std::clamp(t.tm_year + 1900, 1980, 2107);
  const uint16_t date = uint16_t(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  const uint16_t clock = uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
  const unsigned char stamp[4] = {uint8_t(clock), uint8_t(clock >> 8), uint8_t(date),
                                  uint8_t(date >> 8)};
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 22) return false;
  const auto readAt = [&](void* buf, size_t n, uint64_t at) {
    return pread(fd, buf, n, off_t(at)) == ssize_t(n);
  };
  // No comment is written: the end record is the last 22 bytes.
  unsigned char end[22];
  const uint64_t endAt = uint64_t(st.st_size) - 22;
  if (!readAt(end, 22, endAt) || Le(end, 4) != 0x06054b50) return false;
  uint64_t entries = Le(end + 10, 2), dirAt = Le(end + 16, 4);
  if (entries == 0xFFFF || dirAt == 0xFFFFFFFFu) {
    unsigned char locator[20], end64[56];
    if (endAt < 20 || !readAt(locator, 20, endAt - 20) || Le(locator, 4) != 0x07064b50 ||
        !readAt(end64, 56, Le64(locator + 8)) || Le(end64, 4) != 0x06064b50)
      return false;
    entries = Le64(end64 + 32);
    dirAt = Le64(end64 + 48);
  }
  unsigned char head[46];
  std::vector<unsigned char> extra;
  for (uint64_t i = 0, at = dirAt; i < entries; ++i) {
    if (i % 4096 == 4095 && stop.load(std::memory_order_relaxed)) return false;
    if (!readAt(head, 46, at) || Le(head, 4) != 0x02014b50) return false;
    const uint32_t nameLen = Le(head + 28, 2), extraLen = Le(head + 30, 2),
                   commentLen = Le(head + 32, 2);
    uint64_t local = Le(head + 42, 4);
    if (local == 0xFFFFFFFFu) {
      // The zip64 field holds, in order, those of the sizes and the offset that did not fit.
      extra.resize(extraLen);
      if (!readAt(extra.data(), extraLen, at + 46 + nameLen)) return false;
      for (size_t k = 0; k + 4 <= extra.size();) {
        const uint32_t id = Le(&extra[k], 2), size = Le(&extra[k + 2], 2);
        if (id == 1) {
          size_t f = k + 4;
          if (Le(head + 24, 4) == 0xFFFFFFFFu) f += 8;
          if (Le(head + 20, 4) == 0xFFFFFFFFu) f += 8;
          if (f + 8 > k + 4 + size || f + 8 > extra.size()) return false;
          local = Le64(&extra[f]);
          break;
        }
        k += 4 + size;
      }
    }
    if (pwrite(fd, stamp, 4, off_t(at + 12)) != 4 || pwrite(fd, stamp, 4, off_t(local + 10)) != 4)
      return false;
    at += 46 + nameLen + extraLen + commentLen;
  }
  return true;
}

// The scratch tile set the levels are built in, beside the output; gone at the end.
struct Scratch {
  std::string path;
  ~Scratch() {
    unlink(path.c_str());
    unlink((path + "-journal").c_str());
  }
};

// Text as XML 1.0 takes it: markup characters escaped, control characters (which no XML
// document may hold, escaped or not) left out, and bytes that are no UTF-8 replaced.
std::string Escaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '&') out += "&amp;";
      else if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c >= 0x20 || c == '\t') out += char(c);
      ++i;
      continue;
    }
    // A whole, shortest UTF-8 sequence of a character XML allows, or U+FFFD for the byte.
    const int n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    bool whole = n > 0 && c < 0xF5 && i + size_t(n) <= text.size();
    unsigned cp = whole ? c & (0xFFu >> (n + 1)) : 0;
    for (int k = 1; whole && k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + size_t(k)]);
      whole = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    whole = whole && !(n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) ||
                                  cp == 0xFFFE || cp == 0xFFFF)) &&
            !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    if (whole) {
      out.append(text, i, size_t(n));
      i += size_t(n);
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Degrees with the 14 decimals of the list file: far below a pixel at any zoom.
std::string Degrees(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14f", v);
  return buf;
}

// <tag> with the four edges, as LatLonBox and LatLonAltBox take them.
std::string Box(const char* tag, const Edges& e) {
  return std::string("<") + tag + "><north>" + Degrees(e.North) + "</north><south>" +
         Degrees(e.South) + "</south><east>" + Degrees(e.East) + "</east><west>" +
         Degrees(e.West) + "</west></" + tag + ">";
}

Edges TileEdges(long long x, long long y, int z) {
  return EdgesOf(TileRange{int(x), int(x), int(y), int(y)}, z);
}

const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n";
const char* const kTail = "</Document>\n</kml>\n";

// A region shown once it covers 128 pixels of the screen and at any size beyond, as the
// levels of a super-overlay are.
std::string Region(const Edges& e) {
  return "<Region>" + Box("LatLonAltBox", e) +
         "<Lod><minLodPixels>128</minLodPixels><maxLodPixels>-1</maxLodPixels></Lod></Region>\n";
}

std::string Link(const Edges& e, const std::string& href) {
  return "<NetworkLink>" + Region(e) + "<Link><href>" + href +
         "</href><viewRefreshMode>onRegion</viewRefreshMode></Link></NetworkLink>\n";
}

std::string TileName(int z, long long x, long long y) {
  return std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
}

// The scratch set's tile at a place, "" for none.
class ScratchTile {
public:
  explicit ScratchTile(Database& db)
      : read_(db.Prepare("SELECT data FROM tiles WHERE z = ?1 AND x = ?2 AND y = ?3")) {}
  std::string operator()(int z, long long x, long long y) const {
    return SelectTileBytes(read_.get(), z, x, y);
  }

private:
  Stmt read_;
};

// The document's name, and whose the pictures are where the source says so. Earth shows
// a description as HTML: the text goes in as HTML text, then as XML.
std::string DocumentName(const WriteJob& job) {
  const std::string owner = SourceAttribution(job.Project);
  return "<name>" + Escaped(job.TileSetName()) + "</name>\n" +
         (owner.empty() ? "" : "<description>" + Escaped(HtmlEscaped(owner)) + "</description>\n");
}

Result<WriteOutcome> Cancelled(WriteOutcome out) {
  out.Status = WriteStatus::Cancelled;
  return out;
}

// The zip file closed and dated, unless the job stopped first.
Result<WriteOutcome> Finish(const WriteJob& job, const std::string& path, ZipWriter& zip,
                            const GdalErrorTrap& trap, const WriteOutcome& out) {
  // The scratch set's reads end at the stop as if no tile were left (StopWhen).
  if (job.Progress.Cancelled()) return Cancelled(out);
  if (!zip.Close()) return Problem{trap.Message("KMZ")};
  if (!StampZipMembers(path, time(nullptr), job.Progress.CancelFlag()))
    return job.Progress.Cancelled() ? Cancelled(out) : Result<WriteOutcome>(Problem{"KMZ"});
  return out;
}

// The super-overlay from the scratch set's levels zoom - down .. zoom over r (tiles of
// zoom): every tile its own KML file z/x/y.kml (rows from the south as our tile names count
// them) with its picture, shown from 128 pixels on screen, linking to its children;
// doc.kml, first in the file as Google Earth wants it, links the tiles at the bottom.
Result<WriteOutcome> WriteSuperOverlay(const WriteJob& job, const std::string& path, Database& db,
                                       int zoom, int down, const TileRange& r, WriteOutcome out) {
  const auto fail = [](const std::string& why) { return Result<WriteOutcome>(Problem{why}); };
  const int top = zoom - down;
  const ScratchTile tile(db);
  if (!db.Ok()) return fail(db.Error());
  GdalErrorTrap trap;
  ZipWriter zip(path);
  std::string doc = std::string(kHead) + DocumentName(job);
  for (long long x = r.MinX >> down; x <= r.MaxX >> down; ++x)
    for (long long y = r.MinY >> down; y <= r.MaxY >> down; ++y)
      if (!tile(top, x, y).empty())
        doc += Link(TileEdges(x, y, top), TileName(top, x, y) + ".kml");
  doc += kTail;
  if (!zip.Add("doc.kml", doc, true)) return fail(trap.Message("KMZ"));
  sqlite3_int64 total = 1;
  {
    Stmt count = db.Prepare("SELECT COUNT(*) FROM tiles");
    if (count && sqlite3_step(count.get()) == SQLITE_ROW) total = sqlite3_column_int64(count.get(), 0);
  }
  Stmt all = db.Prepare("SELECT z, x, y, data FROM tiles ORDER BY z, x, y");
  if (!db.Ok()) return fail(db.Error());
  sqlite3_int64 done = 0;
  while (sqlite3_step(all.get()) == SQLITE_ROW) {
    if (job.Progress.Cancelled()) return Cancelled(out);
    const int z = sqlite3_column_int(all.get(), 0);
    const long long x = sqlite3_column_int64(all.get(), 1), y = sqlite3_column_int64(all.get(), 2);
    const std::string bytes(static_cast<const char*>(sqlite3_column_blob(all.get(), 3)),
                            size_t(sqlite3_column_bytes(all.get(), 3)));
    const std::string picture = std::to_string(y) + (IsPng(bytes) ? ".png" : ".jpg");
    const Edges e = TileEdges(x, y, z);
    std::string kml = std::string(kHead) + "<name>" + TileName(z, x, y) + "</name>\n" +
                      Region(e) + "<GroundOverlay><drawOrder>" + std::to_string(z) +
                      "</drawOrder><Icon><href>" + picture + "</href></Icon>" +
                      Box("LatLonBox", e) + "</GroundOverlay>\n";
    for (int k = 0; k < 4 && z < zoom; ++k) {
      const long long cx = 2 * x + k % 2, cy = 2 * y + k / 2;
      if (!tile(z + 1, cx, cy).empty())
        kml += Link(TileEdges(cx, cy, z + 1), "../../" + TileName(z + 1, cx, cy) + ".kml");
    }
    kml += kTail;
    const std::string folder = std::to_string(z) + "/" + std::to_string(x) + "/";
    if (!zip.Add(folder + picture, bytes, false) ||
        !zip.Add(folder + std::to_string(y) + ".kml", kml, true))
      return fail(trap.Message("KMZ"));
    job.Progress.Report(0.6 + 0.4 * double(++done) / double(total));
  }
  return Finish(job, path, zip, trap, out);
}

// The scratch tile set the levels are built in, beside the output, with its table.
Result<bool> MakeScratch(Database& db) {
  if (!db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
               "CREATE TABLE tiles (z INTEGER, x INTEGER, y INTEGER, data BLOB); BEGIN;"))
    return Problem{db.Error()};
  return true;
}

int PoolThreads() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

// A warped overlay as stored: JPEG where it is full, PNG keeping its clear pixels where it
// is not, as GDAL's own tile writers do; PNG throughout for projects of PNG tiles.
std::string EncodeOverlay(PixelBuffer& p, const WarpOutcome& o, bool png, int quality) {
  return EncodePicture(p.View(), p.Width(), p.Height(), png || !o.Full, quality);
}

// Garmin units take JPEG alone: what is clear or partly clear is laid on white paper.
void OverWhite(PixelBuffer& p) {
  const Pixels v = p.View();
  for (int y = 0; y < p.Height(); ++y) {
    uint8_t* a = v.Alpha + size_t(y) * v.AlphaStride;
    uint8_t* c = v.Rgb + size_t(y) * v.RgbStride;
    for (int x = 0; x < p.Width(); ++x) {
      const int keep = a[x];
      for (int k = 0; k < 3; ++k)
        c[3 * x + k] = uint8_t((c[3 * x + k] * keep + 255 * (255 - keep) + 127) / 255);
      a[x] = 255;
    }
  }
}

// Decoded tiles of the scratch set with their degree boxes, for a warp from them.
struct DegreeTiles {
  std::vector<PixelBuffer> pictures;
  std::vector<DegreePicture> boxes;
  void Add(const std::string& bytes, int z, long long x, long long y) {
    if (bytes.empty()) return;
    pictures.emplace_back(kWebTileSide, kWebTileSide);
    if (!DecodePicture(bytes, kWebTileSide, kWebTileSide, pictures.back().View())) {
      pictures.pop_back();
      return;
    }
    const WarpTarget b = DegreeBoxTarget(Tile{z, int(x), int(y)});
    boxes.push_back({{}, kWebTileSide, kWebTileSide, b.West, b.South, b.East, b.North});
  }
  const std::vector<DegreePicture>& Boxes() {
    for (size_t i = 0; i < boxes.size(); ++i) boxes[i].Picture = pictures[i].View();
    return boxes;
  }
};

// The levels of a warped KMZ in the scratch set, from zoom (the job's range) down to top: a
// level a project makes is warped from that project's tiles into each tile's
// degree box; any other from the four children of each tile, each in its own degree box,
// with the average kernel, so that every level lies exactly in its boxes. Progress from 0
// to `to`. Tiles that show nothing are left out.
Result<bool> WarpLevels(const WriteJob& job, Database& db, int zoom, int top,
                        WriteOutcome& out, double to) {
  const WarpSource& source = *job.Warp;
  const bool png = source.Format == "png";
  const std::atomic<bool>& stop = job.Progress.CancelFlag();
  db.StopWhen(stop);
  std::vector<TileRange> levels;
  double work = 0;
  for (int z = zoom; z >= top; --z) {
    const CombineProject* own = job.ProjectAt(z);
    // The top level is the job's own range; r, widened to reach the lower projects, is only
    // for the links of the overlay.
    TileRange range = z == zoom ? ClipToGrid(job.Range, zoom)
                                : own ? ClipToGrid(own->Range(), z) : TileRange{};
    if (z != zoom && !own) {
      const TileRange& above = levels.back();
      range = {above.MinX >> 1, above.MaxX >> 1, above.MinY >> 1, above.MaxY >> 1};
    }
    levels.push_back(range);
    work += double(std::max<long long>(range.Count(), 0));
  }
  work = std::max(work, 1.0);
  double done = 0;
  const auto report = [&] { job.Progress.Report(to * done / work); };

  Stmt insert = db.Prepare("INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)");
  if (!db.Ok()) return Problem{db.Error()};
  const auto put = [&](int z, long long x, long long y, const std::string& bytes) {
    sqlite3_bind_int(insert.get(), 1, z);
    sqlite3_bind_int64(insert.get(), 2, x);
    sqlite3_bind_int64(insert.get(), 3, y);
    sqlite3_bind_blob64(insert.get(), 4, bytes.data(), bytes.size(), SQLITE_STATIC);
    const bool ok = db.Done(sqlite3_step(insert.get()));
    sqlite3_reset(insert.get());
    return ok;
  };
  const ScratchTile read(db);
  QThreadPool pool;
  pool.setMaxThreadCount(PoolThreads());
  constexpr long long kPiece = 256;  // parents of a row at a time, as for MBTiles
  for (int z = zoom; z >= top; --z) {
    // Reads of the level below find the tiles by their place.
    if (z == zoom - 1 && !db.Exec("CREATE UNIQUE INDEX place ON tiles (z, x, y);"))
      return Problem{db.Error()};
    const TileRange& level = levels[size_t(zoom - z)];
    if (level.Count() <= 0) continue;
    if (const WarpFeed* feed = source.FeedAt(z); feed && feed->Project) {
      Result<std::unique_ptr<ProjectWarp>> warp =
          ProjectWarp::Make(*feed->Project, feed->Range, job.BlankBytes, source.Method);
      if (!warp) return warp.error();
      long long since = 0;
      const Result<bool> went = WarpOverlayLevel(
          **warp, z, level, stop,
          [&](PixelBuffer& p, const WarpOutcome& o) {
            return EncodeOverlay(p, o, png, job.Quality);
          },
          [&](long long x, long long y, const std::string& bytes) {
            if (++since % 64 == 0) {
              done += 64;
              report();
            }
            return bytes.empty() || put(z, x, y, bytes);
          });
      out.Unreadable += (*warp)->Unreadable();
      if (!went) return went.error().Message.empty() ? Result<bool>(Problem{db.Error()}) : went;
      if (!*went) return false;
      done += double(since % 64);
      report();
    } else {
      for (long long y = level.MaxY; y >= level.MinY; --y)
        for (long long p0 = level.MinX; p0 <= level.MaxX; p0 += kPiece) {
          if (stop.load()) return false;
          const size_t n = size_t(std::min<long long>(kPiece, level.MaxX - p0 + 1));
          std::vector<std::array<std::string, 4>> children(n);
          std::vector<size_t> index;
          for (size_t i = 0; i < n; ++i) {
            const long long x = p0 + (long long)i;
            bool any = false;
            for (int k = 0; k < 4; ++k) {
              children[i][size_t(k)] = read(z + 1, 2 * x + k % 2, 2 * y + k / 2);
              any = any || !children[i][size_t(k)].empty();
            }
            if (any) index.push_back(i);
          }
          std::vector<std::string> parents(n);
          std::string failure;
          std::mutex lock;
          QtConcurrent::blockingMap(&pool, index, [&](size_t i) {
            if (stop.load(std::memory_order_relaxed)) return;
            const long long x = p0 + (long long)i;
            DegreeTiles from;
            for (int k = 0; k < 4; ++k)
              from.Add(children[i][size_t(k)], z + 1, 2 * x + k % 2, 2 * y + k / 2);
            PixelBuffer picture;
            const Result<WarpOutcome> got =
                WarpDegreePictures(from.Boxes(), DegreeBoxTarget(Tile{z, int(x), int(y)}),
                                   Resampling::Average, picture);
            if (!got) {
              std::lock_guard<std::mutex> hold(lock);
              failure = got.error().Message;
            } else if (got->Any) {
              parents[i] = EncodeOverlay(picture, *got, png, job.Quality);
            }
          });
          if (!failure.empty()) return Problem{failure};
          for (size_t i : index)
            if (!parents[i].empty() && !put(z, p0 + (long long)i, y, parents[i]))
              return Problem{db.Error()};
          done += double(n);
          report();
        }
    }
  }
  if (stop.load()) return false;
  Stmt count = db.Prepare("SELECT COUNT(*) FROM tiles");
  if (!db.Ok() || sqlite3_step(count.get()) != SQLITE_ROW) return Problem{db.Error()};
  if (sqlite3_column_int64(count.get(), 0) == 0) out.Status = WriteStatus::NoImages;
  return true;
}

// Garmin's flat JPEG overlays of a warped KMZ: pieces of at most 1024 x 1024 pixels, each
// warped into its own degree box, from the project's tiles when the pieces are at the
// project's level (down 0), else from the scratch set's tiles of level top. t: the tiles of
// level top, perPiece of them a side.
Result<WriteOutcome> WriteWarpedGarmin(const WriteJob& job, const std::string& path, Database& db,
                                       int top, int down, const TileRange& t, int perPiece,
                                       WriteOutcome out) {
  const std::atomic<bool>& stop = job.Progress.CancelFlag();
  db.StopWhen(stop);
  struct Piece {
    TileRange tiles;
    std::string file;
    WarpTarget box;
    bool shown = false;
  };
  std::vector<Piece> list;
  for (long long y1 = t.MaxY, row = 0; y1 >= t.MinY; y1 -= perPiece, ++row)
    for (long long x0 = t.MinX, col = 0; x0 <= t.MaxX; x0 += perPiece, ++col) {
      const TileRange p{int(x0), int(std::min<long long>(x0 + perPiece - 1, t.MaxX)),
                        int(std::max<long long>(y1 - perPiece + 1, t.MinY)), int(y1)};
      const Edges e = EdgesOf(p, top);
      list.push_back({p, "files/" + std::to_string(row) + "_" + std::to_string(col) + ".jpg",
                      WarpTarget{true, e.West, e.South, e.East, e.North,
                                 int(p.Columns()) * kWebTileSide, int(p.Rows()) * kWebTileSide}});
    }
  if (!db.Exec("CREATE TABLE pieces (i INTEGER PRIMARY KEY, data BLOB);"))
    return Problem{db.Error()};
  Stmt insert = db.Prepare("INSERT INTO pieces VALUES (?1, ?2)");
  if (!db.Ok()) return Problem{db.Error()};
  const auto keep = [&](size_t i, const std::string& bytes) {
    sqlite3_bind_int64(insert.get(), 1, (sqlite3_int64)i);
    sqlite3_bind_blob64(insert.get(), 2, bytes.data(), bytes.size(), SQLITE_STATIC);
    const bool ok = db.Done(sqlite3_step(insert.get()));
    sqlite3_reset(insert.get());
    return ok;
  };
  const auto jpeg = [&](PixelBuffer& p) {
    OverWhite(p);
    return EncodePicture(p.View(), p.Width(), p.Height(), false, job.Quality);
  };
  // A few pieces at a time: a piece is up to 1024 x 1024 pixels and the tiles under it.
  constexpr size_t kBatch = 4;
  const double from = down == 0 ? 0 : 0.4, span = 0.6 - from;
  if (down == 0) {
    const WarpSource& source = *job.Warp;
    if (source.Feeds.empty() || !source.Feeds.front().Project) return Problem{"KMZ"};
    const WarpFeed& feed = source.Feeds.front();
    Result<std::unique_ptr<ProjectWarp>> warp =
        ProjectWarp::Make(*feed.Project, feed.Range, job.BlankBytes, source.Method);
    if (!warp) return warp.error();
    for (size_t b = 0; b < list.size(); b += kBatch) {
      if (stop.load()) return Cancelled(out);
      std::vector<WarpTarget> batch;
      for (size_t i = b; i < std::min(list.size(), b + kBatch); ++i) batch.push_back(list[i].box);
      std::vector<std::string> bytes(batch.size());
      const Result<bool> went = (*warp)->Warp(
          batch, stop, [&](size_t i, PixelBuffer& p, const WarpOutcome&) { bytes[i] = jpeg(p); });
      if (!went) return went.error();
      if (!*went) return Cancelled(out);
      for (size_t i = 0; i < batch.size(); ++i) {
        if (bytes[i].empty()) continue;
        list[b + i].shown = true;
        if (!keep(b + i, bytes[i])) return FailedOrStopped(job, db);
      }
      job.Progress.Report(from + span * double(b + batch.size()) / double(list.size()));
    }
    out.Unreadable += (*warp)->Unreadable();
  } else {
    const ScratchTile read(db);
    QThreadPool pool;
    pool.setMaxThreadCount(PoolThreads());
    for (size_t b = 0; b < list.size(); b += kBatch) {
      if (stop.load()) return Cancelled(out);
      const size_t n = std::min(list.size(), b + kBatch) - b;
      std::vector<std::vector<std::pair<Tile, std::string>>> tiles(n);
      for (size_t i = 0; i < n; ++i) {
        const TileRange& p = list[b + i].tiles;
        for (long long x = p.MinX; x <= p.MaxX; ++x)
          for (long long y = p.MinY; y <= p.MaxY; ++y)
            if (std::string bytes = read(top, x, y); !bytes.empty())
              tiles[i].push_back({Tile{top, int(x), int(y)}, std::move(bytes)});
      }
      if (!db.Ok()) return FailedOrStopped(job, db);
      std::vector<std::string> bytes(n);
      std::vector<size_t> index(n);
      std::iota(index.begin(), index.end(), 0);
      std::string failure;
      std::mutex lock;
      QtConcurrent::blockingMap(&pool, index, [&](size_t i) {
        if (tiles[i].empty() || stop.load(std::memory_order_relaxed)) return;
        DegreeTiles from;
        for (const auto& [tile, data] : tiles[i]) from.Add(data, tile.Zoom, tile.X, tile.Y);
        PixelBuffer picture;
        const Result<WarpOutcome> got =
            WarpDegreePictures(from.Boxes(), list[b + i].box, Resampling::Average, picture);
        std::lock_guard<std::mutex> hold(lock);
        if (!got) failure = got.error().Message;
        else if (got->Any) bytes[i] = jpeg(picture);
      });
      if (!failure.empty()) return Problem{failure};
      for (size_t i = 0; i < n; ++i) {
        if (bytes[i].empty()) continue;
        list[b + i].shown = true;
        if (!keep(b + i, bytes[i])) return FailedOrStopped(job, db);
      }
      job.Progress.Report(from + span * double(b + n) / double(list.size()));
    }
  }
  if (stop.load()) return Cancelled(out);
  if (std::none_of(list.begin(), list.end(), [](const Piece& p) { return p.shown; })) {
    out.Status = WriteStatus::NoImages;
    return out;
  }
  GdalErrorTrap trap;
  ZipWriter zip(path);
  std::string kml = std::string(kHead) + DocumentName(job);
  for (const Piece& p : list)
    if (p.shown)
      kml += "<GroundOverlay><name>" + p.file.substr(6) +
             "</name><drawOrder>50</drawOrder><Icon><href>" + p.file + "</href></Icon>" +
             Box("LatLonBox", EdgesOf(p.tiles, top)) + "</GroundOverlay>\n";
  kml += kTail;
  if (!zip.Add("doc.kml", kml, true)) return Problem{trap.Message("KMZ")};
  Stmt all = db.Prepare("SELECT i, data FROM pieces ORDER BY i");
  if (!db.Ok()) return FailedOrStopped(job, db);
  size_t written = 0,
         shown =
             size_t(std::count_if(list.begin(), list.end(), [](const Piece&p) { return p.shown; }));
  while (sqlite3_step(all.get()) == SQLITE_ROW) {
    if (stop.load()) return Cancelled(out);
    const size_t i = size_t(sqlite3_column_int64(all.get(), 0));
    const std::string bytes(static_cast<const char*>(sqlite3_column_blob(all.get(), 1)),
                            size_t(sqlite3_column_bytes(all.get(), 1)));
    if (i >= list.size() || !zip.Add(list[i].file, bytes, false))
      return Problem{trap.Message("KMZ")};
    job.Progress.Report(0.6 + 0.4 * double(++written) / double(shown));
  }
  if (down > 0) out.Note = texts::GarminScaled(1 << down, top);
  return Finish(job, path, zip, trap, out);
}

}  // namespace

// The levels come from a scratch tile set: for a Web Mercator project made as for MBTiles
// (the project's tiles as they are, each lower level from the one above); for a project of
// another grid warped into each tile's degree box (WarpLevels). They then go into the zip
// file in order: the super-overlay (WriteSuperOverlay), or for Garmin doc.kml alone with
// flat JPEG overlays of at most 1024 x 1024 pixels and at most 100 of them; a lower level
// (the picture halved, and again) when the project needs more.
Result<WriteOutcome> WriteKmz(const WriteJob& job, const std::string& path, bool garmin) {
  InitGdal();
  WriteOutcome out;
  const auto fail = [](const std::string& why) { return Result<WriteOutcome>(Problem{why}); };
  const auto cancelled = [&] { return Cancelled(out); };
  const int zoom = job.Project.Zoom();
  // With projects of lower zooms, the places of the top zoom that all of them cover, so that
  // the levels from the single tile at the top reach every project's tiles.
  TileRange r = ClipToGrid(job.Range, zoom);
  if (job.Lower && !garmin)
    for (const CombineProject& p : *job.Lower) {
      const TileRange own = ClipToGrid(p.Range(), p.Zoom());
      const int s = zoom - p.Zoom();
      if (own.Count() == 0) continue;
      r.MinX = std::min(r.MinX, own.MinX << s);
      r.MinY = std::min(r.MinY, own.MinY << s);
      r.MaxX = std::max(r.MaxX, ((own.MaxX + 1) << s) - 1);
      r.MaxY = std::max(r.MaxY, ((own.MaxY + 1) << s) - 1);
    }
  const auto shifted = [&](int s) {
    return TileRange{r.MinX >> s, r.MaxX >> s, r.MinY >> s, r.MaxY >> s};
  };
  // Tiles of a Garmin picture a side, and the levels down from the project's zoom.
  const int perPiece = std::max(1, 1024 / job.Side);
  const auto pieces = [&](const TileRange& t) {
    return ((t.Columns() + perPiece - 1) / perPiece) * ((t.Rows() + perPiece - 1) / perPiece);
  };
  int down = 0;
  if (garmin)
    while (down < zoom && pieces(shifted(down)) > 100) ++down;
  else
    while (down < zoom && shifted(down).Count() > 1) ++down;
  const int top = zoom - down;

  Scratch scratch{path + ".scratch"};
  Database db(scratch.path);
  if (const Result<bool> made = MakeScratch(db); !made) return made.error();
  if (job.Warp) {
    // Garmin's pieces at the project's level come straight from its tiles.
    if (!garmin || down > 0) {
      const Result<bool> levels = WarpLevels(job, db, zoom, top, out, garmin ? 0.4 : 0.6);
      if (!levels) return job.Progress.Cancelled() ? cancelled() : Result<WriteOutcome>(levels.error());
      if (!*levels) return cancelled();
      if (out.Status != WriteStatus::Written) return out;
    }
    if (!db.Exec("COMMIT;")) return FailedOrStopped(job, db);
    if (garmin) return WriteWarpedGarmin(job, path, db, top, down, shifted(down), perPiece, out);
    return WriteSuperOverlay(job, path, db, zoom, down, r, out);
  }
  const TileLayout layout{"INSERT INTO tiles VALUES (?1, ?2, ?3, ?4)",
                          "SELECT data FROM tiles WHERE z = ?1 AND x = ?2 AND y = ?3",
                          "CREATE UNIQUE INDEX place ON tiles (z, x, y);",
                          // Only the super-overlay's levels: Garmin's pictures are JPEG.
                          !garmin};
  WriteJob levels = job;
  levels.MinZoom = top;
  const Result<PyramidOutcome> tiles = WriteTilePyramid(levels, db, layout, 0, 0.6);
  if (!tiles) return tiles.error();
  out.Unreadable = tiles->Outcome.Unreadable;
  if (tiles->Outcome.Status != WriteStatus::Written) return tiles->Outcome;
  if (!db.Exec("COMMIT;")) return fail(db.Error());
  if (!garmin) return WriteSuperOverlay(job, path, db, zoom, down, r, out);

  const ScratchTile tile(db);
  if (!db.Ok()) return fail(db.Error());
  GdalErrorTrap trap;
  ZipWriter zip(path);
  const std::string name = DocumentName(job);
  // The pieces from the north-west, those with any tile; tiles of the level below.
  struct Piece {
    TileRange tiles;
    std::string file;
  };
  std::vector<Piece> list;
  const TileRange t = shifted(down);
  for (long long y1 = t.MaxY, row = 0; y1 >= t.MinY; y1 -= perPiece, ++row)
    for (long long x0 = t.MinX, col = 0; x0 <= t.MaxX; x0 += perPiece, ++col) {
      const TileRange p{int(x0), int(std::min<long long>(x0 + perPiece - 1, t.MaxX)),
                        int(std::max<long long>(y1 - perPiece + 1, t.MinY)), int(y1)};
      bool any = false;
      for (long long x = p.MinX; x <= p.MaxX && !any; ++x)
        for (long long y = p.MinY; y <= p.MaxY && !any; ++y) any = !tile(top, x, y).empty();
      if (any)
        list.push_back({p, "files/" + std::to_string(row) + "_" + std::to_string(col) + ".jpg"});
    }
  std::string kml = std::string(kHead) + name;
  for (const Piece& p : list)
    kml += "<GroundOverlay><name>" + p.file.substr(6) +
           "</name><drawOrder>50</drawOrder><Icon><href>" + p.file + "</href></Icon>" +
           Box("LatLonBox", EdgesOf(p.tiles, top)) + "</GroundOverlay>\n";
  kml += kTail;
  if (!zip.Add("doc.kml", kml, true)) return fail(trap.Message("KMZ"));
  for (size_t i = 0; i < list.size(); ++i) {
    if (job.Progress.Cancelled()) return cancelled();
    const TileRange& p = list[i].tiles;
    int w = int(p.Columns()) * job.Side, h = int(p.Rows()) * job.Side;
    PixelBuffer picture(w, h);  // white where no tile is: JPEG has no transparency
    for (long long x = p.MinX; x <= p.MaxX; ++x)
      for (long long y = p.MinY; y <= p.MaxY; ++y) {
        const std::string bytes = tile(top, x, y);
        if (!bytes.empty())
          DecodeTileBytes(bytes, job.Side,
                          picture.View().At((x - p.MinX) * job.Side, (p.MaxY - y) * job.Side));
      }
    // Tiles above 1024 pixels: halved until the picture fits.
    while (w > 1024 || h > 1024) {
      PixelBuffer half((w + 1) / 2, (h + 1) / 2);
      HalvePixels(picture.View(), w, h, half.View());
      picture = std::move(half);
      w = picture.Width(), h = picture.Height();
    }
    const std::string jpeg = EncodePicture(picture.View(), w, h, false, job.Quality);
    if (jpeg.empty() || !zip.Add(list[i].file, jpeg, false)) return fail(trap.Message("KMZ"));
    job.Progress.Report(0.6 + 0.4 * double(i + 1) / double(list.size()));
  }
  if (down > 0) out.Note = texts::GarminScaled(1 << down, top);
  return Finish(job, path, zip, trap, out);
}

}  // namespace quorvane
