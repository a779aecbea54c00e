/*
 * Resamples tile pictures onto target pictures in degrees, as KMZ overlays use. WarpDegreePictures
 * lays pictures already in degrees, one over the other, into one target through GDAL's warper.
 * ProjectWarp is built by Make; for a batch of targets it decodes the project's tiles under them
 * in parallel, warps each target with a GridWarper taken from a shared pool, and hands each
 * picture that shows to a callback. WarpOverlayLevel drives it over a level in blocks, splitting
 * blocks to bound decoded memory, encoding each tile and passing the bytes to put. The state
 * shared by all calls holds the warper pool, the set of damaged places and the thread pool.
 */
#include "combine/KmzWarp.h"

#include "combine/CombineTexts.h"
#include "combine/TileDecode.h"
#include "warp/GdalSupport.h"
#include "warp/MemDataset.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gdalwarper.h>
#include <mutex>
#include <numeric>
#include <thread>
#include <unordered_set>

namespace quorvane {

namespace {

// Transparent pixels white, as everywhere else; whether any pixel shows and whether all do.
WarpOutcome Settle(const Pixels& p, int width, int height) {
  // Full starts true and any pixel not fully opaque clears it; Any is set by the first pixel with
  // nonzero alpha.
  WarpOutcome o;
  o.Full = true;
  for (int y = 0; y < height; ++y) {
    uint8_t* a = p.Alpha + size_t(y) * p.AlphaStride;
    uint8_t* c = p.Rgb + size_t(y) * p.RgbStride;
    for (int x = 0; x < width; ++x) {
      if (a[x] != 255) o.Full = false;
      if (a[x] == 0) c[3 * x] = c[3 * x + 1] = c[3 * x + 2] = 255;
      else o.Any = true;
    }
  }
  return o;
}

// y is masked to the low 32 bits and x moved above them, so non-negative coordinates below 2^31
// each give a key of their own.
long long PlaceKey(long long x, long long y) { return (x << 32) ^ (y & 0xFFFFFFFFLL); }

// hardware_concurrency may report 0; the clamp keeps the pool between 1 and 8 threads.
int PoolThreads() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)); }

}  // namespace

Result<WarpOutcome> WarpDegreePictures(const std::vector<DegreePicture>& from, const WarpTarget& t,
                                       Resampling resampling, PixelBuffer& out) {
  InitGdal();
  out.Resize(t.Width, t.Height);
  GdalErrorTrap trap;
  const Pixels ov = out.View();
  // dst is laid over out's pixels, so the warps write into out; it is released before Settle reads
  // them.
  std::unique_ptr<GDALDataset> dst = MemDatasetOver(ov, t.Width, t.Height);
  if (!dst) return Problem{trap.Message(Tr("KmzWarp", "GDAL 無法建立記憶體影像"))};
  // Degrees per target pixel: West 10, East 11 and width 256 give dx = 1/256.
  const double dx = (t.East - t.West) / t.Width, dy = (t.North - t.South) / t.Height;
  double dstTransform[6] = {t.West, dx, 0, t.North, 0, -dy};
  dst->SetGeoTransform(dstTransform);
  for (const DegreePicture& p : from) {
    // Only the target's pixels the picture reaches, and one more for the kernel.
    const auto clampTo = [](double v, int last) { return int(std::clamp(v, 0.0, double(last))); };
    // Window of target pixels the picture covers, one pixel wider on each side. A picture starting
    // half a degree east of the target's west edge, with dx = 1/256, gives floor(128) − 1 = 127.
    // The clamp keeps each end in 0..Width, the end being exclusive.
    const int x0 = clampTo(std::floor((p.West - t.West) / dx) - 1, t.Width);
    const int x1 = clampTo(std::ceil((p.East - t.West) / dx) + 1, t.Width);
    const int y0 = clampTo(std::floor((t.North - p.North) / dy) - 1, t.Height);
    const int y1 = clampTo(std::ceil((t.North - p.South) / dy) + 1, t.Height);
    // A picture wholly outside the target leaves an empty window, and an empty picture has nothing
    // to read; either is skipped.
    if (x1 <= x0 || y1 <= y0 || p.Width <= 0 || p.Height <= 0) continue;
    std::unique_ptr<GDALDataset> src = MemDatasetOver(p.Picture, p.Width, p.Height);
    if (!src) return Problem{trap.Message(Tr("KmzWarp", "GDAL 無法建立記憶體影像"))};
    double srcTransform[6] = {p.West, (p.East - p.West) / p.Width,    0, p.North,
                              0,      -(p.North - p.South) / p.Height};
    src->SetGeoTransform(srcTransform);
    // Both in degrees of one system: the transformer goes through the two geotransforms.
    void* transform = GDALCreateGenImgProjTransformer2(src.get(), dst.get(), nullptr);
    if (!transform) return Problem{trap.Message(Tr("KmzWarp", "GDAL 重新取樣失敗"))};
    GDALWarpOptions* options = GDALCreateWarpOptions();
    options->hSrcDS = src.get();
    options->hDstDS = dst.get();
    options->eResampleAlg = GdalKernel(resampling);
    options->nBandCount = 3;
    options->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
    options->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * 3));
    for (int b = 0; b < 3; ++b) options->panSrcBands[b] = options->panDstBands[b] = b + 1;
    // Alpha on both sides: transparent source pixels add nothing, and the target's alpha records
    // what was covered, which Settle then reads.
    options->nSrcAlphaBand = 4;
    options->nDstAlphaBand = 4;
    options->pfnTransformer = GDALGenImgProjTransform;
    options->pTransformerArg = transform;
    // No INIT_DEST: each picture lands over what the ones before it left.
    CPLErr err = CE_Failure;
    {
      // The operation lives in its own scope, so it is destroyed before the transformer and
      // options it refers to.
      GDALWarpOperation op;
      if (op.Initialize(options) == CE_None) err = op.ChunkAndWarpImage(x0, y0, x1 - x0, y1 - y0);
    }
    GDALDestroyGenImgProjTransformer(transform);
    GDALDestroyWarpOptions(options);
    if (err != CE_None) return Problem{trap.Message(Tr("KmzWarp", "GDAL 重新取樣失敗"))};
  }
  dst.reset();
  return Settle(ov, t.Width, t.Height);
}

