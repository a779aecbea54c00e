#include "combine/Georef.h"
#include "combine/TileDatabase.h"
#include "combine/TileDecode.h"
#include "combine/WarpTiles.h"
#include "grid/GridProjection.h"
#include "tiles/Tile.h"
#include "tiles/TileGrid.h"
#include "warp/GdalSupport.h"
#include "warp/Pixels.h"
#include "warp/WarpLevels.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace quorvane {

Database::Database(const std::string& path) {
  sqlite3* db = nullptr;
  ok_ = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) == SQLITE_OK;
  db_.reset(db);
}

// SQLite keeps a row whole in its page when it fits, else it spills the rest over chained
// overflow pages. Tiles much smaller than the page share it and leave on average half a
// tile empty at its end; tiles near the page's size leave most: tiles of 1.5 to 5 KB (map
// and rendered tiles) in 4 KiB pages make a file 1.2 to 1.4 times their bytes, in 64 KiB
// pages 1.09 to 1.13 times. From about 10 KB a tile the overflow pages of 4 KiB waste less
// (1.04 times at 20 KB, against 1.21), and every table and index takes at least a page
// (some 400 KB more for the seven of an MBTiles), so large tiles and small sets keep 4 KiB.
int TileSetPageSize(const WriteJob& job) {
  constexpr int kSmallPage = 4096, kLargePage = 65536, kSamplesASide = 16;
  constexpr double kLargeTileBytes = 10 * 1024, kSmallSetBytes = 4 * 1024 * 1024;
  if (job.Warp) return kSmallPage;  // its tiles are made, not read from files
  const TileRange& r = job.Range;
  const long long width = r.MaxX - r.MinX + 1, height = r.MaxY - r.MinY + 1;
  if (width <= 0 || height <= 0) return kSmallPage;
  const long long across = std::min<long long>(width, kSamplesASide);
  const long long down = std::min<long long>(height, kSamplesASide);
  long long found = 0;
  double bytes = 0;
  for (long long i = 0; i < across; ++i)
    for (long long j = 0; j < down; ++j) {
      struct stat st;
      const int x = int(r.MinX + i * width / across), y = int(r.MinY + j * height / down);
      if (stat(job.Project.TilePath(x, y).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
          st.st_size <= 0 || size_t(st.st_size) == job.BlankBytes.size())
        continue;  // missing or blank: not stored
      ++found;
      bytes += double(st.st_size);
    }
  if (found == 0) return kSmallPage;
  const double mean = bytes / double(found);
  const double total = mean * double(width * height) * double(found) / double(across * down);
  return mean < kLargeTileBytes && total >= kSmallSetBytes ? kLargePage : kSmallPage;
}

bool Database::SetPageSize(int bytes) { return Exec("PRAGMA page_size=" + std::to_string(bytes) + ";"); }

std::string Database::Error() const { return db_ ? sqlite3_errmsg(db_.get()) : "SQLite"; }

bool Database::Exec(const std::string& sql) {
  ok_ = ok_ && sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  return ok_;
}

Stmt Database::Prepare(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (ok_ && sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
    ok_ = false;
  return Stmt(s);
}

void Database::StopWhen(const std::atomic<bool>& stop) {
  if (!db_) return;
  // Every 1000 virtual machine steps: a few microseconds.
  const auto stopped = [](void* flag) {
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
  };
  sqlite3_progress_handler(db_.get(), 1000, stopped, const_cast<std::atomic<bool>*>(&stop));
}

Result<WriteOutcome> FailedOrStopped(const WriteJob& job, Database& db) {
  if (!job.Progress.Cancelled()) return Problem{db.Error()};
  WriteOutcome stopped;
  stopped.Status = WriteStatus::Cancelled;
  return stopped;
}

bool Database::Done(int rc) {
  ok_ = ok_ && (rc == SQLITE_DONE || rc == SQLITE_ROW);
  return ok_;
}

namespace {

// A parent tile from its four children (north-west, north-east, south-west, south-east;
// an empty one is transparent), halved. Where no child shows, the parent is transparent
// (white for JPEG, unless holesAsPng: then a parent with any clear pixel is a PNG).
std::string Parent(const std::string* children, int side, bool png, int quality,
                   bool holesAsPng) {
  PixelBuffer big(side * 2, side * 2);  // starts transparent
  for (int i = 0; i < 4; ++i)
    if (!children[i].empty())
      DecodeTileBytes(children[i], side, big.View().At((i % 2) * side, (i / 2) * side));
  PixelBuffer small(side, side);
  HalvePixels(big.View(), side * 2, side * 2, small.View());
  if (holesAsPng && !png) png = HasClearPixels(small.View(), side, side);
  return EncodePicture(small.View(), side, side, png, quality);
}

}  // namespace

std::string SelectTileBytes(sqlite3_stmt* select, int z, long long x, long long y) {
  sqlite3_bind_int(select, 1, z);
  sqlite3_bind_int64(select, 2, x);
  sqlite3_bind_int64(select, 3, y);
  std::string bytes;
  if (sqlite3_step(select) == SQLITE_ROW)
    bytes.assign(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                 size_t(sqlite3_column_bytes(select, 0)));
  sqlite3_reset(select);
  return bytes;
}

bool IsPng(const std::string& bytes) { return bytes.rfind("\x89PNG", 0) == 0; }

std::string EncodePicture(const Pixels& p, int width, int height, bool png, int quality) {
  const int side = width;
  static std::atomic<int> next{0};
  const std::string name = "/vsimem/combine_parent_" + std::to_string(next++);
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  std::unique_ptr<GDALDataset> src(mem->Create("", side, height, png ? 4 : 3, GDT_Byte, nullptr));
  int bands[3] = {1, 2, 3};
  if (src->RasterIO(GF_Write, 0, 0, side, height, p.Rgb, side, height, GDT_Byte, 3, bands, 3,
                    GSpacing(p.RgbStride), 1, nullptr) != CE_None ||
      (png && src->GetRasterBand(4)->RasterIO(GF_Write, 0, 0, side, height, p.Alpha, side, height,
                                              GDT_Byte, 1, GSpacing(p.AlphaStride),
                                              nullptr) != CE_None))
    return {};
  if (png) src->GetRasterBand(4)->SetColorInterpretation(GCI_AlphaBand);
  CPLStringList options;
  if (!png) options.SetNameValue("QUALITY", std::to_string(quality).c_str());
  ThreadGdalOption noPam("GDAL_PAM_ENABLED", "NO");
  GDALDataset* out = GetGDALDriverManager()->GetDriverByName(png ? "PNG" : "JPEG")
                         ->CreateCopy(name.c_str(), src.get(), FALSE, options.List(), nullptr,
                                      nullptr);
  if (!out) return {};
  GDALClose(out);
  vsi_l_offset size = 0;
  GByte* data = VSIGetMemFileBuffer(name.c_str(), &size, FALSE);
  std::string bytes(reinterpret_cast<const char*>(data), size_t(size));
  VSIUnlink(name.c_str());
  return bytes;
}

const CombineProject* WriteJob::ProjectAt(int zoom) const {
  if (zoom == Project.Zoom()) return &Project;
  if (Lower)
    for (const CombineProject& p : *Lower)
      if (p.Zoom() == zoom) return &p;
  return nullptr;
}

double CentreLongitude(const TileRange& range, int zoom, const TileCoverage* coverage, double west, double east) {
  const double middle = (west + east) / 2;
  if (zoom < 0 || zoom > 30 || range.MinX > range.MaxX) return middle;
  // The columns holding tiles, as merged runs west to east.
  std::vector<std::pair<long long, long long>> runs;
  if (!coverage) {
    runs.push_back({range.MinX, range.MaxX});
  } else {
    const int last = std::min(range.MaxY, coverage->MaxRow());
    for (int y = std::max(range.MinY, coverage->MinRow()); y <= last; y = coverage->SameRowsUntil(y) + 1)
      for (const ColumnRun& run : coverage->Row(y)) {
        const long long first = std::max<long long>(run.First, range.MinX), end = std::min<long long>(run.Last, range.MaxX);
        if (first <= end) runs.push_back({first, end});
      }
    if (runs.empty()) return middle;
    std::sort(runs.begin(), runs.end());
    std::vector<std::pair<long long, long long>> merged{runs.front()};
    for (const auto& r : runs) {
      if (r.first <= merged.back().second + 1) merged.back().second = std::max(merged.back().second, r.second);
      else merged.push_back(r);
    }
    runs = std::move(merged);
  }
  const long long n = 1LL << zoom;
  // The gap round the back of the earth, from the last column east to the first.
  const long long around = n - 1 - runs.back().second + runs.front().first;
  size_t widest = 0;
  long long widestGap = around;
  for (size_t i = 0; i + 1 < runs.size(); ++i)
    if (const long long gap = runs[i + 1].first - runs[i].second - 1; gap > widestGap) {
      widestGap = gap;
      widest = i + 1;
    }
  if (widest == 0) return middle;
  // The area runs east from the column after the widest gap, round across 180 degrees, to
  // the column before it.
  const long double from = runs[widest].first, to = runs[widest - 1].second + 1 + n;
  long double centre = std::fmod((from + to) / 2, (long double)n);
  return double(TileXToLongitude(double(centre), zoom));
}

double CentreLongitude(const WriteJob& job, const Edges& edges) {
  // Warped tiles are a view of another grid's projects: their edges are the data's own.
  if (job.Warp || !job.Project.Grid.IsWebMercator()) return (edges.West + edges.East) / 2;
  return CentreLongitude(job.Range, job.Project.Zoom(), job.Project.Coverage.get(), edges.West, edges.East);
}

std::string TileSetDescription(const WriteJob& job) {
  const std::string name = "Quorvane: " + job.TileSetName();
  if (!job.Warp) return name;
  return name + " (warped into Web Mercator; tiles with transparent parts are PNG among " +
         job.Warp->Format + " tiles)";
}

Frame WriteJob::PictureFrame() const {
  return GridFrameOf(Project.Grid, Range, Project.Zoom(), Side);
}

Edges WriteJob::AllEdges() const {
  Edges e = EdgesOf(ClipToGrid(Range, Project.Zoom()), Project.Zoom());
  if (Lower)
    for (const CombineProject& p : *Lower) {
      if (p.Zoom() < MinZoom) continue;
      const Edges o = EdgesOf(ClipToGrid(p.Range(), p.Zoom()), p.Zoom());
      e.West = std::min(e.West, o.West);
      e.East = std::max(e.East, o.East);
      e.South = std::min(e.South, o.South);
      e.North = std::max(e.North, o.North);
    }
  if (Warp) {
    // The projects' data itself, not the Web Mercator tiles around it: a reader that zooms
    // to the bounds should not show a margin of nothing.
    std::optional<DegreeBounds> data;
    for (const WarpFeed& f : Warp->Feeds) {
      if (!f.Project || f.Zoom < MinZoom) continue;
      const Result<std::unique_ptr<GridProjection>> projection =
          GridProjection::Make(f.Project->Grid.Crs);
      if (!projection) continue;
      const std::optional<DegreeBounds> b =
          DegreeBoundsOf(**projection, f.Project->Grid, f.Project->Zoom(), f.Range);
      if (!b || b->CrossesAntimeridian()) continue;
      if (!data) data = b;
      data->West = std::min(data->West, b->West), data->East = std::max(data->East, b->East);
      data->South = std::min(data->South, b->South);
      data->North = std::max(data->North, b->North);
    }
    if (data) {
      // A pixel of the top level more each way: every pixel that shows something is inside.
      const double pixel = 360.0 / (double(Side) * std::ldexp(1.0, Project.Zoom()));
      data->West -= pixel, data->East += pixel, data->South -= pixel, data->North += pixel;
    }
    if (data && data->West < e.East && data->East > e.West && data->South < e.North &&
        data->North > e.South) {
      e.West = std::max(e.West, data->West), e.East = std::min(e.East, data->East);
      e.South = std::max(e.South, data->South), e.North = std::min(e.North, data->North);
    }
  }
  return e;
}

Result<PyramidOutcome> WriteTilePyramid(const WriteJob& job, Database& db,
                                        const TileLayout& layout, double from, double to) {
  InitGdal();
  PyramidOutcome result;
  WriteOutcome& out = result.Outcome;
  const auto cancelled = [&] {
    out.Status = WriteStatus::Cancelled;
    return Result<PyramidOutcome>(result);
  };
  // A statement ended by the stop is no failure.
  const auto fail = [&](const std::string& why) {
    return job.Progress.Cancelled() ? cancelled() : Result<PyramidOutcome>(Problem{why});
  };
  db.StopWhen(job.Progress.CancelFlag());
  const int zoom = job.Project.Zoom();

  // The places of each level, from the top: a project's own rectangle where a project has
  // that zoom, else the parents of the level above.
  std::vector<TileRange> levels;
  double work = 0;
  for (int z = zoom; z >= job.MinZoom; --z) {
    const CombineProject* own = job.ProjectAt(z);
    TileRange r;
    if (z == zoom) r = ClipToLevel(job.Project.Grid, job.Range, zoom);
    else if (own) r = ClipToLevel(job.Project.Grid, own->Range(), z);
    else {
      const TileRange& above = levels.back();
      r = TileRange{above.MinX >> 1, above.MaxX >> 1, above.MinY >> 1, above.MaxY >> 1};
    }
    levels.push_back(r);
    if (r.Count() > 0) work += double(r.Count());
  }
  work = std::max(work, 1.0);
  double done = 0;
  const auto report = [&] { job.Progress.Report(from + (to - from) * done / work); };

  Stmt insert = db.Prepare(layout.Insert);
  if (!db.Ok()) return fail(db.Error());
  const auto put = [&](int z, long long x, long long y, const std::string& bytes) {
    sqlite3_bind_int(insert.get(), 1, z);
    sqlite3_bind_int64(insert.get(), 2, x);
    sqlite3_bind_int64(insert.get(), 3, y);
    sqlite3_bind_blob64(insert.get(), 4, bytes.data(), bytes.size(), SQLITE_STATIC);
    const bool ok = db.Done(sqlite3_step(insert.get()));
    sqlite3_reset(insert.get());
    return ok;
  };

  std::string& format = result.Format;
  std::string bytes;
  // A project's tiles as they are. Progress every few thousand places, and the stop before
  // each: a column may be as tall as the world at zoom 30.
  constexpr long long kReportEvery = 4096;
  const auto store = [&](const CombineProject& project, const TileRange& r) {
    long long sinceReport = 0;
    const int z = project.Zoom();
    for (long long x = r.MinX; x <= r.MaxX && r.Count() > 0; ++x) {
      for (long long y = r.MinY; y <= r.MaxY; ++y) {
        if (job.Progress.Cancelled()) return false;
        if (++sinceReport == kReportEvery) {
          done += double(sinceReport);
          sinceReport = 0;
          report();
        }
        // Outside the project's shape: not one of its tiles, whatever lies in the folder.
        if (!project.Inside(x, y)) continue;
        const TileState got = ClassifyTile(project.TilePath(int(x), int(y)), job.BlankBytes, &bytes);
        // An empty file is left out like a blank one, and not counted.
        if (got == TileState::Missing || got == TileState::Blank || got == TileState::Empty)
          continue;
        if (got == TileState::Damaged) {
          ++out.Unreadable;
          continue;
        }
        // Stored as it is, but only a picture of the project's tiles, told by its header: a
        // map program would decode anything else whole (60000 pixels a side, say).
        if (PictureSide(bytes) != job.Side) {
          ++out.Unreadable;
          continue;
        }
        if (format.empty()) format = IsPng(bytes) ? "png" : "jpg";
        if (!put(z, x, y, bytes)) return false;
      }
    }
    done += double(sinceReport);
    report();
    return true;
  };
  QThreadPool pool;
  pool.setMaxThreadCount(int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
  // Another grid: a level a project makes is warped from its tiles, a block at a time.
  std::string warpFailure;
  const auto warpLevel = [&](const WarpFeed& feed, int z, const TileRange& r) {
    const WarpedLevel warped = WarpLevel(
        job, feed, z, r, pool,
        [&](long long x, long long y, const std::string& tile) {
          format = job.Warp->Format;
          return put(z, x, y, tile);
        },
        [&](long long places) {
          done += double(places);
          report();
        });
    out.Unreadable += warped.Unreadable;
    warpFailure = warped.Failure;
    return !warped.Stopped && !warped.PutFailed && warped.Failure.empty();
  };
  // The level a project makes: its tiles as they are, or warped.
  const auto own = [&](const CombineProject& project, int z, const TileRange& r) {
    if (job.Warp)
      if (const WarpFeed* feed = job.Warp->FeedAt(z)) return warpLevel(*feed, z, r);
    return store(project, r);
  };
  const auto failed = [&] {
    if (job.Progress.Cancelled()) return cancelled();
    return fail(warpFailure.empty() ? db.Error() : warpFailure);
  };
  if (!own(job.Project, zoom, levels.front())) return failed();
  if (!layout.Index.empty() && !db.Exec(layout.Index)) return fail(db.Error());

  // Lower levels: a project's own tiles, or the parents of the level above, a row of
  // parents at a time; the parents of a row are made in parallel.
  Stmt child = db.Prepare(layout.Select);
  if (!db.Ok()) return fail(db.Error());
  const auto read = [&](int z, long long x, long long y) {
    return SelectTileBytes(child.get(), z, x, y);
  };
  // A row of parents goes in pieces of at most kPiece places, so that neither memory nor
  // the time between two looks at the stop grows with the width of the level.
  constexpr long long kPiece = 256;
  std::vector<std::string> children(size_t{kPiece} * 4), parents(size_t{kPiece});
  for (int z = zoom - 1; z >= job.MinZoom && db.Ok(); --z) {
    const TileRange& level = levels[size_t(zoom - z)];
    if (const CombineProject* project = job.ProjectAt(z)) {
      if (!own(*project, z, level)) return failed();
      continue;
    }
    const long long x0 = level.MinX, x1 = level.MaxX;
    const long long y0 = level.MinY, y1 = level.MaxY;
    for (long long y = y0; y <= y1; ++y)
      for (long long p0 = x0; p0 <= x1; p0 += kPiece) {
        if (job.Progress.Cancelled()) return cancelled();
        const size_t n = size_t(std::min(kPiece, x1 - p0 + 1));
        std::vector<size_t> index(n);
        std::iota(index.begin(), index.end(), 0);
        bool any = false;
        for (size_t i = 0; i < n; ++i) {
          const long long x = p0 + static_cast<long long>(i);
          // North-west, north-east, south-west, south-east: rows count northwards.
          children[i * 4 + 0] = read(z + 1, 2 * x, 2 * y + 1);
          children[i * 4 + 1] = read(z + 1, 2 * x + 1, 2 * y + 1);
          children[i * 4 + 2] = read(z + 1, 2 * x, 2 * y);
          children[i * 4 + 3] = read(z + 1, 2 * x + 1, 2 * y);
          for (int k = 0; k < 4; ++k) any = any || !children[i * 4 + k].empty();
        }
        if (any)
          QtConcurrent::blockingMap(&pool, index, [&](size_t i) {
            const std::string* c = &children[i * 4];
            parents[i] = c[0].empty() && c[1].empty() && c[2].empty() && c[3].empty()
                             ? std::string()
                             : Parent(c, job.Side, format == "png", job.Quality,
                                      layout.HolesAsPng);
          });
        for (size_t i = 0; i < n && any; ++i)
          if (!parents[i].empty() && !put(z, p0 + static_cast<long long>(i), y, parents[i]))
            return fail(db.Error());
        done += double(n);
        report();
      }
  }
  if (!db.Ok()) return fail(db.Error());
  if (format.empty()) out.Status = WriteStatus::NoImages;
  return result;
}

}  // namespace quorvane