// own serves SourceRange on the caller's thread. idle holds warpers free for reuse. damaged holds
// the places whose files failed to decode, and its size is Unreadable. lock guards idle, damaged
// and the failure text in Warp.
struct ProjectWarp::State {
  CombineProject project;
  TileRange range;
  std::string blank;
  Resampling resampling = kDefaultResampling;
  int level = 0, side = 0;
  std::unique_ptr<GridWarper> own;  // the caller's thread's
  std::mutex lock;
  std::vector<std::unique_ptr<GridWarper>> idle;
  std::unordered_set<long long> damaged;
  QThreadPool pool;
};

Result<std::unique_ptr<ProjectWarp>> ProjectWarp::Make(const CombineProject& project,
                                                       const TileRange& range,
                                                       const std::string& blankBytes,
                                                       Resampling resampling) {
  Result<std::unique_ptr<GridWarper>> own = GridWarper::Make(project.Grid);
  if (!own) return own.error();
  std::unique_ptr<ProjectWarp> w(new ProjectWarp());
  w->s_ = std::make_unique<State>();
  State& s = *w->s_;
  s.project = project;
  s.range = range;
  s.blank = blankBytes;
  s.resampling = resampling;
  s.level = project.Zoom();
  // Tiles are decoded as squares of the level's tile width.
  s.side = project.Grid.Level(s.level).TileWidth;
  s.own = std::move(*own);
  s.pool.setMaxThreadCount(PoolThreads());
  return w;
}

ProjectWarp::~ProjectWarp() = default;

int ProjectWarp::TileSide() const { return s_->side; }

long long ProjectWarp::Unreadable() const { return (long long)s_->damaged.size(); }

// The union of every target's source range, clipped to the project's range; {0, −1, 0, −1} stands
// for nothing to read.
TileRange ProjectWarp::SourceRangeOf(const std::vector<WarpTarget>& batch) const {
  TileRange u{0, -1, 0, -1};
  for (const WarpTarget& t : batch) {
    const TileRange r = s_->own->SourceRange(s_->level, t);
    if (r.Count() <= 0) continue;
    if (u.Count() <= 0) u = r;
    else
      u = {std::min(u.MinX, r.MinX), std::max(u.MaxX, r.MaxX), std::min(u.MinY, r.MinY),
           std::max(u.MaxY, r.MaxY)};
  }
  const TileRange& a = s_->range;
  if (u.Count() <= 0) return u;
  const TileRange cut{std::max(u.MinX, a.MinX), std::min(u.MaxX, a.MaxX), std::max(u.MinY, a.MinY),
                      std::min(u.MaxY, a.MaxY)};
  return cut.MinX > cut.MaxX || cut.MinY > cut.MaxY ? TileRange{0, -1, 0, -1} : cut;
}

Result<bool> ProjectWarp::Warp(const std::vector<WarpTarget>& batch, const std::atomic<bool>& stop,
                               const Done& done) {
  State& s = *s_;
  const TileRange r = SourceRangeOf(batch);
  // Nothing to read: done is never called, and the result only tells whether a stop came.
  if (r.Count() <= 0) return !stop.load();
  // Never more decoded at once than one warp may read: a batch beyond it goes a target at a
  // time, and a target beyond it is refused before anything is read.
  if (r.Count() > GridWarper::kMostSourceTiles) {
    if (batch.size() == 1)
      return Problem{texts::Fill(
          QTr("KmzWarp", "一張圖塊需要 %1 張來源圖塊，超過上限 %2；請用較細的層級 (--levels)。"),
          {std::to_string(r.Count()), std::to_string(GridWarper::kMostSourceTiles)})};
    // One target at a time, each still bounded by the limit above; the callback maps index 0 of
    // the one-target batch back to i.
    for (size_t i = 0; i < batch.size(); ++i) {
      const Result<bool> one = Warp({batch[i]}, stop, [&](size_t, PixelBuffer& p,
                                                          const WarpOutcome& o) { done(i, p, o); });
      if (!one || !*one) return one;
    }
    return true;
  }
  // The project's tiles under the batch, decoded in parallel; null where none shows.
  std::vector<SourcePicture> tiles(size_t(r.Count()));
  std::vector<size_t> index(tiles.size());
  std::iota(index.begin(), index.end(), 0);
  // Row-major from (MinX, MinY): with 3 columns, index 4 is x = MinX + 1, y = MinY + 1.
  const auto placeOf = [&](size_t i) {
    return std::pair<long long, long long>{r.MinX + (long long)(i) % r.Columns(),
                                           r.MinY + (long long)(i) / r.Columns()};
  };
  QtConcurrent::blockingMap(&s.pool, index, [&](size_t i) {
    if (stop.load(std::memory_order_relaxed)) return;
    const auto [x, y] = placeOf(i);
    // Outside the project's shape: not one of its tiles, whatever lies in the folder.
    if (!s.project.Inside(x, y)) return;
    auto picture = std::make_shared<PixelBuffer>(s.side, s.side);
    const TileState got =
        DecodeTileFile(s.project.TilePath(int(x), int(y)), s.blank, s.side, picture->View());
    // Blank or missing tiles stay null. A damaged place enters the set once, however many batches
    // read it.
    if (got == TileState::Stored) tiles[i] = std::move(picture);
    else if (got == TileState::Damaged) {
      std::lock_guard<std::mutex> hold(s.lock);
      s.damaged.insert(PlaceKey(x, y));
    }
  });
  // A stop during decoding returns before any warp, so done sees no target.
  if (stop.load()) return false;
  const SourceTileAt tileAt = [&](long long x, long long y) -> SourcePicture {
    // A place outside the decoded range reads as no picture.
    if (x < r.MinX || x > r.MaxX || y < r.MinY || y > r.MaxY) return nullptr;
    return tiles[size_t((y - r.MinY) * r.Columns() + (x - r.MinX))];
  };
  std::string failure;
  std::vector<size_t> targets(batch.size());
  std::iota(targets.begin(), targets.end(), 0);
  QtConcurrent::blockingMap(&s.pool, targets, [&](size_t i) {
    if (stop.load(std::memory_order_relaxed)) return;
    std::unique_ptr<GridWarper> warper;
    {
      std::lock_guard<std::mutex> hold(s.lock);
      // After the first failure the remaining targets do nothing.
      if (!failure.empty()) return;
      // A GridWarper serves one task at a time: taken out of idle under the lock and put back
      // afterwards.
      if (!s.idle.empty()) {
        warper = std::move(s.idle.back());
        s.idle.pop_back();
      }
    }
    if (!warper) {
      Result<std::unique_ptr<GridWarper>> made = GridWarper::Make(s.project.Grid);
      if (!made) {
        std::lock_guard<std::mutex> hold(s.lock);
        failure = made.error().Message;
        return;
      }
      warper = std::move(*made);
    }
    PixelBuffer picture;
    const Result<WarpOutcome> got = warper->Warp(s.level, batch[i], s.resampling, tileAt, picture);
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.idle.push_back(std::move(warper));
      if (!got && failure.empty()) failure = got.error().Message;
    }
    // done runs only for a successful warp where something shows, and it runs on pool threads,
    // several at once, outside the lock.
    if (got && got->Any) done(i, picture, *got);
  });
  if (!failure.empty()) return Problem{failure};
  return !stop.load();
}

Result<bool> WarpOverlayLevel(
    ProjectWarp& warp, int zoom, const TileRange& tiles, const std::atomic<bool>& stop,
    const std::function<std::string(PixelBuffer&, const WarpOutcome&)>& encode,
    const std::function<bool(long long x, long long y, const std::string& bytes)>& put) {
  // Blocks of tiles from the north-west; a block whose tiles need more of the project's
  // pixels than this is split in four, so that memory stays within some 64 MB of decoded
  // tiles whatever the project, its tile size and the levels.
  constexpr long long kBlock = 8, kMostDecodedPixels = 16LL << 20;
  const long long side = warp.TileSide();
  // Tiles' worth of decoded pixels allowed: side 256 gives 16M / 65536 = 256 tiles, and a side
  // above 4096 still allows 1.
  const long long mostDecoded = std::max(1LL, kMostDecodedPixels / (side * side));
  std::function<Result<bool>(const TileRange&)> block = [&](const TileRange& b) -> Result<bool> {
    std::vector<WarpTarget> batch;
    std::vector<std::pair<long long, long long>> places;
    // North row first, west to east; places keeps the same index as batch.
    for (long long y = b.MaxY; y >= b.MinY; --y)
      for (long long x = b.MinX; x <= b.MaxX; ++x) {
        batch.push_back(DegreeBoxTarget(Tile{zoom, int(x), int(y)}));
        places.push_back({x, y});
      }
    // A single tile is never split; if it needs too many sources, Warp refuses it.
    if (b.Count() > 1 && warp.SourceRangeOf(batch).Count() > mostDecoded) {
      // Halves by midpoint: x 0..7 gives mx 3, so 0..3 and 4..7. In a block one column wide, mx +
      // 1 passes MaxX, and that empty quarter is skipped. The northern quarters go first, keeping
      // north-first order.
      const long long mx = (b.MinX + b.MaxX) / 2, my = (b.MinY + b.MaxY) / 2;
      const TileRange quarters[] = {{b.MinX, int(mx), int(my + 1), b.MaxY},
                                    {int(mx + 1), b.MaxX, int(my + 1), b.MaxY},
                                    {b.MinX, int(mx), b.MinY, int(my)},
                                    {int(mx + 1), b.MaxX, b.MinY, int(my)}};
      for (const TileRange& q : quarters) {
        if (q.MinX > q.MaxX || q.MinY > q.MaxY) continue;
        const Result<bool> went = block(q);
        if (!went || !*went) return went;
      }
      return true;
    }
    // Targets where nothing shows keep empty bytes and are still passed to put.
    std::vector<std::string> bytes(batch.size());
    std::vector<char> shown(batch.size(), 0);
    const Result<bool> went =
        warp.Warp(batch, stop, [&](size_t i, PixelBuffer& p, const WarpOutcome& o) {
          bytes[i] = encode(p, o);
          shown[i] = 1;
        });
    if (!went || !*went) return went;
    for (size_t i = 0; i < batch.size(); ++i) {
      // An encoder that returns nothing for a picture that shows is a failure.
      if (shown[i] && bytes[i].empty())
        return Problem{texts::TileNotEncoded("KMZ", zoom, places[i].first, places[i].second)};
      // A refusal from put ends the level with an empty message.
      if (!put(places[i].first, places[i].second, bytes[i])) return Problem{""};
    }
    return true;
  };
  // Blocks of 8 × 8 from the north-west, going east and then south; the last blocks are cut to the
  // range.
  for (long long y1 = tiles.MaxY; y1 >= tiles.MinY; y1 -= kBlock)
    for (long long x0 = tiles.MinX; x0 <= tiles.MaxX; x0 += kBlock) {
      if (stop.load()) return false;
      const TileRange b{int(x0), int(std::min(x0 + kBlock - 1, (long long)tiles.MaxX)),
                        int(std::max(y1 - kBlock + 1, (long long)tiles.MinY)), int(y1)};
      const Result<bool> went = block(b);
      if (!went || !*went) return went;
    }
  return !stop.load();
}

}  // namespace quorvane
